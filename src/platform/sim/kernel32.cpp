// The simulated Windows' KERNEL32: version, command line, Windows folder,
// files, modules and the last error, on the machine's state.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine.h"

namespace {
char commandLineBuffer[4096];
int kernelTag;
int ntdllTag;  // NTDLL, which only the NT family has

}  // namespace

using sim::Operation;
using namespace sim;

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  std::optional<DWORD> fault = Fails(Operation::GetVersionExA);
  DWORD size = info->dwOSVersionInfoSize;
  BOOL result = FALSE;
  if (fault) {
    machine.lastError = *fault;
  } else if (size != sizeof(OSVERSIONINFOA) && size != 156) {
    machine.lastError = ERROR_INSUFFICIENT_BUFFER;
  } else {
    bool nt = machine.platformId == VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = nt ? 5 : 4;
    info->dwMinorVersion = nt ? 1 : 0;
    info->dwBuildNumber = nt ? 2600 : 950;
    info->dwPlatformId = machine.platformId;
    info->szCSDVersion[0] = '\0';
    result = TRUE;
  }
  Record(Operation::GetVersionExA, "GetVersionExA(" + std::to_string(size) +
                                       ") = " + std::to_string(result));
  return result;
}

LPSTR WINAPI GetCommandLineA(void) {
  Fails(Operation::GetCommandLineA);
  std::snprintf(commandLineBuffer, sizeof commandLineBuffer, "%s",
                ToAnsi(machine.commandLine).c_str());
  Record(Operation::GetCommandLineA,
         "GetCommandLineA() = " + Quote(commandLineBuffer));
  return commandLineBuffer;
}

// Returns the folder's length when it fits with its NUL, else the size it
// needs, leaving the buffer untouched; 0 when the system cannot say.
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  std::optional<DWORD> fault = Fails(Operation::GetWindowsDirectoryA);
  const std::string folder = ToAnsi(machine.windowsFolder);
  UINT result = 0;
  if (fault || folder.empty()) {
    machine.lastError = fault ? *fault : ERROR_PATH_NOT_FOUND;
  } else if (folder.size() + 1 > size) {
    result = static_cast<UINT>(folder.size() + 1);
  } else {
    folder.copy(buffer, folder.size());
    buffer[folder.size()] = '\0';
    result = static_cast<UINT>(folder.size());
  }
  Record(Operation::GetWindowsDirectoryA, "GetWindowsDirectoryA(" +
                                              std::to_string(size) +
                                              ") = " + std::to_string(result));
  return result;
}

