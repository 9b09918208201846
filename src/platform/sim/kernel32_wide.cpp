// The simulated KERNEL32's wide calls. Each takes its texts in UTF-16 and
// acts as its ANSI counterpart on the machine's UTF-8 (WideCall); those
// that give a text back give it in UTF-16, their sizes in units.
#include <cstring>

#include "machine.h"

using namespace sim;

namespace {

WCHAR commandLineWide[4096];

std::string TextOf(const WCHAR *text) { return Utf8Of(text); }
const char *OrNull(const WCHAR *given, const std::string &text) {
  return given == nullptr ? nullptr : text.c_str();
}

// `text` into `buffer` (`size` units): its length when it fits with its
// NUL, else the size it needs, the buffer untouched.
DWORD GiveSized(const std::string &text, WCHAR *buffer, DWORD size) {
  std::u16string wide = Utf16Of(text);
  if (wide.size() + 1 > size) {
    return static_cast<DWORD>(wide.size() + 1);
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}

}  // namespace

extern "C" {

BOOL WINAPI CopyFileW(const WCHAR *existingName, const WCHAR *newName,
                      BOOL failIfExists) {
  WideCall call(Operation::CopyFileA, Operation::CopyFileW, "CopyFileA",
                "CopyFileW");
  std::string from = TextOf(existingName);
  std::string to = TextOf(newName);
  return CopyFileA(from.c_str(), to.c_str(), failIfExists);
}

HANDLE WINAPI CreateFileW(const WCHAR *name, DWORD access, DWORD share,
                          LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE templateFile) {
  WideCall call(Operation::CreateFileA, Operation::CreateFileW, "CreateFileA",
                "CreateFileW");
  std::string path = TextOf(name);
  return CreateFileA(path.c_str(), access, share, security, disposition,
                     flags, templateFile);
}

BOOL WINAPI DeleteFileW(const WCHAR *name) { return SimDeleteFileW(name); }

DWORD WINAPI GetFileAttributesW(const WCHAR *name) {
  WideCall call(Operation::GetFileAttributesA, Operation::GetFileAttributesW,
                "GetFileAttributesA", "GetFileAttributesW");
  std::string path = TextOf(name);
  return GetFileAttributesA(path.c_str());
}

BOOL WINAPI SetFileAttributesW(const WCHAR *name, DWORD attributes) {
  WideCall call(Operation::SetFileAttributesA, Operation::SetFileAttributesW,
                "SetFileAttributesA", "SetFileAttributesW");
  std::string path = TextOf(name);
  return SetFileAttributesA(path.c_str(), attributes);
}

BOOL WINAPI CreateDirectoryW(const WCHAR *name,
                             LPSECURITY_ATTRIBUTES security) {
  WideCall call(Operation::CreateDirectoryA, Operation::CreateDirectoryW,
                "CreateDirectoryA", "CreateDirectoryW");
  std::string path = TextOf(name);
  return CreateDirectoryA(path.c_str(), security);
}

BOOL WINAPI RemoveDirectoryW(const WCHAR *name) {
  WideCall call(Operation::RemoveDirectoryA, Operation::RemoveDirectoryW,
                "RemoveDirectoryA", "RemoveDirectoryW");
  std::string path = TextOf(name);
  return RemoveDirectoryA(path.c_str());
}

WCHAR *WINAPI GetCommandLineW(void) {
  Fails(Operation::GetCommandLineW);
  std::u16string wide = Utf16Of(machine.commandLine);
  size_t units = std::min(wide.size(), std::size(commandLineWide) - 1);
  std::copy(wide.begin(), wide.begin() + static_cast<long>(units),
            commandLineWide);
  commandLineWide[units] = 0;
  Record(Operation::GetCommandLineW,
         "GetCommandLineW() = " + Quote(Utf8Of(commandLineWide).c_str()));
  return commandLineWide;
}

// The program's path (for NULL or the program's own module), the one that
// GetModuleFileNameA gives through the code page, in UTF-16 units: its
// length where it fits with its NUL, else as much as fits, terminated, and
// `size`, as Vista and later give it (XP leaves such a path unterminated;
// the programs read neither).
DWORD WINAPI GetModuleFileNameW(HMODULE module, WCHAR *buffer, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::GetModuleFileNameW);
  std::u16string path = Utf16Of(machine.modulePath);
  DWORD result = 0;
  if (fault) {
    machine.lastError = *fault;
  } else if (module != nullptr && module != Module()) {
    machine.lastError = ERROR_MOD_NOT_FOUND;
  } else if (path.size() + 1 > size) {
    if (size != 0) {
      std::copy(path.begin(), path.begin() + (size - 1), buffer);
      buffer[size - 1] = 0;
    }
    result = size;
    machine.lastError = ERROR_INSUFFICIENT_BUFFER;
  } else {
    result = GiveSized(machine.modulePath, buffer, size);
  }
  Record(Operation::GetModuleFileNameW,
         "GetModuleFileNameW(" + std::string(module == nullptr ? "NULL" : "?") +
             ", " + std::to_string(size) + ") = " + std::to_string(result));
  return result;
}

// Makes a folder that is there the current folder, a relative one taken
// from the current one; a NULL or empty name, a file, or a folder that is
// not there is refused as the system refuses it (ERROR_INVALID_PARAMETER,
// ERROR_DIRECTORY, ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND), the
// current folder kept.
BOOL WINAPI SetCurrentDirectoryW(const WCHAR *folder) {
  std::optional<DWORD> fault = Fails(Operation::SetCurrentDirectoryW);
  std::string name = TextOf(folder);
  std::string full = name.empty() ? std::string() : FullPath(name);
  DWORD error = fault                            ? *fault
                : name.empty()                   ? ERROR_INVALID_PARAMETER
                : machine.files.count(full) != 0 ? ERROR_DIRECTORY
                : !FolderExists(full)            ? MissingFileError(full)
                                                 : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) {
    machine.currentFolder = full;
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::SetCurrentDirectoryW,
         "SetCurrentDirectoryW(" +
             Quote(folder == nullptr ? nullptr : name.c_str()) +
             ") = " + std::to_string(result));
  return result;
}

