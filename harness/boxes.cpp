// The box-polling code of the end-to-end driver and the acceptance kit (see
// boxes.h): the process tree of a run, the boxes of its processes, and the
// messages that read and answer them.
#include "boxes.h"

#include <tlhelp32.h>

#include <cstring>

namespace {

// Toolhelp32, looked up by name: Windows 95 and 2000 and later have it, NT 4
// does not, and there a run follows the started program only.
typedef HANDLE(WINAPI *SnapshotCall)(DWORD flags, DWORD processId);
typedef BOOL(WINAPI *WalkCall)(HANDLE snapshot, PROCESSENTRY32 *entry);

struct Toolhelp {
  SnapshotCall snapshot;
  WalkCall first;
  WalkCall next;
};

bool FindToolhelp(Toolhelp &toolhelp) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  toolhelp.snapshot =
      reinterpret_cast<SnapshotCall>(reinterpret_cast<void (*)()>(
          GetProcAddress(kernel, "CreateToolhelp32Snapshot")));
  toolhelp.first = reinterpret_cast<WalkCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "Process32First")));
  toolhelp.next = reinterpret_cast<WalkCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "Process32Next")));
  return toolhelp.snapshot != nullptr && toolhelp.first != nullptr &&
         toolhelp.next != nullptr;
}

bool Holds(const DWORD *ids, int count, DWORD id) {
  for (int i = 0; i < count; ++i) {
    if (ids[i] == id) {
      return true;
    }
  }
  return false;
}

// Calls `visit(entry, context)` for each process the system lists; false
// when it lists none.
template <typename Visit>
bool EachProcess(Visit visit) {
  Toolhelp toolhelp;
  if (!FindToolhelp(toolhelp)) {
    return false;
  }
  HANDLE snapshot = toolhelp.snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return false;
  }
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = toolhelp.first(snapshot, &entry); more;
       more = toolhelp.next(snapshot, &entry)) {
    visit(entry);
  }
  CloseHandle(snapshot);
  return true;
}

// The path of a process's image: QueryFullProcessImageNameA where the
// system has it (Vista and later, and Wine; it also names a 64-bit process
// to this 32-bit one), else the first module of the process's Toolhelp32
// module list (Windows 95, 2000, XP), else `name`, the file name alone.
// Empty while the process is too young to have one: Wine lists a process
// it is still making with no name, and answers neither call for it yet.
void ImagePath(HANDLE process, DWORD id, const char *name, char *path,
               DWORD size) {
  typedef BOOL(WINAPI * QueryCall)(HANDLE process, DWORD flags, char *path,
                                   DWORD *size);
  typedef BOOL(WINAPI * ModuleCall)(HANDLE snapshot, MODULEENTRY32 *entry);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  QueryCall query = reinterpret_cast<QueryCall>(reinterpret_cast<void (*)()>(
      GetProcAddress(kernel, "QueryFullProcessImageNameA")));
  DWORD length = size;
  if (query != nullptr && query(process, 0, path, &length)) {
    return;
  }
  SnapshotCall snapshot =
      reinterpret_cast<SnapshotCall>(reinterpret_cast<void (*)()>(
          GetProcAddress(kernel, "CreateToolhelp32Snapshot")));
  ModuleCall first = reinterpret_cast<ModuleCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "Module32First")));
  if (snapshot != nullptr && first != nullptr) {
    HANDLE modules = snapshot(TH32CS_SNAPMODULE, id);
    if (modules != INVALID_HANDLE_VALUE) {
      MODULEENTRY32 module;
      module.dwSize = sizeof module;
      bool found = first(modules, &module) != FALSE;
      CloseHandle(modules);
      if (found) {
        lstrcpynA(path, module.szExePath, static_cast<int>(size));
        return;
      }
    }
  }
  lstrcpynA(path, name, static_cast<int>(size));
}

// Whether `image` lies directly in `folder` (no trailing backslash), in
// either case.
bool DirectlyIn(const char *image, const char *folder) {
  const char *slash = std::strrchr(image, '\\');
  size_t length = std::strlen(folder);
  if (slash == nullptr || length == 0 ||
      static_cast<size_t>(slash - image) != length) {
    return false;
  }
  char imageFolder[MAX_PATH];
  lstrcpynA(imageFolder, image, static_cast<int>(length + 1));
  return lstrcmpiA(imageFolder, folder) == 0;
}

