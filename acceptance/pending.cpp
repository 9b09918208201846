// What a removal leaves behind by design: the uninstaller's copy runs from
// a folder of its own in the system's temporary folder, the Windows
// folder's Temp ("uninstall-" and a number), and leaves its file and that
// folder to the next restart, as
// entries the system carries out then: on the NT family the pairs of
// Session Manager's PendingFileRenameOperations, on the 95 family "NUL="
// lines in WININIT.INI's [rename] section (with short paths). The kit
// removes the folders that appeared during its run, and the entries that
// name them, keeping every other entry.
#include <cstdlib>
#include <cstring>

#include "kit.h"

namespace {

const char SESSION_MANAGER[] =
    "System\\CurrentControlSet\\Control\\Session Manager";
const char PENDING[] = "PendingFileRenameOperations";
const char NT_PREFIX[] = "\\??\\";

// A folder in its long and its short form; an entry names it in either.
struct Folder {
  char path[PATH_SIZE];
  char shortPath[PATH_SIZE];
};

const int MAX_NEW_FOLDERS = 16;

struct Folders {
  Folder folders[MAX_NEW_FOLDERS];
  int count;
  bool filesOnly;  // only a path directly in a folder names it
};

void AddFolder(Folders &list, const char *path) {
  if (list.count == MAX_NEW_FOLDERS) {
    return;
  }
  Folder &folder = list.folders[list.count++];
  Copy(folder.path, sizeof folder.path, path);
  DWORD length =
      GetShortPathNameA(path, folder.shortPath, sizeof folder.shortPath);
  if (length == 0 || length >= sizeof folder.shortPath) {
    Copy(folder.shortPath, sizeof folder.shortPath, path);
  }
}

// Whether the first `length` bytes of a and b are the same but for the
// case of ASCII letters (the system's paths compare so; the kit's names
// are ASCII).
bool SameStart(const char *a, const char *b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y || x == '\0') {
      return x == y;
    }
  }
  return true;
}

// Whether `path` is `folder` or lies beneath it, letter case aside; with
// `directly`, whether it is a name directly in it.
bool Beneath(const char *path, const char *folder, bool directly) {
  size_t length = std::strlen(folder);
  while (length > 0 && folder[length - 1] == '\\') {
    --length;
  }
  if (length == 0 || std::strlen(path) < length ||
      !SameStart(path, folder, length)) {
    return false;
  }
  if (directly) {
    return path[length] == '\\' && path[length + 1] != '\0' &&
           std::strchr(path + length + 1, '\\') == nullptr;
  }
  return path[length] == '\0' || path[length] == '\\';
}

bool NamesOneOf(const char *path, const Folders &list) {
  if (std::strncmp(path, NT_PREFIX, sizeof NT_PREFIX - 1) == 0) {
    path += sizeof NT_PREFIX - 1;
  }
  for (int i = 0; i < list.count; ++i) {
    if (Beneath(path, list.folders[i].path, list.filesOnly) ||
        Beneath(path, list.folders[i].shortPath, list.filesOnly)) {
      return true;
    }
  }
  return false;
}

bool IsRemovalFolder(const WIN32_FIND_DATAA &found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         SameStart(found.cFileName, "uninstall-", 10);
}

bool WasThere(const SavedRestartState &state, const char *name) {
  for (int i = 0; i < state.folderCount; ++i) {
    if (lstrcmpiA(state.folders[i], name) == 0) {
      return true;
    }
  }
  return false;
}