// A folder is neither copied nor copied onto: the system refuses both.
static DWORD CopyError(const std::string &source,
                       const std::string &destination, BOOL failIfExists) {
  // A wildcard is no file name's: where a code page lost a character of a
  // name, the ANSI calls name '?' in its place.
  if (source.find_first_of("?*") != std::string::npos ||
      destination.find_first_of("?*") != std::string::npos) {
    return ERROR_INVALID_NAME;
  }
  if (FolderExists(source) || FolderExists(destination)) {
    return ERROR_ACCESS_DENIED;
  }
  auto from = machine.files.find(source);
  if (from == machine.files.end()) {
    return MissingFileError(source);
  }
  if (from->second.locked) {
    return ERROR_SHARING_VIOLATION;
  }
  if (!FolderExists(ParentFolder(destination))) {
    return ERROR_PATH_NOT_FOUND;
  }
  auto to = machine.files.find(destination);
  if (to != machine.files.end()) {
    if (failIfExists) {
      return ERROR_FILE_EXISTS;
    }
    if (to->second.readOnly) {
      return ERROR_ACCESS_DENIED;
    }
    if (to->second.locked) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  return ERROR_SUCCESS;
}

// Replaces an existing destination unless asked not to; the copy takes the
// source's contents and its read-only attribute.
BOOL WINAPI CopyFileA(LPCSTR existingName, LPCSTR newName, BOOL failIfExists) {
  std::optional<DWORD> fault = Fails(Operation::CopyFileA);
  SIM_ANSI_ARGUMENT(existingName)
  SIM_ANSI_ARGUMENT(newName)
  std::string source = FullPath(existingName);
  std::string destination = FullPath(newName);
  DWORD error = fault ? *fault : CopyError(source, destination, failIfExists);
  if (error == ERROR_SUCCESS && source == destination) {
    error = ERROR_SHARING_VIOLATION;
  }
  if (error == ERROR_SUCCESS) {
    File copy = machine.files[source];
    copy.locked = false;
    copy.reparsePoint = false;
    File &target = machine.files[destination];
    copy.name = target.name.empty() ? std::string(newName) : target.name;
    target = copy;
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::CopyFileA,
         "CopyFileA(" + Quote(existingName) + ", " + Quote(newName) + ", " +
             std::to_string(failIfExists) + ") = " + std::to_string(result));
  return result;
}

// Opens an existing file for reading, as the program does: a missing file
// or folder, a file another program holds without sharing, and a folder
// fail as they do on the system. Or opens a file for reading and writing,
// made empty where it is not there yet (OPEN_ALWAYS), as the uninstaller
// opens WININIT.INI: a held or read-only file is refused. Nothing else is
// modelled.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                          LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE templateFile) {
  std::optional<DWORD> fault = Fails(Operation::CreateFileA);
  SIM_ANSI_ARGUMENT(name)
  std::string path = FullPath(name);
  auto found = machine.files.find(path);
  DWORD error = ERROR_SUCCESS;
  bool writing =
      access == (GENERIC_READ | GENERIC_WRITE) && disposition == OPEN_ALWAYS;
  if (fault) {
    error = *fault;
  } else if ((!writing &&
              (access != GENERIC_READ || disposition != OPEN_EXISTING)) ||
             templateFile != nullptr) {
    error = ERROR_INVALID_PARAMETER;
  } else if (machine.folders.count(path) != 0) {
    error = ERROR_ACCESS_DENIED;
  } else if (found == machine.files.end()) {
    error = MissingFileError(path);
    if (writing && error == ERROR_FILE_NOT_FOUND) {
      error = ERROR_SUCCESS;
      machine.files[path].name = name;
    }
  } else if (found->second.locked && (writing || !found->second.readable)) {
    error = ERROR_SHARING_VIOLATION;
  } else if (writing && found->second.readOnly) {
    error = ERROR_ACCESS_DENIED;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (error == ERROR_SUCCESS) {
    uintptr_t value = machine.nextFileHandle;
    machine.nextFileHandle += 4;
    machine.fileHandles[value] = OpenFile{path, 0};
    handle = reinterpret_cast<HANDLE>(value);
  } else {
    machine.lastError = error;
  }
  Record(Operation::CreateFileA,
         "CreateFileA(" + Quote(name) + ", " + Hex(access) + ", " + Hex(share) +
             ", " + (security == nullptr ? "NULL" : "security") + ", " +
             std::to_string(disposition) + ", " + Hex(flags) +
             ") = " + (error == ERROR_SUCCESS ? "file" : "INVALID"));
  return handle;
}

// Delivers the next bytes of the file, at most the machine's read limit at a
// time; at the end, TRUE with 0 bytes.
BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read,
                     LPOVERLAPPED overlapped) {
  std::optional<DWORD> fault = Fails(Operation::ReadFile);
  auto open = machine.fileHandles.find(reinterpret_cast<uintptr_t>(handle));
  DWORD error = fault                               ? *fault
                : open == machine.fileHandles.end() ? ERROR_INVALID_HANDLE
                : read == nullptr || overlapped != nullptr
                    ? ERROR_INVALID_PARAMETER
                    : ERROR_SUCCESS;
  DWORD count = 0;
  if (error == ERROR_SUCCESS) {
    const std::string &contents = machine.files[open->second.path].contents;
    size_t left =
        contents.size() - std::min(open->second.position, contents.size());
    count = static_cast<DWORD>(std::min<size_t>(left, size));
    if (machine.readLimit != 0) {
      count = std::min(count, machine.readLimit);
    }
    contents.copy(static_cast<char *>(buffer), count, open->second.position);
    open->second.position += count;
  } else {
    machine.lastError = error;
  }
  if (read != nullptr) {
    *read = count;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::ReadFile, "ReadFile(file, " + std::to_string(size) +
                                  ") = " + std::to_string(result) + ", " +
                                  std::to_string(count));
  return result;
}