// Whether `image` is one of the system's own programs: it lies in the
// system folder, or in the 32-bit system folder of a 64-bit Windows.
bool SystemImage(const char *image) {
  typedef UINT(WINAPI * FolderCall)(char *path, UINT size);
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, sizeof folder);
  if (length > 0 && length < sizeof folder && DirectlyIn(image, folder)) {
    return true;
  }
  FolderCall wow64 = reinterpret_cast<FolderCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(
          GetModuleHandleA("kernel32.dll"), "GetSystemWow64DirectoryA")));
  length = wow64 != nullptr ? wow64(folder, sizeof folder) : 0;
  return length > 0 && length < sizeof folder && DirectlyIn(image, folder);
}

// Whether `child` was created before `parent`: then the parent id it names
// belonged to another process, one that ended before `parent` took its id.
// False where the system keeps no creation times (the 95 family: looked up
// by name, as its KERNEL32 has no working GetProcessTimes).
bool CreatedBefore(HANDLE child, HANDLE parent) {
  typedef BOOL(WINAPI * TimesCall)(HANDLE process, FILETIME *created,
                                   FILETIME *ended, FILETIME *kernel,
                                   FILETIME *user);
  TimesCall times = reinterpret_cast<TimesCall>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessTimes")));
  FILETIME childCreated, parentCreated, unused[3];
  if (times == nullptr ||
      !times(child, &childCreated, &unused[0], &unused[1], &unused[2]) ||
      !times(parent, &parentCreated, &unused[0], &unused[1], &unused[2])) {
    return false;
  }
  return CompareFileTime(&childCreated, &parentCreated) < 0;
}

int IndexOf(const DWORD *ids, int count, DWORD id) {
  for (int i = 0; i < count; ++i) {
    if (ids[i] == id) {
      return i;
    }
  }
  return -1;
}

bool Refused(const ProcessTree &tree, DWORD id) {
  for (int i = 0; i < tree.refusedCount; ++i) {
    if (tree.refused[i].id == id) {
      return true;
    }
  }
  return false;
}

// What became of a child of the tree at one look.
enum Verdict { TAKEN, REFUSED, GONE, NOT_YET };

// Takes the child `entry` of the tree's process at `parentIndex` into the
// tree, or into its refused list when it is the system's; GONE when it has
// ended already, NOT_YET when its image is not known yet (decided at a
// later look).
Verdict Adopt(ProcessTree &tree, const PROCESSENTRY32 &entry,
              int parentIndex) {
  HANDLE handle =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE,
                  FALSE, entry.th32ProcessID);
  if (handle == nullptr) {
    return GONE;
  }
  TreeProcess seen;
  seen.id = entry.th32ProcessID;
  seen.parent = entry.th32ParentProcessID;
  ImagePath(handle, seen.id, entry.szExeFile, seen.image, sizeof seen.image);
  if (seen.image[0] == '\0') {
    CloseHandle(handle);
    return NOT_YET;
  }
  if (SystemImage(seen.image) ||
      CreatedBefore(handle, tree.handles[parentIndex])) {
    CloseHandle(handle);
    if (tree.refusedCount < TREE_MAX_PROCESSES) {
      tree.refused[tree.refusedCount++] = seen;
    }
    return REFUSED;
  }
  tree.handles[tree.count] = handle;
  tree.ids[tree.count] = seen.id;
  tree.processes[tree.count] = seen;
  ++tree.count;
  return TAKEN;
}

struct Search {
  const ProcessTree *tree;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM parameter) {
  Search *search = reinterpret_cast<Search *>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (!Holds(search->tree->ids, search->tree->count, processId)) {
    return TRUE;
  }
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool StartTree(ProcessTree &tree, char *commandLine, const char *folder,
               DWORD &error) {
  // The desktop first: under Wine the first process that needs a window
  // while no desktop process runs starts one and waits for it (up to 10 s
  // on a busy machine); made here, before the clock of the run starts, the
  // program finds it there, as it always is on Windows.
  GetDesktopWindow();
  tree.count = 0;
  tree.refusedCount = 0;
  tree.undecided = 0;
  tree.beforeCount = 0;
  tree.followsDescendants = EachProcess([&](const PROCESSENTRY32 &entry) {
    if (tree.beforeCount <
        static_cast<int>(sizeof tree.before / sizeof tree.before[0])) {
      tree.before[tree.beforeCount++] = entry.th32ProcessID;
    }
  });
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                      folder, &startup, &process)) {
    error = GetLastError();
    return false;
  }
  CloseHandle(process.hThread);
  tree.handles[0] = process.hProcess;
  tree.ids[0] = process.dwProcessId;
  tree.processes[0].id = process.dwProcessId;
  tree.processes[0].parent = GetCurrentProcessId();
  lstrcpynA(tree.processes[0].image, commandLine,
            sizeof tree.processes[0].image);
  tree.count = 1;
  return true;
}

