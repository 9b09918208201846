// The core that setup.exe and the saver's uninstaller share: bounded text in
// fixed buffers, the Windows folder and the paths of the saver's files in
// it, SHA-256, and the start-up's checks.
//
// Every text lives in a buffer of TEXT_BUFFER_SIZE bytes, NUL terminated, in
// the system's ANSI code page. A text that is only shown may be cut at its
// buffer; a path is never cut, since a cut path names another file: a path
// that does not fit is marked as unusable instead.
#ifndef CORE_H
#define CORE_H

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
// Folds `count` 64-byte blocks (at least one), one after the other, into the
// state. Both routines give the same state; the fast one only runs where
// ChooseSha256Compress handed it out.
typedef void Sha256Compress(DWORD state[8], const BYTE *blocks, size_t count);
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
// Finishes as Sha256Finish does, and tells whether the digest is `digest`
// (SHA256_DIGEST_SIZE bytes), without writing it out.
bool Sha256FinishMatches(Sha256 &hash, const BYTE *digest);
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
                                  BOOL systemSavesXmm);
// Reads the processor's facts, asks the system, and decides: once a run.
// It also sets Sha256FastClearsUpperHalves to the system's word that AVX
// may be used.
Sha256Compress *ChooseSha256Compress();
// Whether the fast routine first clears the upper halves of the vector
// registers (VZEROUPPER, an AVX instruction): only where the system says
// that AVX may be used. A system that leaves those halves in use (Wine does,
// on its way back from a system call such as every ReadFile) makes each SSE
// instruction of the routine wait on them, which made it a third slower
// here.
extern BOOL Sha256FastClearsUpperHalves;  // nonzero: clear them

// A KERNEL32 function looked up by name, for the calls that not every
// system has; NULL where this system's KERNEL32 lacks it.
FARPROC FindKernelCall(const char *name);

// Start-up: before the run, keeps the system from loading any DLL on the
// program's behalf from anywhere but the system folder, where the system
// offers that (SetDefaultDllDirectories); elsewhere it changes nothing.
void RestrictDllSearch();

// The programs' own texts in the user's language. Each text that a box
// shows (its text, its caption, a format, a line appended) and that is the
// program's own passes through OwnText at the point of use, with its key;
// the saver's name and paths never do, whatever they read like. A build
// without languages links the routine that returns `english` as it is; a
// build with them picks the user's interface language once a run and
// returns that language's text for `key`, loaded from its string table into
// one of a few fixed buffers (a text longer than its buffer is cut short),
// or `english` where the build has no such language, the system cannot show
// it, or its table lacks the text. A returned translation stays as it is
// for the next OWN_TEXT_SLOTS - 1 calls: no call site holds more than two.
// Which of the two the stages are compiled with, the build chooses by the
// folder it puts first on the include path: src/core/languages, or none
// and src/core's own_text.h, so that a build without languages compiles
// exactly the code it always has.
enum { OWN_TEXT_SLOTS = 4 };
#include <own_text.h>
// The keys of the texts both programs show; each program numbers its own
// from TEXT_PROGRAM_FIRST on (setup.h, uninstall.h), in the order of
// res/languages/en.txt, whose keys the build's string tables follow.
enum {
  TEXT_WIN32S,          // shared.win32s
  TEXT_ERROR,           // shared.error
  TEXT_NAME_NOT_USABLE, // shared.name_not_usable
  TEXT_PROGRAM_FIRST
};
// A language of the build: its identifier, the ANSI code page its texts are
// shown in, the one other identifier it serves (0: every variant of its
// primary language) and the string of its first text. Made by the build
// (cmake/languages.py), in the order of SAVER_LANGUAGES.
struct BuildLanguage {
  WORD Id;
  WORD CodePage;
  WORD Serves;
  WORD FirstString;
};
extern const BuildLanguage BUILD_LANGUAGES[];
extern const int BUILD_LANGUAGE_COUNT;
// Whether the running system can show text of the ANSI code page
// `codePage` (a language whose texts it would turn into question marks is
// never picked).
bool SystemShowsCodePage(UINT codePage);
// Forgets the language picked, so that the next text picks it again: for a
// test's next run in the same process.
void ForgetOwnLanguage();

// The platform the run is on: the Windows 95 family, the NT family, or 0
// when the run must stop (Win32s, which is told so in a box, or a platform
// the program does not know, which ends the run quietly). With `quiet`
// (an unattended run) the refusal shows no box.
DWORD CheckPlatform(bool quiet = false);

// The command line behind the program's own path (in double quotes, or up
// to the first space), with the blanks before it skipped: what the
// start-up hands WinMain. Points into `commandLine`.
LPSTR CommandTail(LPSTR commandLine);
// Whether the command tail asks for an unattended run: "/S" or "/s"
// alone, spaces and tabs after it allowed.
bool IsSilentRun(const char *commandTail);

// The Windows folder, where the saver's files are installed. Returns false
// when the system cannot say or its text does not fit the buffer.
bool GetWindowsFolder(char *windowsFolder);

// Fills `path` (TEXT_BUFFER_SIZE bytes) with `folder`, `separator`, the
// saver's name and `fileSuffix`, and returns false when that does not fit.
bool ComposePath(char *path, const char *folder, const char *separator,
                 const char *saverName, const char *fileSuffix);

#endif