// Closes a file, or a process or thread handle.
BOOL WINAPI CloseHandle(HANDLE handle) {
  std::optional<DWORD> fault = Fails(Operation::CloseHandle);
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  std::string shown = "?";
  if (machine.fileHandles.count(value) != 0) {
    shown = "file";
  } else if (machine.processHandles.count(value) != 0) {
    shown = ProcessHandleName(handle);
  }
  bool known = shown != "?";
  BOOL result = !fault && known ? TRUE : FALSE;
  if (result) {
    machine.fileHandles.erase(value);
    machine.processHandles.erase(value);
  } else {
    machine.lastError = fault ? *fault : ERROR_INVALID_HANDLE;
  }
  Record(Operation::CloseHandle,
         "CloseHandle(" + shown + ") = " + std::to_string(result));
  return result;
}

static bool IsOpen(const std::string &path) {
  for (const auto &open : machine.fileHandles) {
    if (open.second.path == path) {
      return true;
    }
  }
  return false;
}

// Read-only is the one attribute modelled: FILE_ATTRIBUTE_NORMAL clears it.
BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes) {
  std::optional<DWORD> fault = Fails(Operation::SetFileAttributesA);
  SIM_ANSI_ARGUMENT(name)
  std::string path = FullPath(name);
  auto found = machine.files.find(path);
  DWORD error = fault                          ? *fault
                : found == machine.files.end() ? MissingFileError(path)
                                               : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) {
    found->second.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::SetFileAttributesA, "SetFileAttributesA(" + Quote(name) +
                                            ", " + Hex(attributes) +
                                            ") = " + std::to_string(result));
  return result;
}

// "PATH:STREAM": deletes the file's alternate data stream of that name.
static BOOL DeleteStream(LPCSTR name, const std::string &file,
                         const std::string &stream,
                         std::optional<DWORD> fault) {
  auto found = machine.files.find(FullPath(file));
  DWORD error =
      fault                          ? *fault
      : found == machine.files.end() ? MissingFileError(FullPath(file))
      : found->second.streams.erase(Upper(stream)) == 0 ? ERROR_FILE_NOT_FOUND
                                                        : ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::DeleteFileA,
         "DeleteFileA(" + Quote(name) + ") = " + std::to_string(result));
  return result;
}

// A read-only file, one another program holds, and one still open here are
// refused, as the system refuses them.
BOOL WINAPI DeleteFileA(LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::DeleteFileA);
  SIM_ANSI_ARGUMENT(name)
  std::string text = name;
  size_t colon = text.find(':', 2);
  if (colon != std::string::npos) {
    return DeleteStream(name, text.substr(0, colon), text.substr(colon + 1),
                        fault);
  }
  std::string path = FullPath(name);
  auto found = machine.files.find(path);
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = *fault;
  } else if (found == machine.files.end()) {
    error = MissingFileError(path);
  } else if (found->second.readOnly || path == machine.runningFile) {
    error = ERROR_ACCESS_DENIED;
  } else if (found->second.locked || IsOpen(path)) {
    error = ERROR_SHARING_VIOLATION;
  }
  if (error == ERROR_SUCCESS) {
    machine.files.erase(found);
    machine.shortNames.erase(path);
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::DeleteFileA,
         "DeleteFileA(" + Quote(name) + ") = " + std::to_string(result));
  return result;
}

// The setup program's own module for NULL, KERNEL32 by its name (any case,
// with or without ".dll"); no other module is loaded.
HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::GetModuleHandleA);
  HMODULE module = nullptr;
  std::string shown = "NULL";
  if (fault) {
    machine.lastError = *fault;
  } else if (name == nullptr) {
    module = Module();
    shown = "setup";
  } else if (Upper(name) == "KERNEL32.DLL" || Upper(name) == "KERNEL32") {
    module = reinterpret_cast<HMODULE>(&kernelTag);
    shown = "kernel32";
  } else if (Upper(name) == "NTDLL.DLL" &&
             machine.platformId == VER_PLATFORM_WIN32_NT) {
    module = reinterpret_cast<HMODULE>(&ntdllTag);
    shown = "ntdll";
  } else {
    machine.lastError = ERROR_MOD_NOT_FOUND;
  }
  Record(Operation::GetModuleHandleA,
         "GetModuleHandleA(" + Quote(name) + ") = " + shown);
  return module;
}