// A process is the tree's when one of the tree started it, it was not there
// before the start, and it is not the system's (boxes.h): the ids of the
// tree stay taken while the tree holds them open, so a parent id of the
// tree names that very process, unless the child is older than it.
void FollowTree(ProcessTree &tree) {
  if (!tree.followsDescendants) {
    return;
  }
  bool grew = true;
  while (grew) {  // a grandchild may come before its parent in the list
    grew = false;
    tree.undecided = 0;
    EachProcess([&](const PROCESSENTRY32 &entry) {
      DWORD id = entry.th32ProcessID;
      int parent = IndexOf(tree.ids, tree.count, entry.th32ParentProcessID);
      if (tree.count == TREE_MAX_PROCESSES || parent < 0 ||
          Holds(tree.ids, tree.count, id) ||
          Holds(tree.before, tree.beforeCount, id) || Refused(tree, id)) {
        return;
      }
      Verdict verdict = Adopt(tree, entry, parent);
      grew = grew || verdict == TAKEN;
      tree.undecided += verdict == NOT_YET ? 1 : 0;
    });
  }
}

bool WaitForTree(ProcessTree &tree, DWORD milliseconds) {
  if (WaitForMultipleObjects(static_cast<DWORD>(tree.count), tree.handles, TRUE,
                             milliseconds) == WAIT_TIMEOUT) {
    return false;
  }
  int known = tree.count;
  FollowTree(tree);  // one started just before its parent ended
  return tree.count == known && tree.undecided == 0;
}

HWND FindTreeBox(const ProcessTree &tree) {
  Search search = {&tree, nullptr};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool EndTree(ProcessTree &tree) {
  for (int i = 0; i < tree.count; ++i) {
    TerminateProcess(tree.handles[i], 259);
  }
  return WaitForMultipleObjects(static_cast<DWORD>(tree.count), tree.handles,
                                TRUE, 5000) != WAIT_TIMEOUT;
}

DWORD TreeExitCode(const ProcessTree &tree) {
  DWORD code = 0;
  GetExitCodeProcess(tree.handles[0], &code);
  return code;
}

void CloseTree(ProcessTree &tree) {
  for (int i = 0; i < tree.count; ++i) {
    CloseHandle(tree.handles[i]);
  }
  tree.count = 0;
}

// SMTO_NORMAL: whatever is sent to the caller's thread meanwhile is
// answered. Not SMTO_ABORTIFHUNG, which refuses at once a box whose thread
// has not looked at its messages for 5 s, as a box just made after such a
// wait has not yet done.
bool AskWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
               DWORD_PTR &answer) {
  SetLastError(0);
  return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL,
                             BOX_MESSAGE_TIMEOUT_MS, &answer) != 0;
}

bool WindowText(HWND window, char *text, size_t size) {
  text[0] = '\0';
  DWORD_PTR copied = 0;
  bool answered =
      window != nullptr && AskWindow(window, WM_GETTEXT, size,
                                     reinterpret_cast<LPARAM>(text), copied);
  text[size - 1] = '\0';
  return answered;
}

bool BoxHasIcon(HWND box, bool &answered) {
  static const int ICON_CONTROLS[] = {0x14, 0x440};
  answered = true;
  bool icon = false;
  for (int id : ICON_CONTROLS) {
    HWND control = GetDlgItem(box, id);
    DWORD_PTR shown = 0;
    if (control == nullptr) {
      continue;
    }
    if (!AskWindow(control, STM_GETICON, 0, 0, shown)) {
      answered = false;
    }
    icon = icon || shown != 0;
  }
  return icon;
}

const BoxButton BOX_BUTTONS[] = {
    {IDOK, "ok"},       {IDCANCEL, "cancel"},     {IDABORT, "abort"},
    {IDRETRY, "retry"}, {IDIGNORE, "ignore"},     {IDYES, "yes"},
    {IDNO, "no"},       {IDTRYAGAIN, "tryagain"}, {IDCONTINUE, "continue"},
    {9, "help"}};
const int BOX_BUTTON_COUNT = sizeof BOX_BUTTONS / sizeof BOX_BUTTONS[0];

bool ButtonVisible(HWND box, int id) {
  HWND control = GetDlgItem(box, id);
  return control != nullptr && IsWindowVisible(control);
}

void PressButton(HWND box, int id) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}
