// The simulated Windows' KERNEL32: version, command line, Windows folder,
// files, modules and the last error, on the machine's state.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine.h"

namespace {
char commandLineBuffer[4096];
int kernelTag;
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
                machine.commandLine.c_str());
  Record(Operation::GetCommandLineA,
         "GetCommandLineA() = " + Quote(commandLineBuffer));
  return commandLineBuffer;
}

// Returns the folder's length when it fits with its NUL, else the size it
// needs, leaving the buffer untouched; 0 when the system cannot say.
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  std::optional<DWORD> fault = Fails(Operation::GetWindowsDirectoryA);
  const std::string &folder = machine.windowsFolder;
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

// Why a file that is not there cannot be used: its folder is missing too,
// or only the file.
static DWORD MissingFileError(const std::string &fullPath) {
  return FolderExists(ParentFolder(fullPath)) ? ERROR_FILE_NOT_FOUND
                                              : ERROR_PATH_NOT_FOUND;
}

static DWORD CopyError(const std::string &source,
                       const std::string &destination, BOOL failIfExists) {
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
  std::string source = FullPath(existingName);
  std::string destination = FullPath(newName);
  DWORD error = fault ? *fault : CopyError(source, destination, failIfExists);
  if (error == ERROR_SUCCESS && source == destination) {
    error = ERROR_SHARING_VIOLATION;
  }
  if (error == ERROR_SUCCESS) {
    File copy = machine.files[source];
    copy.locked = false;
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
// fail as they do on the system. Only reading is modelled.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                          LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE templateFile) {
  std::optional<DWORD> fault = Fails(Operation::CreateFileA);
  std::string path = FullPath(name);
  auto found = machine.files.find(path);
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = *fault;
  } else if (access != GENERIC_READ || disposition != OPEN_EXISTING ||
             templateFile != nullptr) {
    error = ERROR_INVALID_PARAMETER;
  } else if (found == machine.files.end()) {
    error = machine.folders.count(path) != 0 ? ERROR_ACCESS_DENIED
                                             : MissingFileError(path);
  } else if (found->second.locked) {
    error = ERROR_SHARING_VIOLATION;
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

BOOL WINAPI CloseHandle(HANDLE handle) {
  std::optional<DWORD> fault = Fails(Operation::CloseHandle);
  bool known =
      machine.fileHandles.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
  BOOL result = !fault && known ? TRUE : FALSE;
  if (!result) {
    machine.lastError = fault ? *fault : ERROR_INVALID_HANDLE;
  }
  Record(Operation::CloseHandle, std::string("CloseHandle(") +
                                     (known ? "file" : "?") +
                                     ") = " + std::to_string(result));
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

// A read-only file, one another program holds, and one still open here are
// refused, as the system refuses them.
BOOL WINAPI DeleteFileA(LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::DeleteFileA);
  std::string path = FullPath(name);
  auto found = machine.files.find(path);
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = *fault;
  } else if (found == machine.files.end()) {
    error = MissingFileError(path);
  } else if (found->second.readOnly) {
    error = ERROR_ACCESS_DENIED;
  } else if (found->second.locked || IsOpen(path)) {
    error = ERROR_SHARING_VIOLATION;
  }
  if (error == ERROR_SUCCESS) {
    machine.files.erase(found);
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

// Whether the system saves the registers that `feature` needs; the machine
// answers only the SSE2 question, and no to every other.
static BOOL WINAPI SimIsProcessorFeaturePresent(DWORD feature) {
  machine.featuresAsked.push_back(feature);
  BOOL result =
      feature == PF_XMMI64_INSTRUCTIONS_AVAILABLE && machine.systemSavesXmm;
  Record(Operation::IsProcessorFeaturePresent,
         "IsProcessorFeaturePresent(" + std::to_string(feature) +
             ") = " + std::to_string(result));
  return result;
}

// KERNEL32's exports are looked up by name; only SetDefaultDllDirectories
// and IsProcessorFeaturePresent, where the machine has them, are found.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::GetProcAddress);
  FARPROC found = nullptr;
  bool kernel = module == reinterpret_cast<HMODULE>(&kernelTag);
  if (!fault && kernel && name != nullptr &&
      std::strcmp(name, "SetDefaultDllDirectories") == 0 &&
      machine.dllDirectoriesExported) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimSetDefaultDllDirectories));
  } else if (!fault && kernel && name != nullptr &&
             std::strcmp(name, "IsProcessorFeaturePresent") == 0 &&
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
