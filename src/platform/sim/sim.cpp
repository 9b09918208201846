// The simulated Windows: every call the setup program makes, answered from
// an in-memory machine, recorded, and made to fail on request. Where a call
// has a limit or a failure the program depends on, it behaves as the real
// call does (the conformance tests hold both to the same checks).
#include "sim.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace sim {
namespace {

struct File {
  std::string name;  // as first written
  std::string contents;
  bool readOnly = false;
  bool locked = false;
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

struct Machine {
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  std::string commandLine;
  std::string currentFolder;
  std::string windowsFolder;
  std::map<UINT, std::string> strings;
  bool dllDirectoriesExported = false;
  DWORD dllSearchFlags = 0;
  std::set<std::string> folders;      // upper-cased full paths
  std::map<std::string, File> files;  // by upper-cased full path
  std::map<std::string, Key> keys;    // by upper-cased path
  std::map<uintptr_t, OpenKey> handles;
  uintptr_t nextHandle = 0x100;
  std::deque<int> answers;
  std::vector<Box> boxes;
  std::vector<std::string> transcript;
  std::vector<Operation> transcriptOperations;
  std::map<Operation, int> callCounts;
  std::vector<Fault> faults;
  DWORD lastError = 0;
};

Machine machine;
char commandLineBuffer[4096];
int moduleTag;
int kernelTag;

const uintptr_t LOCAL_MACHINE = 0x80000002U;

std::string Upper(std::string text) {
  for (char &c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Quote(const char *text, size_t length) {
  std::string quoted = "\"";
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '\n':
      quoted += "\\n";
      break;
    case '\t':
      quoted += "\\t";
      break;
    case '\0':
      quoted += "\\0";
      break;
    case '"':
      quoted += "\\\"";
      break;
    default:
      if (c < 0x20 || c >= 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        quoted += escape;
      } else {
        quoted += static_cast<char>(c);
      }
    }
  }
  return quoted + "\"";
}

std::string Quote(const char *text) {
  return text == nullptr ? "NULL"
                         : Quote(text, std::char_traits<char>::length(text));
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

void Record(Operation operation, const std::string &line) {
  machine.transcript.push_back(line);
  machine.transcriptOperations.push_back(operation);
}

// Counts the call and tells whether a fault was set for it.
std::optional<DWORD> Fails(Operation operation) {
  int nth = ++machine.callCounts[operation];
  for (const Fault &fault : machine.faults) {
    if (fault.operation == operation &&
        (nth == fault.nth || (fault.fromThenOn && nth > fault.nth))) {
      return fault.error;
    }
  }
  return std::nullopt;
}

// Windows path handling: a full, upper-cased path with single backslashes,
// "." and ".." resolved. Relative paths start from the current folder.
std::string FullPath(const std::string &path) {
  std::string text = path;
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string drive;
  std::string rest;
  if (text.size() >= 2 && text[1] == ':') {
    drive = text.substr(0, 2);
    rest = text.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      rest = "\\" + rest;
    }
  } else if (!text.empty() && text[0] == '\\') {
    drive = machine.currentFolder.substr(0, 2);
    rest = text;
  } else {
    drive = machine.currentFolder.substr(0, 2);
    rest = machine.currentFolder.substr(2) + "\\" + text;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) {
      end = rest.size();
    }
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string full = drive + "\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    full += (i == 0 ? "" : "\\") + parts[i];
  }
  return Upper(full);
}

std::string ParentFolder(const std::string &fullPath) {
  size_t slash = fullPath.rfind('\\');
  return slash <= 2 ? fullPath.substr(0, 3) : fullPath.substr(0, slash);
}

bool FolderExists(const std::string &fullPath) {
  return fullPath.size() == 3 || machine.folders.count(fullPath) != 0;
}

std::string KeyName(const std::string &path) {
  return path.empty() ? "HKLM" : "HKLM\\" + path;
}

// The key a handle stands for, or nothing for a null or unknown handle.
std::optional<OpenKey> KeyOf(HKEY handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == LOCAL_MACHINE) {
    return OpenKey{"", KEY_ALL_ACCESS};
  }
  auto found = machine.handles.find(value);
  if (found == machine.handles.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::string HandleName(HKEY handle) {
  if (handle == nullptr) {
    return "NULL";
  }
  if (reinterpret_cast<uintptr_t>(handle) == LOCAL_MACHINE) {
    return "HKEY_LOCAL_MACHINE";
  }
  std::optional<OpenKey> key = KeyOf(handle);
  if (!key) {
    return "<closed " +
           Hex(static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle))) + ">";
  }
  auto found = machine.keys.find(key->path);
  return KeyName(found == machine.keys.end() ? key->path : found->second.path);
}