// The removal folders in the system's temporary folder now that were not
// when the state was saved.
void FindNewFolders(const SavedRestartState &state, Folders &list) {
  list.count = 0;
  char pattern[PATH_SIZE];
  Format(pattern, sizeof pattern, "%suninstall-*", state.tempFolder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    if (IsRemovalFolder(found) && !WasThere(state, found.cFileName)) {
      char path[PATH_SIZE];
      Format(path, sizeof path, "%s%s", state.tempFolder, found.cFileName);
      AddFolder(list, path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// --- the NT family's pending operations ---------------------------------------

// The value's bytes (malloc'd, NUL-padded) or nullptr when it is not there.
char *ReadPending(HKEY key, DWORD &type, DWORD &size) {
  size = 0;
  if (RegQueryValueExA(key, PENDING, nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  char *data = static_cast<char *>(std::calloc(size + 2, 1));
  if (data != nullptr &&
      RegQueryValueExA(key, PENDING, nullptr, &type,
                       reinterpret_cast<BYTE *>(data),
                       &size) != ERROR_SUCCESS) {
    std::free(data);
    data = nullptr;
  }
  return data;
}

// Drops the pairs (source, target) whose source lies in one of the
// folders; true when the value holds none of them afterwards. An emptied
// value that was not there before goes.
bool DropPendingPairs(const Folders &list, bool existedBefore) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return true;  // no Session Manager (the 95 family): nothing pending here
  }
  DWORD type = 0, size = 0;
  char *data = ReadPending(key, type, size);
  if (data == nullptr) {
    RegCloseKey(key);
    return true;
  }
  char *kept = static_cast<char *>(std::calloc(size + 2, 1));
  size_t used = 0;
  bool dropped = false;
  for (const char *source = data; kept != nullptr && *source != '\0' &&
                                  source < data + size;) {
    const char *target = source + std::strlen(source) + 1;
    const char *next = target + std::strlen(target) + 1;
    if (NamesOneOf(source, list)) {
      dropped = true;
    } else {
      std::memcpy(kept + used, source, static_cast<size_t>(next - source));
      used += static_cast<size_t>(next - source);
    }
    source = next;
  }
  bool ok = kept != nullptr;
  if (ok && dropped) {
    ok = used == 0 && !existedBefore
             ? RegDeleteValueA(key, PENDING) == ERROR_SUCCESS
             : RegSetValueExA(key, PENDING, 0, type,
                              reinterpret_cast<BYTE *>(kept),
                              static_cast<DWORD>(used + 1)) == ERROR_SUCCESS;
  }
  std::free(kept);
  std::free(data);
  RegCloseKey(key);
  return ok;
}

// --- the 95 family's WININIT.INI --------------------------------------------------

void WininitPath(const Kit &kit, char *path, size_t size) {
  Format(path, size, "%s\\wininit.ini", kit.windowsFolder);
}

// Whether a line (without its line end) is "NUL=" with a path in a folder.
bool LineNamesOneOf(const char *line, size_t length, const Folders &list) {
  char text[PATH_SIZE];
  if (length < 4 || length >= sizeof text || !SameStart(line, "NUL=", 4)) {
    return false;
  }
  std::memcpy(text, line + 4, length - 4);
  text[length - 4] = '\0';
  return NamesOneOf(text, list);
}

// Whether nothing but a [rename] heading and blank lines is left.
bool OnlyEmptySection(const char *text, size_t size) {
  static const char HEADING[] = "[rename]";
  const size_t HEADING_LENGTH = sizeof HEADING - 1;
  for (size_t i = 0; i < size;) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == ' ') {
      ++i;
    } else if (size - i >= HEADING_LENGTH &&
               SameStart(text + i, HEADING, HEADING_LENGTH)) {
      i += HEADING_LENGTH;
    } else {
      return false;
    }
  }
  return true;
}

// Drops the lines that name one of the folders, each with its line end;
// a file that was not there before and holds nothing else then goes.
bool DropWininitLines(const Kit &kit, const Folders &list,
                      bool existedBefore) {
  char path[PATH_SIZE];
  WininitPath(kit, path, sizeof path);
  DWORD size = 0;
  unsigned char *data = ReadWholeFile(path, size);
  if (data == nullptr) {
    return !FileExists(path);
  }
  const char *text = reinterpret_cast<const char *>(data);
  char *kept = static_cast<char *>(std::malloc(size + 1));
  size_t used = 0;
  bool dropped = false;
  for (size_t start = 0; kept != nullptr && start < size;) {
    size_t end = start;
    while (end < size && text[end] != '\r' && text[end] != '\n') {
      ++end;
    }
    size_t next = end;
    while (next < size && (text[next] == '\r' || text[next] == '\n') &&
           next - end < 2) {
      ++next;
    }
    if (LineNamesOneOf(text + start, end - start, list)) {
      dropped = true;
    } else {
      std::memcpy(kept + used, text + start, next - start);
      used += next - start;
    }
    start = next;
  }
  bool ok = kept != nullptr;
  if (ok && dropped) {
    ok = !existedBefore && OnlyEmptySection(kept, used)
             ? RemoveFile(path)
             : WriteWholeFile(path, reinterpret_cast<unsigned char *>(kept),
                              static_cast<DWORD>(used));
  }
  std::free(kept);
  std::free(data);
  return ok;
}

}  // namespace

bool SaveRestartState(const Kit &kit, SavedRestartState &state,
                      char *problem, size_t size) {
  std::memset(&state, 0, sizeof state);
  // Where the uninstaller makes it: the Windows folder as the system gives
  // it, and "\\Temp\\".
  Format(state.tempFolder, sizeof state.tempFolder, "%s\\Temp\\",
         kit.windowsFolder);
  char pattern[PATH_SIZE];
  Format(pattern, sizeof pattern, "%suninstall-*", state.tempFolder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!IsRemovalFolder(found)) {
        continue;
      }
      if (state.folderCount == MAX_REMOVAL_FOLDERS) {
        FindClose(search);
        Format(problem, size,
               "%s holds more than %d earlier removal folders (uninstall-*)",
               state.tempFolder, MAX_REMOVAL_FOLDERS);
        return false;
      }
      Copy(state.folders[state.folderCount],
           sizeof state.folders[state.folderCount], found.cFileName);
      ++state.folderCount;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0, KEY_QUERY_VALUE,
                    &key) == ERROR_SUCCESS) {
    DWORD type = 0, valueSize = 0;
    state.pendingExisted =
        RegQueryValueExA(key, PENDING, nullptr, &type, nullptr,
                         &valueSize) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  char wininit[PATH_SIZE];
  WininitPath(kit, wininit, sizeof wininit);
  state.wininitExisted = FileExists(wininit);
  return true;
}