// Sets where the system looks for the DLLs it loads on the program's behalf.
// Any combination of the four search flags is taken; anything else is
// refused, as the system refuses it.
static BOOL WINAPI SimSetDefaultDllDirectories(DWORD flags) {
  std::optional<DWORD> fault = Fails(Operation::SetDefaultDllDirectories);
  const DWORD known =
      LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
      LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  BOOL result = FALSE;
  if (fault) {
    machine.lastError = *fault;
  } else if (flags == 0 || (flags & ~known) != 0) {
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else {
    machine.dllSearchFlags = flags;
    result = TRUE;
  }
  Record(Operation::SetDefaultDllDirectories,
         "SetDefaultDllDirectories(" + Hex(flags) +
             ") = " + std::to_string(result));
  return result;
}

// A rename of a file to a new name (flags 0), the file's own attributes
// kept: the file must be there and not held by another program, the new
// name's folder must be there and the name free. The program's running
// file may be renamed, as the NT family allows, and keeps running.
static DWORD RenameFile(const std::string &from, const std::string &to,
                        const char *newName) {
  auto found = machine.files.find(from);
  if (found == machine.files.end()) {
    return MissingFileError(from);
  }
  if (found->second.locked || IsOpen(from)) {
    return ERROR_SHARING_VIOLATION;
  }
  if (!FolderExists(ParentFolder(to))) {
    return ERROR_PATH_NOT_FOUND;
  }
  if (machine.files.count(to) != 0 || FolderExists(to)) {
    return ERROR_ALREADY_EXISTS;
  }
  File renamed = found->second;
  machine.files.erase(found);
  machine.shortNames.erase(from);
  renamed.name = newName;
  machine.files[to] = renamed;
  if (machine.runningFile == from) {
    machine.runningFile = to;
  }
  return ERROR_SUCCESS;
}

// Two uses of the call are modelled: a file or folder scheduled for
// deletion at the next restart (the path must be there, and is recorded as
// given), and a file renamed at once (flags 0). The NT family's KERNEL32 has
// it; GetProcAddress finds it there only.
static BOOL WINAPI SimMoveFileExA(LPCSTR existingName, LPCSTR newName,
                                  DWORD flags) {
  std::optional<DWORD> fault = Fails(Operation::MoveFileExA);
  SIM_ANSI_ARGUMENT(existingName)
  SIM_ANSI_ARGUMENT(newName)
  DWORD error = ERROR_SUCCESS;
  bool rename = flags == 0 && existingName != nullptr && newName != nullptr;
  if (fault) {
    error = *fault;
  } else if (rename) {
    error = RenameFile(FullPath(existingName), FullPath(newName), newName);
  } else if (existingName == nullptr || newName != nullptr ||
             flags != MOVEFILE_DELAY_UNTIL_REBOOT) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    std::string path = FullPath(existingName);
    if (machine.files.count(path) == 0 && !FolderExists(path)) {
      error = MissingFileError(path);
    }
  }
  if (error == ERROR_SUCCESS && !rename) {
    machine.pendingDeletions.push_back(existingName);
  } else if (error != ERROR_SUCCESS) {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::MoveFileExA, "MoveFileExA(" + Quote(existingName) + ", " +
                                     Quote(newName) + ", " + Hex(flags) +
                                     ") = " + std::to_string(result));
  return result;
}

// The same by UTF-16 paths, which the wide build finds in its stead.
static BOOL WINAPI SimMoveFileExW(const WCHAR *existingName,
                                  const WCHAR *newName, DWORD flags) {
  WideCall call(Operation::MoveFileExA, Operation::MoveFileExW, "MoveFileExA",
                "MoveFileExW");
  std::string from = Utf8Of(existingName);
  std::string to = Utf8Of(newName);
  return SimMoveFileExA(existingName == nullptr ? nullptr : from.c_str(),
                        newName == nullptr ? nullptr : to.c_str(), flags);
}

// Whether the system saves the registers that `feature` needs; the machine
// answers only the SSE2 and the AVX question, and no to every other.
static BOOL WINAPI SimIsProcessorFeaturePresent(DWORD feature) {
  machine.featuresAsked.push_back(feature);
  BOOL result =
      (feature == PF_XMMI64_INSTRUCTIONS_AVAILABLE && machine.systemSavesXmm) ||
      (feature == PF_AVX_INSTRUCTIONS_AVAILABLE && machine.systemHasAvx);
  Record(Operation::IsProcessorFeaturePresent,
         "IsProcessorFeaturePresent(" + std::to_string(feature) +
             ") = " + std::to_string(result));
  return result;
}

