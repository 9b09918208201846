// The setup program: the state of one run, and the routines of its stages:
// the driver, the install paths, the copy stage and the uninstall
// registration. Texts and paths follow the core's rules (core.h).
#ifndef SETUP_H
#define SETUP_H

#include "core.h"

// The copy failure text "SRC to DST" holds two paths of the longest whole,
// also in a language whose format is longer (OWN_TEXT_FORMAT_ROOM).
enum {
  COPY_FAILURE_TEXT_SIZE = 2 * (TEXT_BUFFER_SIZE - 1) + 5 + OWN_TEXT_FORMAT_ROOM
};

// Everything a run knows, owned by WinMain for the whole run (at a fixed
// address, in uninitialised data: driver.cpp). The program keeps no other
// state.
struct SetupRun {
  int InstallOk;  // 1 while no copy has failed
  bool Silent;    // unattended (/S): no box, the outcome in the exit code
  HKEY Key;       // the registration's key, null once a call failed
  bool Registered;  // the entry (its key and two values) was written
  bool Described;   // and every value added to it after them as well
  bool Checked[3];  // file i was copied and found the build's (read back)
  bool FoldersUsable;        // both folders were delivered whole
  Sha256Compress *Compress;  // the hash routine of the read-backs
  // The texts after the small fields, so that those lie within 127 bytes of
  // the run's address and each access takes a 1-byte offset.
  char SaverName[TEXT_BUFFER_SIZE];
  char SourceFolder[TEXT_BUFFER_SIZE];   // ends in a backslash, or empty
  char WindowsFolder[TEXT_BUFFER_SIZE];  // as the system reports it
  char SourcePath[TEXT_BUFFER_SIZE];
  char DestinationPath[TEXT_BUFFER_SIZE];
  char CopyFailureText[COPY_FAILURE_TEXT_SIZE];
};

// The SHA-256 of the saver's three files as the build found them, in the
// order they are installed: the screen saver, its data file, its
// uninstaller. Made by the build from the payload it packages; in the
// import tables' block (.lookup), which has room for them. Declared so
// here as where it is defined, which clang requires.
extern const BYTE PAYLOAD_DIGESTS[3][SHA256_DIGEST_SIZE]
    __attribute__((section(".lookup")));
// The tails that make the three files' names of the saver's name, in the
// same order.
extern const char *const FILE_SUFFIXES[3];
// The size of the three files together in KiB, rounded up: made by the
// build with the digests, and right after them.
extern const DWORD PAYLOAD_SIZE_KIB __attribute__((section(".lookup")));
// The saver's version ("A.B.C.D") and publisher (empty when it has none),
// as the build was configured.
extern const char SAVER_VERSION_TEXT[];
extern const char SAVER_PUBLISHER_TEXT[];

// The keys of setup.exe's own texts (OwnText, core.h), in the order of
// res/languages/en.txt's "setup." keys.
enum {
  TEXT_SETUP_QUESTION = TEXT_PROGRAM_FIRST,
  TEXT_SETUP_CAPTION,
  TEXT_INSTALLED,       // right before TEXT_INSTALL_FAILED, which the
  TEXT_INSTALL_FAILED,  // closing message counts back from
  TEXT_COPY_FAILURE,
  TEXT_COPY_FAILURE_CAPTION,
  TEXT_NO_UNINSTALL,
  TEXT_FATAL_ERROR,
  TEXT_KEY_OPEN_FAILED,
  TEXT_KEY_CREATE_FAILED,
  TEXT_VALUE_SET_FAILED
};

// The exit codes of an unattended run (without /S every run exits 0).
enum {
  EXIT_INSTALLED = 0,         // installed and registered
  EXIT_COPY_FAILED = 1,       // a copy failed, or is not the build's
  EXIT_NOT_REGISTERED = 2,    // copied, but the registration failed, or
                              // a value added to the entry
  EXIT_PLATFORM_REFUSED = 3,  // Win32s, or a platform it does not know
};

// Driver. ShowBox shows a box without an owner window and returns the
// answer; in an unattended run it shows none and returns IDOK.
int ShowBox(const SetupRun &run, const char *text, const char *caption,
            UINT style);
void ReportOutcome(const SetupRun &run, bool installed);

// Install paths. GetSourceFolder returns false when the command line's
// folder does not fit its buffer. ComposeInstallPaths fills the source
// and destination path of the file named by the saver's name and
// `fileSuffix`, and returns false when the pair must not be used.
bool GetSourceFolder(char *sourceFolder);
// Fills the run's two folders. A source folder that holds a question mark
// (on the NT family: characters that the ANSI code page could not hold) is
// replaced by the program's own folder, made the current folder through the
// wide calls where the system has them; SourceFolder is then empty.
void FindInstallFolders(SetupRun &run);
bool ComposeInstallPaths(SetupRun &run, const char *fileSuffix);

// Copy stage: copies the three files, reports each failed copy, registers
// the uninstaller once it is in place, and returns the outcome of the run
// as its unattended exit code: EXIT_INSTALLED only when all three copies
// were made and registered, EXIT_COPY_FAILED when any copy failed,
// EXIT_NOT_REGISTERED when only the registration did (or a value added
// to the entry). A source that is a reparse point is not copied, nor is a
// destination that is one or lies in a Windows folder that is one; the
// copy's stream listing is read only as far as its answer's byte count. A copy counts as made only when the
// file in the Windows folder, read back, has the SHA-256 `digest`; one that
// has not is removed again. Installed copies are left writable. A failed
// copy is reported and clears InstallOk.
bool InstallFile(SetupRun &run, const char *fileSuffix, const BYTE *digest);
int InstallSaverFiles(SetupRun &run);

// Uninstall registration: enters the saver (SaverName) in the system's
// list of removable programs, its uninstaller at DestinationPath. Makes
// the entry's calls whatever fails, reports each failed one, and leaves
// Registered false when any failed. Then, only into a key it created or
// opened, the added values: the entry's description and the install
// record (each file of Checked under its own name, its SHA-256 as
// REG_BINARY); a failed added value shows no box and leaves Described
// false. A key of the saver's name that is there already and is not the
// saver's entry (its UninstallString is not this uninstaller's command) is
// another program's: it is left as it is, neither created nor written, and
// Registered is false.
void RegisterUninstall(SetupRun &run);

#endif
