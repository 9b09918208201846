// Control of the simulated Windows, for tests: set up the machine a run
// meets, script the user's answers, make single calls fail, and read back
// every call, every message box, the files and the registry afterwards.
//
// Paths are Windows paths: case-insensitive, either slash, relative ones
// taken from the current folder. Registry key paths are written from
// HKEY_LOCAL_MACHINE down, such as "SOFTWARE\\Microsoft"; those of
// HKEY_CURRENT_USER begin with its name, such as
// "HKEY_CURRENT_USER\\Control Panel\\Desktop".
#ifndef SIM_H
#define SIM_H

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Operation {
  GetVersionExA,
  LoadStringA,
  MessageBoxA,
  GetCommandLineA,
  GetWindowsDirectoryA,
  GetModuleHandleA,
  GetProcAddress,
  SetDefaultDllDirectories,
  IsProcessorFeaturePresent,
  CopyFileA,
  CreateFileA,
  ReadFile,
  CloseHandle,
  SetFileAttributesA,
  DeleteFileA,
  RegOpenKeyExA,
  RegCreateKeyExA,
  RegSetValueExA,
  RegCloseKey,
  GetFileAttributesA,
  GetShortPathNameA,
  GetModuleFileNameA,
  CreateDirectoryA,
  RemoveDirectoryA,
  GetCurrentProcessId,
  OpenProcess,
  CreateProcessA,
  WaitForSingleObject,
  MoveFileExA,
  GetPrivateProfileStringA,
  WritePrivateProfileStringA,
  GetPrivateProfileSectionA,
  WritePrivateProfileSectionA,
  lstrcmpiA,
  RegDeleteKeyA,
  RegDeleteValueA,
  RegQueryValueExA,
  SystemParametersInfoA,
  Sleep,
  SetFilePointer,
  WriteFile,
  ExpandEnvironmentStringsA,
  GetTickCount,
  GetSystemTimeAsFileTime,
  QueryPerformanceCounter,
  GetCurrentThreadId,
  CreatePipe,
  MultiByteToWideChar,
  NtQueryInformationFile,
  DeleteFileW,
  GetExitCodeProcess,
  RegEnumKeyA,
  GetUserDefaultUILanguage,
  GetSystemDefaultLangID,
  GetUserDefaultLangID,
  // The wide calls, and the code page's.
  CopyFileW,
  CreateFileW,
  GetFileAttributesW,
  SetFileAttributesW,
  CreateDirectoryW,
  RemoveDirectoryW,
  GetCommandLineW,
  GetModuleFileNameW,
  GetWindowsDirectoryW,
  GetShortPathNameW,
  ExpandEnvironmentStringsW,
  GetPrivateProfileStringW,
  WritePrivateProfileStringW,
  lstrcmpiW,
  CreateProcessW,
  MoveFileExW,
  LoadStringW,
  MessageBoxW,
  RegOpenKeyExW,
  RegCreateKeyExW,
  RegSetValueExW,
  RegQueryValueExW,
  RegDeleteKeyW,
  RegDeleteValueW,
  RegEnumKeyW,
  GetACP,
  WideCharToMultiByte,
  SetCurrentDirectoryW,
};

// A fresh machine of the NT family: Windows folder C:\WINDOWS with its Temp
// folder, current folder A:\, command line and the program's own path
// "A:\SETUP.EXE", process id 0x2C4, string 1 "Quillaby", no files,
// an empty HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall key and
// an empty HKEY_CURRENT_USER\Control Panel\Desktop key.
void Reset();

// The module handle of the setup program, to pass to WinMain.
HINSTANCE Module();

// Machine.
void SetPlatform(DWORD platformId);
// The code page the ANSI calls convert through (1252, 932, ...; 0 for
// none). Every text the machine keeps (names, paths, the string table,
// values) is UTF-8, and reaches the program as UTF-16 through the wide
// calls. Through the ANSI calls it reaches it in this code page, each
// character the page cannot hold as '?' (a file name with one is invalid),
// as Windows gives them. A fresh machine has none: the ANSI calls take and
// give its UTF-8 texts as they are.
//
// The machine has two notions of its ANSI code page, and GetACP tells one:
// this one where it is set, else the one SetLanguages gives (1252 on a
// fresh machine), which is reported only and converts nothing. A test whose
// program converts texts (the wide build) and asks whether the system shows
// a language sets both to the same page, so that what GetACP tells is
// what the ANSI calls do.
void SetCodePage(UINT codePage);
void SetCommandLine(const std::string &commandLine);
void SetCurrentFolder(const std::string &folder);
// Also creates the folder; an empty text stands for no Windows folder.
void SetWindowsFolder(const std::string &folder);
void SetString(UINT id, const std::string &text);
void RemoveString(UINT id);
// The machine's languages: the user's interface language, which
// GetUserDefaultUILanguage tells where KERNEL32 exports it (nullopt: it
// does not, as on the 95 family and NT 4.0), the system's default language
// (GetSystemDefaultLangID), the user's regional format
// (GetUserDefaultLangID) and the ANSI code page that GetACP tells where
// no converting page is set (SetCodePage, which GetACP tells instead). A
// fresh machine is English (United States) throughout, with code page 1252,
// and has the call.
void SetLanguages(std::optional<LANGID> uiLanguage, LANGID systemLanguage,
                  LANGID regionalLanguage, UINT ansiCodePage);