static LANGID WINAPI SimGetUserDefaultUILanguage() {
  Record(Operation::GetUserDefaultUILanguage,
         "GetUserDefaultUILanguage() = " + Hex(*machine.uiLanguage));
  return *machine.uiLanguage;
}

LANGID WINAPI GetSystemDefaultLangID(void) {
  Record(Operation::GetSystemDefaultLangID,
         "GetSystemDefaultLangID() = " + Hex(machine.systemLanguage));
  return machine.systemLanguage;
}

LANGID WINAPI GetUserDefaultLangID(void) {
  Record(Operation::GetUserDefaultLangID,
         "GetUserDefaultLangID() = " + Hex(machine.regionalLanguage));
  return machine.regionalLanguage;
}

// KERNEL32's exports are looked up by name; only SetDefaultDllDirectories
// and IsProcessorFeaturePresent, where the machine has them, and MoveFileExA,
// DeleteFileW, GetModuleFileNameW and SetCurrentDirectoryW on the NT family
// are found; of NTDLL's (the NT family's
// only), NtQueryInformationFile where the machine lists streams.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::GetProcAddress);
  FARPROC found = nullptr;
  bool kernel = module == reinterpret_cast<HMODULE>(&kernelTag);
  bool ntdll = module == reinterpret_cast<HMODULE>(&ntdllTag);
  bool known = !fault && kernel && name != nullptr;
  if (known && std::strcmp(name, "SetDefaultDllDirectories") == 0 &&
      machine.dllDirectoriesExported) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimSetDefaultDllDirectories));
  } else if (known && std::strcmp(name, "MoveFileExA") == 0 &&
             machine.platformId == VER_PLATFORM_WIN32_NT) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimMoveFileExA));
  } else if (known && std::strcmp(name, "MoveFileExW") == 0 &&
             machine.platformId == VER_PLATFORM_WIN32_NT) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimMoveFileExW));
  } else if (!fault && ntdll && name != nullptr &&
             machine.streamCallsExported &&
             std::strcmp(name, "NtQueryInformationFile") == 0) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimNtQueryInformationFile));
  } else if (known && machine.platformId == VER_PLATFORM_WIN32_NT &&
             std::strcmp(name, "DeleteFileW") == 0) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimDeleteFileW));
  } else if (known && std::strcmp(name, "GetUserDefaultUILanguage") == 0 &&
             machine.uiLanguage) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimGetUserDefaultUILanguage));
  } else if (known && machine.platformId == VER_PLATFORM_WIN32_NT &&
             std::strcmp(name, "GetModuleFileNameW") == 0) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&GetModuleFileNameW));
  } else if (known && machine.platformId == VER_PLATFORM_WIN32_NT &&
             std::strcmp(name, "SetCurrentDirectoryW") == 0) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SetCurrentDirectoryW));
  } else if (known && std::strcmp(name, "IsProcessorFeaturePresent") == 0 &&
             machine.featureCallExported) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimIsProcessorFeaturePresent));
  } else {
    machine.lastError = fault               ? *fault
                        : module == nullptr ? ERROR_INVALID_HANDLE
                                            : ERROR_PROC_NOT_FOUND;
  }
  Record(Operation::GetProcAddress, std::string("GetProcAddress(") +
                                        (kernel              ? "kernel32"
                                         : ntdll             ? "ntdll"
                                         : module == nullptr ? "NULL"
                                                             : "?") +
                                        ", " + Quote(name) + ") = " +
                                        (found != nullptr ? "found" : "NULL"));
  return found;
}

DWORD WINAPI GetLastError(void) {
  return machine.lastError;
}

void WINAPI SetLastError(DWORD error) {
  machine.lastError = error;
}
}  // extern "C"

namespace {

bool IsShortNameChar(char c) {
  return c > 0x20 && c < 0x7F && std::strchr("\"*+,/:;<=>?[\\]|", c) == nullptr;
}

// Whether a name is an 8.3 name already: one to eight characters, and at
// most one full stop followed by one to three.
bool IsShortName(const std::string &name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string::npos ||
      (dot != std::string::npos && extension.empty())) {
    return false;
  }
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c == '.' || IsShortNameChar(c); });
}