HKEY NewHandle(const std::string &path, REGSAM access) {
  uintptr_t value = machine.nextHandle;
  machine.nextHandle += 4;
  machine.handles[value] = OpenKey{path, access};
  return reinterpret_cast<HKEY>(value);
}

std::string JoinKey(const std::string &parent, const std::string &subkey) {
  if (parent.empty()) {
    return subkey;
  }
  return subkey.empty() ? parent : parent + "\\" + subkey;
}

// Creates a key and every missing key above it; returns whether it was new.
bool CreateKeyPath(const std::string &path, const std::string &keyClass) {
  bool created = false;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string prefix = path.substr(0, end);
    std::string upper = Upper(prefix);
    if (machine.keys.count(upper) == 0) {
      Key key;
      key.path = prefix;
      key.keyClass = end == path.size() ? keyClass : "";
      machine.keys[upper] = key;
      created = true;
    }
    start = end + 1;
  }
  return created;
}

std::string TrimSlashes(const std::string &subkey) {
  size_t first = subkey.find_first_not_of('\\');
  if (first == std::string::npos) {
    return "";
  }
  size_t last = subkey.find_last_not_of('\\');
  return subkey.substr(first, last - first + 1);
}

}  // namespace

void Reset() {
  machine = Machine();
  machine.currentFolder = "A:\\";
  SetCommandLine("A:\\SETUP.EXE");
  SetWindowsFolder("C:\\WINDOWS");
  machine.strings[1] = "Quillaby";
  AddKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
}

void SetDllDirectoriesExported(bool exported) {
  machine.dllDirectoriesExported = exported;
}

DWORD DllSearchFlags() {
  return machine.dllSearchFlags;
}

HINSTANCE Module() {
  return reinterpret_cast<HINSTANCE>(&moduleTag);
}

void SetPlatform(DWORD platformId) {
  machine.platformId = platformId;
}

void SetCommandLine(const std::string &commandLine) {
  machine.commandLine = commandLine;
}

void SetCurrentFolder(const std::string &folder) {
  machine.currentFolder = FullPath(folder);
  AddFolder(machine.currentFolder);
}

void SetWindowsFolder(const std::string &folder) {
  machine.windowsFolder = folder;
  if (!folder.empty()) {
    AddFolder(folder);
  }
}

void SetString(UINT id, const std::string &text) {
  machine.strings[id] = text;
}

void RemoveString(UINT id) {
  machine.strings.erase(id);
}

void AddFolder(const std::string &path) {
  std::string full = FullPath(path);
  while (full.size() > 3) {
    machine.folders.insert(full);
    full = ParentFolder(full);
  }
}

void WriteFile(const std::string &path, const std::string &contents) {
  std::string full = FullPath(path);
  AddFolder(ParentFolder(full));
  File &file = machine.files[full];
  if (file.name.empty()) {
    file.name = path;
  }
  file.contents = contents;
}

bool FileExists(const std::string &path) {
  return machine.files.count(FullPath(path)) != 0;
}

std::string ReadFile(const std::string &path) {
  auto found = machine.files.find(FullPath(path));
  return found == machine.files.end() ? "" : found->second.contents;
}

void SetReadOnly(const std::string &path, bool readOnly) {
  machine.files[FullPath(path)].readOnly = readOnly;
}

bool IsReadOnly(const std::string &path) {
  auto found = machine.files.find(FullPath(path));
  return found != machine.files.end() && found->second.readOnly;
}

void SetLocked(const std::string &path, bool locked) {
  machine.files[FullPath(path)].locked = locked;
}

std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  for (const auto &entry : machine.files) {
    names.push_back(entry.second.name);
  }
  return names;
}

void AddKey(const std::string &keyPath) {
  CreateKeyPath(keyPath, "");
}

bool KeyExists(const std::string &keyPath) {
  return machine.keys.count(Upper(keyPath)) != 0;
}

std::string KeyClass(const std::string &keyPath) {
  auto found = machine.keys.find(Upper(keyPath));
  return found == machine.keys.end() ? "" : found->second.keyClass;
}

std::vector<std::string> SubkeyNames(const std::string &keyPath) {
  std::string prefix = Upper(keyPath) + "\\";
  std::vector<std::string> names;
  for (const auto &entry : machine.keys) {
    const std::string &upper = entry.first;
    if (upper.compare(0, prefix.size(), prefix) == 0 &&
        upper.find('\\', prefix.size()) == std::string::npos) {
      names.push_back(entry.second.path.substr(prefix.size()));
    }
  }
  return names;
}

