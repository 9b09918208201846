// The fixture on the real system: files in a fresh folder under the temporary
// folder, the test key removed, and message boxes answered by a helper
// thread that presses a button of the next box this process shows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fixture.h"

namespace fixture {
namespace {

std::string folder;
std::vector<HANDLE> locks;
HANDLE answering = NULL;
int checkNumber = 0;

const char SESSION_MANAGER[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char PENDING[] = "PendingFileRenameOperations";

// The folder, what it holds and the folders in it.
void RemoveTree(const std::string &tree) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((tree + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      std::string path = tree + "\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      } else if (name != "." && name != "..") {
        RemoveTree(path);
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(tree.c_str());
}

void RemoveFolder() {
  if (!folder.empty()) {
    RemoveTree(folder);
  }
}

// The pending renames as pairs of NUL-terminated names (source, target), as
// the Session Manager's value holds them.
std::vector<std::string> PendingNames() {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return names;
  }
  std::vector<char> data(65536);
  DWORD size = static_cast<DWORD>(data.size());
  DWORD type = 0;
  if (RegQueryValueExA(key, PENDING, NULL, &type,
                       reinterpret_cast<BYTE *>(data.data()),
                       &size) == ERROR_SUCCESS) {
    size_t at = 0;
    while (at < size) {
      std::string name(data.data() + at);
      names.push_back(name);
      at += name.size() + 1;
    }
  }
  RegCloseKey(key);
  // A list ends with an empty name, which pairs with nothing.
  if (names.size() % 2 == 1) {
    names.pop_back();
  }
  return names;
}

// Takes the renames of this check's folder out of the Session Manager's
// list again.
void RemoveOwnPending() {
  std::vector<std::string> names = PendingNames();
  std::string kept;
  bool changed = false;
  std::string own = "\\??\\" + folder;
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    if (names[i].compare(0, own.size(), own) == 0) {
      changed = true;
    } else {
      kept += names[i] + '\0' + names[i + 1] + '\0';
    }
  }
  if (!changed) {
    return;
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0, KEY_SET_VALUE,
                    &key) == ERROR_SUCCESS) {
    if (kept.empty()) {
      RegDeleteValueA(key, PENDING);
    } else {
      kept += '\0';
      RegSetValueExA(key, PENDING, 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE *>(kept.data()),
                     static_cast<DWORD>(kept.size()));
    }
    RegCloseKey(key);
  }
}

BOOL CALLBACK FindOwnBox(HWND window, LPARAM parameter) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (processId == GetCurrentProcessId() &&
      std::strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND *>(parameter) = window;
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI PressButton(LPVOID parameter) {
  int button = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  for (int tries = 0; tries < 1000; ++tries) {
    HWND box = NULL;
    EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&box));
    if (box != NULL) {
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
      return 0;
    }
    Sleep(10);
  }
  return 1;
}

void FinishAnswering() {
  if (answering != NULL) {
    WaitForSingleObject(answering, 15000);
    CloseHandle(answering);
    answering = NULL;
  }
}

}  // namespace

void Begin() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  char name[64];
  std::snprintf(name, sizeof name, "conformance-%lu-%d", GetCurrentProcessId(),
                ++checkNumber);
  folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), NULL);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ConformanceCheck\\Sub");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ConformanceCheck");
}

void End() {
  FinishAnswering();
  for (HANDLE lock : locks) {
    CloseHandle(lock);
  }
  locks.clear();
  RemoveOwnPending();
  RemoveFolder();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ConformanceCheck\\Sub");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ConformanceCheck");
}

std::string FolderAccessList(const std::string &path) {
  alignas(8) BYTE descriptor[4096];
  DWORD needed = 0;
  if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor,
                        sizeof descriptor, &needed)) {
    return "";
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = NULL;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) ||
      !present || list == NULL) {
    return "";
  }
  return std::string(reinterpret_cast<const char *>(list), list->AclSize);
}

// Wine takes the descriptor and keeps its own default list for the folder
// (the system and Wine's user), whatever it was given.
bool KeepsFolderSecurity() {
  return false;
}

HANDLE EndedProcess() {
  char own[MAX_PATH];
  GetModuleFileNameA(NULL, own, sizeof own);
  std::string commandLine = std::string("\"") + own + "\" exit-at-once";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(own, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL,
                      &startup, &process)) {
    return NULL;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, 30000);
  return process.hProcess;
}

std::vector<std::string> PendingDeletions() {
  std::vector<std::string> names = PendingNames();
  std::vector<std::string> deletions;
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    if (names[i + 1].empty()) {
      deletions.push_back(names[i].compare(0, 4, "\\??\\") == 0
                              ? names[i].substr(4)
                              : names[i]);
    }
  }
  return deletions;
}

HINSTANCE Module() {
  return GetModuleHandleA(NULL);
}

std::string Folder() {
  return folder;
}

void WriteFile(const std::string &path, const std::string &contents) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD written = 0;
  ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()),
              &written, NULL);
  CloseHandle(file);
}

bool FileExists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFile(const std::string &path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  std::string contents;
  char buffer[4096];
  DWORD read = 0;
  while (file != INVALID_HANDLE_VALUE &&
         ::ReadFile(file, buffer, sizeof buffer, &read, NULL) && read > 0) {
    contents.append(buffer, read);
  }
  CloseHandle(file);
  return contents;
}

void SetReadOnly(const std::string &path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

bool IsReadOnly(const std::string &path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void Lock(const std::string &path) {
  locks.push_back(CreateFileA(path.c_str(), GENERIC_READ, 0, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
}

bool ReadValue(const std::string &keyPath, const std::string &name, DWORD *type,
               std::string *bytes) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  BYTE data[1024];
  DWORD size = sizeof data;
  LONG status = RegQueryValueExA(key, name.c_str(), NULL, type, data, &size);
  RegCloseKey(key);
  bytes->assign(reinterpret_cast<char *>(data), size);
  return status == ERROR_SUCCESS;
}

void AnswerNextBox(int button) {
  FinishAnswering();
  answering = CreateThread(
      NULL, 0, PressButton,
      reinterpret_cast<LPVOID>(static_cast<intptr_t>(button)), 0, NULL);
}

// The wrapper that runs this program under Wine says whether Wine runs as
// root and, if so, names the immutable file it made.
std::string ReadOnlyFile() {
  const char *root = std::getenv("CONFORMANCE_WINE_AS_ROOT");
  if (root == NULL || std::strcmp(root, "1") != 0) {
    std::string path = Folder() + "\\old.scr";
    WriteFile(path, "old");
    SetReadOnly(path);
    return path;
  }
  const char *immutable = std::getenv("CONFORMANCE_READ_ONLY_FILE");
  return immutable == NULL ? "" : immutable;
}

}  // namespace fixture