UINT WINAPI GetWindowsDirectoryW(WCHAR *buffer, UINT size) {
  std::optional<DWORD> fault = Fails(Operation::GetWindowsDirectoryW);
  UINT result = 0;
  if (fault || machine.windowsFolder.empty()) {
    machine.lastError = fault ? *fault : ERROR_PATH_NOT_FOUND;
  } else {
    result = GiveSized(machine.windowsFolder, buffer, size);
  }
  Record(Operation::GetWindowsDirectoryW,
         "GetWindowsDirectoryW(" + std::to_string(size) + ") = " +
             std::to_string(result));
  return result;
}

DWORD WINAPI GetShortPathNameW(const WCHAR *longPath, WCHAR *shortPath,
                               DWORD size) {
  std::string path = TextOf(longPath);
  char found[4096];
  DWORD got;
  {
    WideCall call(Operation::GetShortPathNameA, Operation::GetShortPathNameW,
                  "GetShortPathNameA", "GetShortPathNameW", true);
    got = GetShortPathNameA(path.c_str(), found, sizeof found);
  }
  DWORD result = got == 0 || got >= sizeof found
                     ? got
                     : GiveSized(found, shortPath, size);
  Record(Operation::GetShortPathNameW,
         "GetShortPathNameW(" + Quote(path.c_str()) + ", " +
             std::to_string(size) + ") = " + std::to_string(result));
  return result;
}

// The size it tells counts the NUL, whether or not it fits.
DWORD WINAPI ExpandEnvironmentStringsW(const WCHAR *text, WCHAR *expanded,
                                       DWORD size) {
  std::string source = TextOf(text);
  char found[4096];
  DWORD got;
  {
    WideCall call(Operation::ExpandEnvironmentStringsA,
                  Operation::ExpandEnvironmentStringsW,
                  "ExpandEnvironmentStringsA", "ExpandEnvironmentStringsW",
                  true);
    got = ExpandEnvironmentStringsA(source.c_str(), found, sizeof found);
  }
  DWORD result = got;
  if (got != 0 && got <= sizeof found) {
    DWORD length = GiveSized(found, expanded, size);
    result = length < size ? length + 1 : length;
  }
  Record(Operation::ExpandEnvironmentStringsW,
         "ExpandEnvironmentStringsW(" + Quote(source.c_str()) + ", " +
             std::to_string(size) + ") = " + std::to_string(result));
  return result;
}