std::optional<Value> QueryValue(const std::string &keyPath,
                                const std::string &valueName) {
  auto key = machine.keys.find(Upper(keyPath));
  if (key == machine.keys.end()) {
    return std::nullopt;
  }
  auto value = key->second.values.find(Upper(valueName));
  if (value == key->second.values.end()) {
    return std::nullopt;
  }
  return value->second;
}

std::vector<std::string> ValueNames(const std::string &keyPath) {
  auto key = machine.keys.find(Upper(keyPath));
  return key == machine.keys.end() ? std::vector<std::string>()
                                   : key->second.valueOrder;
}

int OpenKeyCount() {
  return static_cast<int>(machine.handles.size());
}

void AnswerNextBox(int result) {
  machine.answers.push_back(result);
}

const std::vector<Box> &Boxes() {
  return machine.boxes;
}

const std::vector<std::string> &Transcript() {
  return machine.transcript;
}

std::vector<std::string> TranscriptOf(Operation operation) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < machine.transcript.size(); ++i) {
    if (machine.transcriptOperations[i] == operation) {
      lines.push_back(machine.transcript[i]);
    }
  }
  return lines;
}

int CallCount(Operation operation) {
  return machine.callCounts[operation];
}

void FailCall(Operation operation, int nth, DWORD error, bool fromThenOn) {
  machine.faults.push_back(Fault{operation, nth, error, fromThenOn});
}

void FailAllCalls(Operation operation, DWORD error) {
  FailCall(operation, 1, error, true);
}

}  // namespace sim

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

static DWORD CopyError(const std::string &source,
                       const std::string &destination, BOOL failIfExists) {
  auto from = machine.files.find(source);
  if (from == machine.files.end()) {
    return FolderExists(ParentFolder(source)) ? ERROR_FILE_NOT_FOUND
                                              : ERROR_PATH_NOT_FOUND;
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

// KERNEL32's exports are looked up by name; only SetDefaultDllDirectories,
// where the machine has it, is found.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::GetProcAddress);
  FARPROC found = nullptr;
  bool kernel = module == reinterpret_cast<HMODULE>(&kernelTag);
  if (!fault && kernel && name != nullptr &&
      std::strcmp(name, "SetDefaultDllDirectories") == 0 &&
      machine.dllDirectoriesExported) {
    found = reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&SimSetDefaultDllDirectories));
  } else {
    machine.lastError = fault ? *fault
                        : module == nullptr ? ERROR_INVALID_HANDLE
                                            : ERROR_PROC_NOT_FOUND;
  }
  Record(Operation::GetProcAddress,
         std::string("GetProcAddress(") +
             (kernel ? "kernel32" : module == nullptr ? "NULL" : "?") + ", " +
             Quote(name) + ") = " + (found != nullptr ? "found" : "NULL"));
  return found;
}

DWORD WINAPI GetLastError(void) {
  return machine.lastError;
}

void WINAPI SetLastError(DWORD error) {
  machine.lastError = error;
}