// Upper-cased, without spaces and full stops, other characters an 8.3 name
// cannot hold made underscores, at most `count` characters.
std::string ShortPart(const std::string &part, size_t count) {
  std::string shortPart;
  for (char c : part) {
    if (shortPart.size() == count) {
      break;
    }
    if (c != ' ' && c != '.') {
      shortPart += IsShortNameChar(c) ? c : '_';
    }
  }
  return Upper(shortPart);
}

// The alias of a long name: its first six characters, "~N" with the
// lowest N that its folder does not use, and its extension's first three.
std::string NewAlias(const std::string &fullPath, const std::string &name) {
  size_t dot = name.rfind('.');
  bool hasExtension = dot != std::string::npos && dot != 0;
  std::string base =
      ShortPart(name.substr(0, hasExtension ? dot : name.size()), 6);
  std::string extension =
      hasExtension ? ShortPart(name.substr(dot + 1), 3) : "";
  std::string folder = ParentFolder(fullPath);
  for (int n = 1;; ++n) {
    std::string alias = base + "~" + std::to_string(n) +
                        (extension.empty() ? "" : "." + extension);
    std::string taken =
        folder + (folder.size() == 3 ? "" : "\\") + Upper(alias);
    bool used =
        machine.files.count(taken) != 0 || machine.folders.count(taken) != 0;
    for (const auto &entry : machine.shortNames) {
      used = used || (ParentFolder(entry.first) == folder &&
                      Upper(entry.second) == Upper(alias));
    }
    if (!used) {
      return alias;
    }
  }
}

bool Exists(const std::string &fullPath) {
  return machine.files.count(fullPath) != 0 || FolderExists(fullPath);
}

// The short form of a path that is there: each name of it that is not 8.3
// replaced by its alias; the drive, "." and ".." and the separators kept.
std::string ShortForm(const std::string &path) {
  std::string result;
  std::string walked;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string name = path.substr(start, end - start);
    walked += name;
    bool kept = name.empty() || name == "." || name == ".." ||
                (start == 0 && name.size() == 2 && name[1] == ':');
    if (!kept) {
      std::string full = FullPath(walked);
      auto alias = machine.shortNames.find(full);
      if (alias != machine.shortNames.end()) {
        name = alias->second;
      } else if (!IsShortName(name)) {
        name = machine.shortNames[full] = NewAlias(full, name);
      }
    }
    result += name;
    if (end < path.size()) {
      result += '\\';
      walked += '\\';
    }
    start = end + 1;
  }
  return result;
}

uint32_t LittleEndian(const BYTE *bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// The bytes of a self-relative security descriptor: its header and the
// owner, group and both access lists it points at. Empty for the absolute
// form, which holds pointers and is not modelled.
std::string SelfRelativeBytes(const BYTE *descriptor) {
  const uint32_t SELF_RELATIVE = 0x8000;
  if ((LittleEndian(descriptor + 2, 2) & SELF_RELATIVE) == 0) {
    return "";
  }
  size_t end = 20;
  for (int field = 0; field < 4; ++field) {
    uint32_t offset = LittleEndian(descriptor + 4 + 4 * field, 4);
    if (offset != 0) {
      // Owner and group are SIDs; the SACL and DACL are lists with their
      // size in bytes 2 and 3.
      size_t size = field < 2 ? 8 + 4 * size_t{descriptor[offset + 1]}
                              : LittleEndian(descriptor + offset + 2, 2);
      end = std::max(end, offset + size);
    }
  }
  return std::string(reinterpret_cast<const char *>(descriptor), end);
}

}  // namespace

extern "C" {

// Files have the archive attribute, and the read-only one where set;
// folders and drive roots the folder attribute.
DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::GetFileAttributesA);
  SIM_ANSI_ARGUMENT(name)
  std::string path = FullPath(name);
  auto found = machine.files.find(path);
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (fault) {
    machine.lastError = *fault;
  } else if (found != machine.files.end()) {
    attributes =
        FILE_ATTRIBUTE_ARCHIVE |
        (found->second.readOnly ? FILE_ATTRIBUTE_READONLY : 0) |
        (found->second.reparsePoint ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
  } else if (FolderExists(path)) {
    attributes = FILE_ATTRIBUTE_DIRECTORY |
                 (machine.linkedFolders.count(path) != 0
                      ? FILE_ATTRIBUTE_REPARSE_POINT
                      : 0);
  } else {
    machine.lastError = MissingFileError(path);
  }
  Record(Operation::GetFileAttributesA,
         "GetFileAttributesA(" + Quote(name) + ") = " + Hex(attributes));
  return attributes;
}

