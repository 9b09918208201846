// The setup program's shared constants, the state of one run, and the
// routines of its stages: the driver, the install paths, the copy stage and
// the uninstall registration.
//
// Every text of a run lives in a buffer of TEXT_BUFFER_SIZE bytes, NUL
// terminated, in the system's ANSI code page. A text that is only shown may
// be cut at its buffer; a path is never cut, since a cut path names another
// file: a path that does not fit is marked as unusable instead.
#ifndef SETUP_H
#define SETUP_H

#include <stddef.h>
#include <windows.h>

#include "resource.h"

enum { TEXT_BUFFER_SIZE = 256 };

// Text in fixed buffers. Each appends to the NUL-terminated text already in
// `buffer` (of `size` bytes) and returns false when the addition did not fit
// whole; the buffer then holds as much as fits, still terminated.
size_t TextLength(const char *text);
bool AppendChars(char *buffer, size_t size, const char *chars, size_t count);
bool AppendText(char *buffer, size_t size, const char *text);
bool CopyText(char *buffer, size_t size, const char *text);
// Writes `format` into `buffer` afresh, each "%s" in it replaced by the next
// of the texts that follow; every other byte, a lone '%' included, is copied
// as it is. The texts are never read as formats. Returns false when the
// result did not fit whole; the buffer then holds as much as fits.
bool FormatText(char *buffer, size_t size, const char *format, ...);

// SHA-256 of a message given in pieces of any size: Start with the
// compression routine to use, Add each piece in order, Finish writes the
// SHA256_DIGEST_SIZE bytes of the digest.
enum { SHA256_BLOCK_SIZE = 64, SHA256_DIGEST_SIZE = 32 };
// Folds one 64-byte block into the state. Both routines give the same
// state; the fast one only runs where ChooseSha256Compress handed it out.
typedef void Sha256Compress(DWORD state[8], const BYTE *block);
Sha256Compress Sha256CompressPortable;
// On the processor's SHA extensions (and SSSE3), with XMM registers: a
// processor without them, or a system that does not save those registers
// when it switches threads, must never reach it.
Sha256Compress Sha256CompressFast;
struct Sha256 {
  DWORD State[8];
  // The bytes added so far, a 64-bit count in two halves (a 64-bit member
  // would make every frame that holds one align itself to 8 bytes).
  DWORD LengthLow;
  DWORD LengthHigh;
  Sha256Compress *Compress;
  BYTE Block[SHA256_BLOCK_SIZE];  // the part of a block not yet folded in
};
void Sha256Start(Sha256 &hash, Sha256Compress *compress);
void Sha256Add(Sha256 &hash, const BYTE *data, size_t size);
void Sha256Finish(Sha256 &hash, BYTE *digest);
// The 64 round constants, which both routines take.
extern const DWORD SHA256_ROUND_CONSTANTS[64];

// What the processor says of itself, as the platform reads it: whether it
// has the CPUID instruction at all (a 386 and early 486 do not), and if so
// the words of CPUID that tell of SSSE3 and of the SHA extensions. Without
// CPUID every word is 0; a word of a leaf above HighestLeaf is whatever the
// processor answered, and means nothing.
struct ProcessorFacts {
  bool HasCpuid;
  DWORD HighestLeaf;  // CPUID 0: EAX
  DWORD Leaf1Ecx;     // CPUID 1: ECX, bit 9 SSSE3
  DWORD Leaf7Ebx;     // CPUID 7, subleaf 0: EBX, bit 29 SHA
};
void ReadProcessorFacts(ProcessorFacts &facts);
// The compression routine that the processor's facts and the system's word
// allow: the fast one only where the processor has CPUID, SSSE3 and the SHA
// extensions and `systemSavesXmm` (the system saves the XMM registers of
// every thread); the portable one everywhere else.
Sha256Compress *Sha256CompressFor(const ProcessorFacts &facts,
                                  bool systemSavesXmm);
// Reads the processor's facts, asks the system, and decides: once a run.
Sha256Compress *ChooseSha256Compress();

// Everything a run knows, owned by WinMain for the whole run. The program
// keeps no other state.
struct SetupRun {
  int InstallOk;  // 1 while no copy has failed
  char SaverName[TEXT_BUFFER_SIZE];
  char SourceFolder[TEXT_BUFFER_SIZE];   // ends in a backslash, or empty
  char WindowsFolder[TEXT_BUFFER_SIZE];  // as the system reports it
  bool FoldersUsable;                    // both folders were delivered whole
  char SourcePath[TEXT_BUFFER_SIZE];
  char DestinationPath[TEXT_BUFFER_SIZE];
  char CopyFailureText[TEXT_BUFFER_SIZE];
  Sha256Compress *Compress;  // the hash routine of the read-backs
};

// The SHA-256 of the saver's three files as the build found them, in the
// order they are installed: the screen saver, its data file, its
// uninstaller. Made by the build from the payload it packages.
extern const BYTE PAYLOAD_DIGESTS[3][SHA256_DIGEST_SIZE];

// A KERNEL32 function looked up by name, for the calls that not every
// system has; NULL where this system's KERNEL32 lacks it.
FARPROC FindKernelCall(const char *name);

// Start-up: before the run, keeps the system from loading any DLL on the
// program's behalf from anywhere but the system folder, where the system
// offers that (SetDefaultDllDirectories); elsewhere it changes nothing.
void RestrictDllSearch();

// Driver.
int CheckPlatform();
void ReportOutcome(bool installed, const char *saverName);

// Install paths. GetSourceFolder and GetWindowsFolder return false when the
// system's text does not fit its buffer. ComposeInstallPaths fills the source
// and destination path of the file named by the saver's name and
// `fileSuffix`, and returns false when the pair must not be used.
bool GetSourceFolder(char *sourceFolder);
bool GetWindowsFolder(char *windowsFolder);
void FindInstallFolders(SetupRun &run);
bool ComposeInstallPaths(SetupRun &run, const char *fileSuffix);

// Copy stage: copies the three files, reports each failed copy, registers
// the uninstaller once it is in place, and returns the outcome of the run.
// A copy counts as made only when the file in the Windows folder, read
// back, has the SHA-256 `digest`; one that has not is removed again. A
// failed copy is reported and clears InstallOk.
bool InstallFile(SetupRun &run, const char *fileSuffix, const BYTE *digest);
bool InstallSaverFiles(SetupRun &run);

// Uninstall registration: enters the saver in the system's list of
// removable programs. Reports each failed registry call; never fails the run.
void RegisterUninstall(const char *saverName, const char *uninstallerPath);

#endif