// Whether KERNEL32 exports SetDefaultDllDirectories, as Windows 8 and later
// do, and Vista and 7 once updated. A fresh machine does not (as XP).
void SetDllDirectoriesExported(bool exported);
// Whether NTDLL lists a file's streams (NtQueryInformationFile with
// FileStreamInformation, as NT 4.0 and later do); not on a fresh machine.
// KERNEL32's DeleteFileW, which deletes one by its UTF-16 path, is found on
// the NT family either way.
void SetStreamCallsExported(bool exported);
// The search that SetDefaultDllDirectories last set, 0 while the system's
// own default stands.
DWORD DllSearchFlags();
// The program's own path, in UTF-8 as the machine keeps every name:
// GetModuleFileNameW gives it in UTF-16, GetModuleFileNameA through the
// code page (SetCodePage), losing what the page cannot hold as Windows
// loses it.
void SetModulePath(const std::string &path);
// A text as it comes back from the ANSI calls: converted to the code page
// and back to UTF-8, each character the page has no byte for as its best
// fit, where the machine knows one (U+0141, say, as L in the Western
// page), or else '?'; as it is where no code page is set.
std::string ThroughCodePage(const std::string &text);
void SetProcessId(DWORD id);

// The processor as CPUID tells of it: the real one of this machine on a
// fresh machine, or one set here (the words of a processor without CPUID are
// not read).
void SetProcessor(bool hasCpuid, DWORD highestLeaf, DWORD leaf1Ecx,
                  DWORD leaf7Ebx);
// Whether KERNEL32 exports IsProcessorFeaturePresent (Windows 95 does not),
// whether it answers that SSE2 may be used (Windows XP and later do, on a
// processor with SSE2) and whether AVX may (Windows 7 SP1 and later, on a
// processor with AVX). A fresh machine has it, and answers yes to SSE2 and
// no to AVX.
void SetProcessorFeatureCall(bool exported, bool savesXmm, bool hasAvx = false);
// The features that IsProcessorFeaturePresent was asked of, in order.
std::vector<DWORD> ProcessorFeaturesAsked();

// Files. A folder must exist before a file can be put in it; a drive's root
// always exists.
void AddFolder(const std::string &path);
void WriteFile(const std::string &path, const std::string &contents);
void RemoveFile(const std::string &path);
bool FileExists(const std::string &path);
std::string ReadFile(const std::string &path);
void SetReadOnly(const std::string &path, bool readOnly);
bool IsReadOnly(const std::string &path);
// Makes the file a link (a symbolic link, a junction: a reparse point):
// GetFileAttributesA says so, and a copy through it takes its contents.
void SetReparsePoint(const std::string &path);
// Makes the folder (which exists) a link, a junction say: GetFileAttributesA
// says so.
void SetFolderReparsePoint(const std::string &path);
// The next stream listing (NtQueryInformationFile) succeeds with `bytes` in
// the caller's buffer, as many as fit, and states `byteCount` as the bytes
// it holds, whatever the file's streams: a system's answer as it may come.
void SetStreamAnswer(const std::string &bytes, DWORD byteCount);
// Alternate data streams, such as a download's "Zone.Identifier": CopyFileA
// copies them with the file, and DeleteFileA of "PATH:STREAM" deletes one.
void AddStream(const std::string &path, const std::string &stream);
std::vector<std::string> Streams(const std::string &path);  // upper-cased
// A file held open without sharing by another program.
void SetLocked(const std::string &path, bool locked);
// A file held as a running program holds its own: it can be read, not
// deleted.
void SetRunning(const std::string &path);
// The environment that ExpandEnvironmentStringsA expands from (names in any
// case).
void SetEnvironment(const std::string &name, const std::string &value);
// Anonymous pipes: a new pipe as a copy would be handed it, its write end's
// value; and all that was put into the last pipe made.
uintptr_t AddPipe();
std::string PipeContents();
// The tick count, the system time (100 ns since 1601) and the performance
// counter that the program reads: each stands still unless set.
void SetClock(DWORD tickCount, uint64_t systemTime, int64_t counter);
// A file held as above until the program has slept `sleeps` times (Sleep),
// as the file of a program that has just ended is let go a moment later.
void SetLockedUntilSleeps(const std::string &path, int sleeps);
// How many times the program slept, and for how long in all.
int SleepCount();
DWORD SleptMilliseconds();
// The full path that the machine keeps a file or folder under: upper-cased,
// with single backslashes, "." and ".." resolved and short names taken for
// the long ones they stand for, as every call takes the path.
std::string FullPathOf(const std::string &path);
// Folders, upper-cased full paths, drive roots not listed.
bool IsFolder(const std::string &path);
std::vector<std::string> FolderNames();
// The security descriptor that CreateDirectoryA was given for the folder,
// its bytes in the self-relative form; none for a folder made without one,
// or by a test.
std::optional<std::string> FolderSecurity(const std::string &path);
// Short (8.3) names, as GetShortPathNameA gives them. A name that is 8.3
// already is its own short name, as typed; a longer one gets an alias of its
// first six letters and digits, "~N" (the lowest N its folder does not use)
// and the first three of its extension, such as QUILLA~1.EXE for
// Quillabyuninstall.exe, when first asked for. A test can set one instead,
// for a file or folder at this path. Once given, an alias stands for its
// file or folder in any path, as on the system.
void SetShortName(const std::string &path, const std::string &alias);
std::vector<std::string> FileNames();  // full paths, as first written
// How many file handles are open.
int OpenFileCount();
// The most bytes one ReadFile call delivers, however many were asked for
// (as a pipe or a network file may); 0, as on a fresh machine, for no limit.
void SetReadLimit(DWORD bytes);