bool RestoreRestartState(const Kit &kit, const SavedRestartState &state,
                         char *problems, size_t size) {
  Folders found;
  FindNewFolders(state, found);
  // Only the entries of folders that are gone: a folder that stays keeps
  // its entries, so that the next restart still removes it.
  Folders removed = {};
  bool ok = true;
  for (int i = 0; i < found.count; ++i) {
    if (RemoveTree(found.folders[i].path)) {
      removed.folders[removed.count++] = found.folders[i];
      continue;
    }
    char problem[LINE_SIZE];
    Format(problem, sizeof problem,
           "the removal folder %s could not be removed (it is left to the "
           "next restart)",
           found.folders[i].path);
    Append(problems, size, problems[0] != '\0' ? "; " : "");
    Append(problems, size, problem);
    ok = false;
  }
  if (!DropPendingPairs(removed, state.pendingExisted)) {
    Append(problems, size, problems[0] != '\0' ? "; " : "");
    Format(problems + std::strlen(problems), size - std::strlen(problems),
           "the entries for the removal folders could not be taken out of "
           "HKEY_LOCAL_MACHINE\\%s\\%s",
           SESSION_MANAGER, PENDING);
    ok = false;
  }
  if (!DropWininitLines(kit, removed, state.wininitExisted)) {
    char wininit[PATH_SIZE];
    WininitPath(kit, wininit, sizeof wininit);
    Append(problems, size, problems[0] != '\0' ? "; " : "");
    Format(problems + std::strlen(problems), size - std::strlen(problems),
           "the lines for the removal folders could not be taken out of %s",
           wininit);
    ok = false;
  }
  return ok;
}

bool DeletionPendingIn(const Kit &kit, const char *folder, char *found,
                       size_t size) {
  Folders list = {};
  AddFolder(list, folder);
  list.filesOnly = true;
  found[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0, KEY_QUERY_VALUE,
                    &key) == ERROR_SUCCESS) {
    DWORD type = 0, valueSize = 0;
    char *data = ReadPending(key, type, valueSize);
    // Every text of the value: a deletion's target is empty, so an empty
    // text does not end it.
    for (const char *entry = data; data != nullptr && entry < data + valueSize;
         entry += std::strlen(entry) + 1) {
      if (found[0] == '\0' && NamesOneOf(entry, list)) {
        Copy(found, size, entry);
      }
    }
    std::free(data);
    RegCloseKey(key);
  }
  char wininit[PATH_SIZE];
  WininitPath(kit, wininit, sizeof wininit);
  DWORD length = 0;
  unsigned char *text = ReadWholeFile(wininit, length);
  for (DWORD start = 0; text != nullptr && start < length && !found[0];) {
    DWORD end = start;
    while (end < length && text[end] != '\r' && text[end] != '\n') {
      ++end;
    }
    const char *line = reinterpret_cast<const char *>(text) + start;
    if (LineNamesOneOf(line, end - start, list)) {
      char shown[PATH_SIZE];
      std::memcpy(shown, line, end - start);  // fits: LineNamesOneOf
      shown[end - start] = '\0';
      Format(found, size, "WININIT.INI: %s", shown);
    }
    start = end + 1;
  }
  std::free(text);
  return found[0] != '\0';
}