// Copies at most cchBufferMax - 1 bytes and terminates them; a missing
// string gives an empty text and 0.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer,
                       int cchBufferMax) {
  std::optional<DWORD> fault = Fails(Operation::LoadStringA);
  int result = 0;
  auto found = machine.strings.find(id);
  if (instance != Module() || cchBufferMax <= 0) {
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else if (fault || found == machine.strings.end()) {
    machine.lastError = fault ? *fault : ERROR_RESOURCE_NAME_NOT_FOUND;
    buffer[0] = '\0';
  } else {
    std::string text = found->second.substr(0, found->second.find('\0'));
    size_t length =
        std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
    text.copy(buffer, length);
    buffer[length] = '\0';
    result = static_cast<int>(length);
  }
  Record(Operation::LoadStringA,
         std::string("LoadStringA(") + (instance == Module() ? "setup" : "?") +
             ", " + std::to_string(id) + ", " + std::to_string(cchBufferMax) +
             ") = " + std::to_string(result));
  return result;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  std::optional<DWORD> fault = Fails(Operation::MessageBoxA);
  int result = 0;
  if (fault) {
    machine.lastError = *fault;
  } else if (!machine.answers.empty()) {
    result = machine.answers.front();
    machine.answers.pop_front();
  } else {
    result = (style & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  }
  machine.boxes.push_back(Box{owner, text == nullptr ? "" : text,
                              caption == nullptr ? "Error" : caption, style,
                              result});
  Record(Operation::MessageBoxA,
         std::string("MessageBoxA(") + (owner == nullptr ? "NULL" : "owner") +
             ", " + Quote(text) + ", " + Quote(caption) + ", " + Hex(style) +
             ") = " + std::to_string(result));
  return result;
}

// On failure the system leaves a null key in *result, except beneath a
// parent that is no key at all: then *result is left as it was.
LONG WINAPI RegOpenKeyExA(HKEY parent, LPCSTR subkey, DWORD options,
                          REGSAM access, PHKEY result) {
  std::optional<DWORD> fault = Fails(Operation::RegOpenKeyExA);
  std::string line = "RegOpenKeyExA(" + HandleName(parent) + ", " +
                     Quote(subkey) + ", " + std::to_string(options) + ", " +
                     Hex(access) + ")";
  std::optional<OpenKey> key = KeyOf(parent);
  LONG status = ERROR_SUCCESS;
  std::string path;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else {
    path =
        Upper(JoinKey(key->path, TrimSlashes(subkey == nullptr ? "" : subkey)));
    if (machine.keys.count(path) == 0 && !path.empty()) {
      status = ERROR_FILE_NOT_FOUND;
    }
  }
  if (status == ERROR_SUCCESS) {
    *result = NewHandle(path, access);
  } else if (fault || key) {
    *result = nullptr;
  }
  Record(Operation::RegOpenKeyExA, line + " = " + std::to_string(status));
  return status;
}

LONG WINAPI RegCreateKeyExA(HKEY parent, LPCSTR subkey, DWORD reserved,
                            LPSTR keyClass, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition) {
  std::optional<DWORD> fault = Fails(Operation::RegCreateKeyExA);
  std::string line = "RegCreateKeyExA(" + HandleName(parent) + ", " +
                     Quote(subkey) + ", " + std::to_string(reserved) + ", " +
                     Quote(keyClass) + ", " + Hex(options) + ", " +
                     Hex(access) + ", " +
                     (security == nullptr ? "NULL" : "security") + ")";
  std::optional<OpenKey> key = KeyOf(parent);
  LONG status = ERROR_SUCCESS;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else if (subkey == nullptr) {
    status = ERROR_INVALID_PARAMETER;
  } else {
    auto parentKey = machine.keys.find(key->path);
    std::string parentPath =
        parentKey == machine.keys.end() ? key->path : parentKey->second.path;
    std::string path = JoinKey(parentPath, TrimSlashes(subkey));
    bool created = CreateKeyPath(path, keyClass == nullptr ? "" : keyClass);
    *result = NewHandle(Upper(path), access);
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
  }
  if (status != ERROR_SUCCESS && (fault || key)) {
    *result = nullptr;  // beneath no key at all, *result is left as it was
  }
  Record(Operation::RegCreateKeyExA, line + " = " + std::to_string(status));
  return status;
}

// Stores the bytes exactly as given; the key must allow setting values.
LONG WINAPI RegSetValueExA(HKEY handle, LPCSTR name, DWORD reserved, DWORD type,
                           const BYTE *data, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::RegSetValueExA);
  const char *bytes = reinterpret_cast<const char *>(data);
  std::string line = "RegSetValueExA(" + HandleName(handle) + ", " +
                     Quote(name) + ", " + std::to_string(reserved) + ", " +
                     std::to_string(type) + ", " +
                     (bytes == nullptr ? "NULL" : Quote(bytes, size)) + ", " +
                     std::to_string(size) + ")";
  std::optional<OpenKey> key = KeyOf(handle);
  LONG status = ERROR_SUCCESS;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else if ((key->access & KEY_SET_VALUE) == 0) {
    status = ERROR_ACCESS_DENIED;
  } else {
    std::string valueName = name == nullptr ? "" : name;
    Key &stored = machine.keys[key->path];
    std::string upper = Upper(valueName);
    if (stored.values.count(upper) == 0) {
      stored.valueOrder.push_back(valueName);
    }
    stored.values[upper] = Value{type, std::string(bytes, size)};
  }
  Record(Operation::RegSetValueExA, line + " = " + std::to_string(status));
  return status;
}

LONG WINAPI RegCloseKey(HKEY handle) {
  std::optional<DWORD> fault = Fails(Operation::RegCloseKey);
  std::string line = "RegCloseKey(" + HandleName(handle) + ")";
  LONG status = ERROR_SUCCESS;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (reinterpret_cast<uintptr_t>(handle) == LOCAL_MACHINE) {
    status = ERROR_SUCCESS;
  } else if (machine.handles.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
    status = ERROR_INVALID_HANDLE;
  }
  Record(Operation::RegCloseKey, line + " = " + std::to_string(status));
  return status;
}

}  // extern "C"