// The short form's length when it fits with its NUL, else the size it
// needs, leaving the buffer untouched; 0 for a path that is not there.
DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::GetShortPathNameA);
  SIM_ANSI_ARGUMENT(longPath)
  DWORD result = 0;
  std::string shown;
  if (fault) {
    machine.lastError = *fault;
  } else if (longPath == nullptr) {
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else if (!Exists(FullPath(longPath))) {
    // A missing folder on the way too, as Wine answers.
    machine.lastError = ERROR_FILE_NOT_FOUND;
  } else {
    std::string form = ToAnsi(ShortForm(longPath));
    if (form.size() + 1 > size) {
      result = static_cast<DWORD>(form.size() + 1);
    } else {
      form.copy(shortPath, form.size());
      shortPath[form.size()] = '\0';
      result = static_cast<DWORD>(form.size());
      shown = ", " + Quote(shortPath);
    }
  }
  Record(Operation::GetShortPathNameA,
         "GetShortPathNameA(" + Quote(longPath) + ", " + std::to_string(size) +
             ") = " + std::to_string(result) + shown);
  return result;
}

// A new folder in a folder that is there; a name already taken, by a file
// or a folder, is refused. The security descriptor's bytes are kept.
BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security) {
  std::optional<DWORD> fault = Fails(Operation::CreateDirectoryA);
  SIM_ANSI_ARGUMENT(name)
  std::string path = FullPath(name);
  std::string descriptor;
  if (security != nullptr && security->lpSecurityDescriptor != nullptr) {
    descriptor = SelfRelativeBytes(
        static_cast<const BYTE *>(security->lpSecurityDescriptor));
  }
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = *fault;
  } else if (Exists(path)) {
    error = ERROR_ALREADY_EXISTS;
  } else if (!FolderExists(ParentFolder(path))) {
    error = ERROR_PATH_NOT_FOUND;
  } else if (security != nullptr &&
             (security->nLength != sizeof(SECURITY_ATTRIBUTES) ||
              (security->lpSecurityDescriptor != nullptr &&
               descriptor.empty()))) {
    error = ERROR_INVALID_PARAMETER;
  }
  if (error == ERROR_SUCCESS) {
    machine.folders.insert(path);
    if (!descriptor.empty()) {
      machine.folderSecurity[path] = descriptor;
    }
  } else {
    machine.lastError = error;
  }
  std::string shownSecurity =
      security == nullptr ? "NULL"
      : descriptor.empty()
          ? "security"
          : "security of " + std::to_string(descriptor.size()) + " bytes";
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::CreateDirectoryA, "CreateDirectoryA(" + Quote(name) + ", " +
                                          shownSecurity +
                                          ") = " + std::to_string(result));
  return result;
}

// Removes an empty folder; a drive's root, a file, a folder that holds
// anything and one that is not there are refused as the system refuses
// them.
BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::RemoveDirectoryA);
  SIM_ANSI_ARGUMENT(name)
  std::string path = FullPath(name);
  DWORD error = ERROR_SUCCESS;
  bool empty = true;
  for (const auto &file : machine.files) {
    empty = empty && ParentFolder(file.first) != path;
  }
  for (const std::string &folder : machine.folders) {
    empty = empty && (folder == path || ParentFolder(folder) != path);
  }
  if (fault) {
    error = *fault;
  } else if (path.size() == 3) {
    error = ERROR_ACCESS_DENIED;
  } else if (machine.files.count(path) != 0) {
    error = ERROR_DIRECTORY;
  } else if (machine.folders.count(path) == 0) {
    error = MissingFileError(path);
  } else if (!empty) {
    error = ERROR_DIR_NOT_EMPTY;
  }
  if (error == ERROR_SUCCESS) {
    machine.folders.erase(path);
    machine.folderSecurity.erase(path);
    machine.shortNames.erase(path);
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::RemoveDirectoryA,
         "RemoveDirectoryA(" + Quote(name) + ") = " + std::to_string(result));
  return result;
}

}  // extern "C"