// Cut to the buffer, as the profile calls cut.
DWORD WINAPI GetPrivateProfileStringW(const WCHAR *section, const WCHAR *key,
                                      const WCHAR *fallback, WCHAR *found,
                                      DWORD size, const WCHAR *file) {
  std::string texts[4] = {TextOf(section), TextOf(key), TextOf(fallback),
                          TextOf(file)};
  char value[4096];
  {
    WideCall call(Operation::GetPrivateProfileStringA,
                  Operation::GetPrivateProfileStringW,
                  "GetPrivateProfileStringA", "GetPrivateProfileStringW",
                  true);
    GetPrivateProfileStringA(OrNull(section, texts[0]), OrNull(key, texts[1]),
                             OrNull(fallback, texts[2]), value, sizeof value,
                             OrNull(file, texts[3]));
  }
  std::u16string wide = Utf16Of(value);
  DWORD result = 0;
  if (size != 0) {
    result = static_cast<DWORD>(std::min<size_t>(wide.size(), size - 1));
    std::copy(wide.begin(), wide.begin() + result, found);
    found[result] = 0;
  }
  Record(Operation::GetPrivateProfileStringW,
         "GetPrivateProfileStringW(" + Quote(OrNull(section, texts[0])) +
             ", " + Quote(OrNull(key, texts[1])) + ", " +
             Quote(OrNull(file, texts[3])) + ") = " + std::to_string(result));
  return result;
}

BOOL WINAPI WritePrivateProfileStringW(const WCHAR *section, const WCHAR *key,
                                       const WCHAR *text, const WCHAR *file) {
  WideCall call(Operation::WritePrivateProfileStringA,
                Operation::WritePrivateProfileStringW,
                "WritePrivateProfileStringA", "WritePrivateProfileStringW");
  std::string texts[4] = {TextOf(section), TextOf(key), TextOf(text),
                          TextOf(file)};
  return WritePrivateProfileStringA(OrNull(section, texts[0]),
                                    OrNull(key, texts[1]),
                                    OrNull(text, texts[2]),
                                    OrNull(file, texts[3]));
}

int WINAPI lstrcmpiW(const WCHAR *a, const WCHAR *b) {
  WideCall call(Operation::lstrcmpiA, Operation::lstrcmpiW, "lstrcmpiA",
                "lstrcmpiW");
  std::string textA = TextOf(a);
  std::string textB = TextOf(b);
  return lstrcmpiA(textA.c_str(), textB.c_str());
}

BOOL WINAPI CreateProcessW(const WCHAR *application, WCHAR *commandLine,
                           LPSECURITY_ATTRIBUTES processSecurity,
                           LPSECURITY_ATTRIBUTES threadSecurity,
                           BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, const WCHAR *currentFolder,
                           LPSTARTUPINFOW startup,
                           LPPROCESS_INFORMATION process) {
  WideCall call(Operation::CreateProcessA, Operation::CreateProcessW,
                "CreateProcessA", "CreateProcessW");
  std::string texts[3] = {TextOf(application), TextOf(commandLine),
                          TextOf(currentFolder)};
  STARTUPINFOA narrow = {};
  narrow.cb = startup == nullptr ? 0 : startup->cb;
  std::vector<char> line(texts[1].begin(), texts[1].end());
  line.push_back('\0');
  return CreateProcessA(OrNull(application, texts[0]),
                        commandLine == nullptr ? nullptr : line.data(),
                        processSecurity, threadSecurity, inheritHandles,
                        creationFlags, environment,
                        OrNull(currentFolder, texts[2]),
                        startup == nullptr ? nullptr : &narrow, process);
}

}  // extern "C"
