// Inside the simulated Windows: the machine that every call works on, and
// the helpers that more than one of its DLLs share. Tests never include
// this; they use sim.h.
#ifndef SIM_MACHINE_H
#define SIM_MACHINE_H

#include <deque>
#include <map>
#include <optional>
#include <set>

#include "sim.h"

namespace sim {

struct File {
  std::string name;  // as first written
  std::string contents;
  bool readOnly = false;
  bool reparsePoint = false;       // a link: its contents are what it names
  std::set<std::string> streams;  // alternate data streams, upper-cased
  bool locked = false;
  bool readable = false;  // with locked: held for reading only
  int lockedForSleeps = 0;  // with locked: let go after this many sleeps
};

struct Key {
  std::string path;  // as created
  std::string keyClass;
  std::map<std::string, Value> values;  // by upper-cased name
  std::vector<std::string> valueOrder;
};

struct OpenKey {
  std::string path;  // upper-cased; empty for HKEY_LOCAL_MACHINE itself
  REGSAM access;
};

struct Fault {
  Operation operation;
  int nth;
  DWORD error;
  bool fromThenOn;
};

// A process or thread handle: what it stands for (this process, one it
// started or that one's thread, or a test's ended process), and whether a
// process started with inheritance gets it.
enum class HandleKind { Starter, Started, StartedThread, Ended };
struct ProcessHandle {
  HandleKind kind;
  bool inheritable;
};

// A file held open by the program: which file, and where the next read
// starts.
struct OpenFile {
  std::string path;  // upper-cased full path
  size_t position = 0;
};

struct Machine {
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  std::string commandLine;
  std::string modulePath;
  // The full path of the program's running file: the system refuses to
  // delete it, and the NT family lets it be renamed, which it follows.
  std::string runningFile;
  DWORD processId = 0x2C4;
  std::string currentFolder;
  std::string windowsFolder;
  std::map<UINT, std::string> strings;
  bool dllDirectoriesExported = false;
  bool featureCallExported = true;
  // The user's interface language, where KERNEL32 has the call that says
  // it (Windows 2000 and later); the system's default language, the
  // user's regional format and the ANSI code page.
  std::optional<LANGID> uiLanguage = 0x0409;
  LANGID systemLanguage = 0x0409;
  LANGID regionalLanguage = 0x0409;
  UINT ansiCodePage = 1252;
  bool streamCallsExported = false;
  bool systemSavesXmm = true;
  bool systemHasAvx = false;
  std::vector<DWORD> featuresAsked;
  bool realProcessor = true;
  bool hasCpuid = false;
  DWORD cpuidWords[3] = {};  // highest leaf, leaf 1 ECX, leaf 7 EBX
  DWORD dllSearchFlags = 0;
  std::set<std::string> folders;      // upper-cased full paths
  std::set<std::string> linkedFolders;  // folders that are reparse points
  // The next stream listing's answer as a test planted it: the bytes put in
  // the caller's buffer, and the byte count the answer states.
  std::optional<std::pair<std::string, DWORD>> streamAnswer;
  std::map<std::string, std::string> folderSecurity;  // by folder
  std::map<std::string, std::string> shortNames;      // aliases by full path
  std::map<std::string, File> files;  // by upper-cased full path
  std::map<std::string, Key> keys;    // by upper-cased path
  std::map<uintptr_t, OpenKey> handles;
  uintptr_t nextHandle = 0x100;
  std::map<uintptr_t, OpenFile> fileHandles;
  uintptr_t nextFileHandle = 0x1000;
  std::map<uintptr_t, ProcessHandle> processHandles;
  uintptr_t nextProcessHandle = 0x40000;
  std::vector<StartedProcess> started;
  std::vector<std::string> pendingDeletions;
  DWORD readLimit = 0;  // 0: a read delivers all it is asked for
  std::deque<int> answers;
  std::vector<Box> boxes;
  std::vector<std::string> transcript;
  std::vector<Operation> transcriptOperations;
  std::map<Operation, int> callCounts;
  std::vector<Fault> faults;
  DWORD lastError = 0;
  DWORD sleptMilliseconds = 0;
  std::map<std::string, std::string> environment;  // by upper-cased name
  DWORD tickCount = 0x0001E240;
  uint64_t systemTime = 0x01DB0000AB000000ULL;
  int64_t counter = 0x0000001234567890LL;
  int pipes = 0;
  // The code page the ANSI calls convert through; 0: they take and give
  // the machine's own texts (UTF-8) as they are. GetACP tells it where it
  // is set, else ansiCodePage (sim.h).
  UINT codePage = 0;
};

// The one machine, made afresh by Reset.
extern Machine machine;

// The predefined root keys' handle values, and the key path beneath which
// HKEY_CURRENT_USER's keys are kept.
const uintptr_t CURRENT_USER = 0x80000001U;
const uintptr_t LOCAL_MACHINE = 0x80000002U;
extern const char CURRENT_USER_PATH[];

std::string Upper(std::string text);
// A text as the transcript shows it: in double quotes, escaped; NULL for a
// null pointer.
std::string Quote(const char *text, size_t length);
std::string Quote(const char *text);
std::string Hex(DWORD value);

// The stream calls, which GetProcAddress finds where the machine has them.
LONG WINAPI SimNtQueryInformationFile(HANDLE file, ULONG_PTR *status,
                                      void *found, DWORD size, int kind);
BOOL WINAPI SimDeleteFileW(const WCHAR *path);

// Texts: the machine keeps every name in UTF-8. The wide calls convert
// UTF-16 to and from it; the ANSI calls, where a code page is set, convert
// that page to and from it, what the page cannot hold becoming its best fit
// (a plain letter, for the few characters text.cpp knows one of) or else
// '?' as on the system (FromAnsi, ToAnsi: as they are without a code page,
// or inside a wide call).
std::string Utf8Of(const WCHAR *text);
std::string Utf8Of(const WCHAR *text, size_t units);
std::u16string Utf16Of(const std::string &text);
std::string FromAnsi(const char *text);
std::string ToAnsi(const std::string &text);

// An ANSI call's text argument, in place, as the machine's UTF-8 (a NULL
// stays NULL).
#define SIM_ANSI_ARGUMENT(argument)                                  \
  std::string argument##Text = ::sim::FromAnsi(argument);            \
  if (argument != nullptr) {                                         \
    argument = const_cast<decltype(argument)>(argument##Text.c_str()); \
  }

// A wide call made through its ANSI counterpart's simulation: while it
// lasts, that counterpart's texts are the machine's own (no code page), and
// its call counts, fails and is recorded as the wide call (the line's name
// too), or with `ownLine` not at all: the wide call records its own line
// (where its sizes and result differ from the ANSI call's).
struct WideCall {
  WideCall(Operation ansi, Operation wide, const char *ansiName,
           const char *wideName, bool ownLine = false);
  ~WideCall();
  WideCall(const WideCall &) = delete;
  WideCall &operator=(const WideCall &) = delete;
  Operation Ansi;
  Operation Wide;
  std::string AnsiName;
  std::string WideName;
  bool OwnLine;
  const WideCall *Outer;
};
extern const WideCall *wideCall;

// Adds one line to the transcript.
void Record(Operation operation, const std::string &line);
// Counts the call and tells whether a fault was set for it: the error code
// it must fail with.
std::optional<DWORD> Fails(Operation operation);

// Windows path handling: a full, upper-cased path with single backslashes,
// "." and ".." resolved. Relative paths start from the current folder.
std::string FullPath(const std::string &path);
std::string ParentFolder(const std::string &fullPath);
bool FolderExists(const std::string &fullPath);
// Why a file that is not there cannot be used: its folder is missing too,
// or only the file.
DWORD MissingFileError(const std::string &fullPath);

// The pseudo handle by which a process names itself, and how a process or
// thread handle shows in the transcript.
HANDLE const CURRENT_PROCESS = reinterpret_cast<HANDLE>(~uintptr_t{0});
std::string ProcessHandleName(HANDLE handle);

// Creates a registry key and every missing key above it; returns whether it
// was new.
bool CreateKeyPath(const std::string &path, const std::string &keyClass);

}  // namespace sim

#endif