// The saver's payload that the host build of the program carries the
// SHA-256 of (PAYLOAD_DIGESTS): the contents that install as the file with
// this suffix (".scr", ".dat" or "uninstall.exe"). Each is a little over
// 2 KiB, so that reading one back takes more than one small read.
std::string Payload(const std::string &fileSuffix);

// Registry.
struct Value {
  DWORD type;
  std::string data;  // the bytes as stored, a terminating NUL included
  // Stored by a wide call: a text's bytes are UTF-16 (little-endian),
  // which an ANSI call's query converts, as the NT family keeps every
  // text; one stored by an ANSI call is converted for a wide call's.
  bool wide = false;
};
void AddKey(const std::string &keyPath);
// Removes the key and every key beneath it.
void RemoveKey(const std::string &keyPath);
bool KeyExists(const std::string &keyPath);
std::string KeyClass(const std::string &keyPath);
std::vector<std::string> SubkeyNames(const std::string &keyPath);
std::optional<Value> QueryValue(const std::string &keyPath,
                                const std::string &valueName);
std::vector<std::string> ValueNames(const std::string &keyPath);
void SetValue(const std::string &keyPath, const std::string &valueName,
              DWORD type, const std::string &data);
// A text value as the NT family keeps it, and a wide call stores it: in
// UTF-16 with its NUL (`text` in UTF-8, without it).
void SetWideText(const std::string &keyPath, const std::string &valueName,
                 DWORD type, const std::string &text);
// A text in UTF-16 (little-endian) with its NUL, as the wide calls store it
// (for comparing with a value's data).
std::string Utf16Bytes(const std::string &text);
// How many key handles are open, the predefined roots not counted.
int OpenKeyCount();

// Processes. The program is one process; what it starts is recorded, not
// run: a test runs the started program itself, as a second WinMain.
// A process that has ended, handed to the program as a handle (on its
// command line, as a copy of the uninstaller is given its original): a wait
// on it ends at once. One on this process or one it started runs out of
// time, or fails where it has no limit (it would never end); one on any
// other handle fails.
HANDLE AddEndedProcess();
struct StartedProcess {
  std::string application;
  std::string commandLine;
  bool inheritHandles;
  std::string currentFolder;  // as given; empty for NULL
  // The inheritable handles to the starting process that the new one
  // inherits, their values as the new one sees them (the same).
  std::vector<uintptr_t> inheritedHandlesToStarter;
};
const std::vector<StartedProcess> &StartedProcesses();
// Process and thread handles still open: those the program opened to
// itself, those of started processes, and the tests' ended processes.
int OpenProcessHandleCount();
// What MoveFileExA scheduled for deletion at the next restart, each path
// as the program gave it, in order.
const std::vector<std::string> &PendingDeletions();

// Message boxes. Each box takes the next scripted answer; with none left, a
// Yes/No box is answered Yes and any other box OK.
struct Box {
  HWND owner;
  std::string text;
  std::string caption;
  UINT style;
  int result;
  bool wide = false;  // shown by MessageBoxW, from UTF-16 texts
};
void AnswerNextBox(int result);
const std::vector<Box> &Boxes();

// Calls. Every call the program makes is recorded as one line, such as
//   MessageBoxA(NULL, "Do you want to install Quillaby?", "Quillaby Setup",
//   0x4) = 6
// with texts quoted and escaped (\n, \t, \0, \" and \xNN; a backslash stays as
// it is) and registry keys shown by their path, such as HKLM\SOFTWARE, or as
// NULL.
const std::vector<std::string> &Transcript();
std::vector<std::string> TranscriptOf(Operation operation);
// The lines of any of these operations, in the order made.
std::vector<std::string> TranscriptOf(const std::vector<Operation> &operations);
int CallCount(Operation operation);

// Faults. The nth call of an operation (counted from 1 since Reset) fails as
// the system's call fails, with `error` as its error code, for that call
// only or for it and every later one. Faults add up. GetCurrentProcessId
// cannot fail on the system and ignores faults; a fault of lstrcmpiA makes
// it find the texts different (it has no error code).
void FailCall(Operation operation, int nth, DWORD error = ERROR_ACCESS_DENIED,
              bool fromThenOn = false);
void FailAllCalls(Operation operation, DWORD error = ERROR_ACCESS_DENIED);

}  // namespace sim

#endif
