// Runs a program as a user would: starts it, finds each message box of its
// processes (a top-level dialog of class #32770), reads what the box shows
// and presses the answer, until the program ends or its time is up.
#include <cstdio>
#include <cstring>

#include "kit.h"
// After windows.h (through kit.h), which it needs.
#include <tlhelp32.h>

namespace {

const DWORD POLL_MS = 20;

// --- the started program's family of processes ------------------------------
// The program and every process it starts, and they in turn: the uninstaller
// hands its removal to a copy of itself, so the removal's boxes are shown by
// another process, and the run ends only when all have ended. Children are
// found by their parent's id in a Toolhelp snapshot. A process id is used
// again once its process has ended, so a process that was already running
// when the program started (a system process whose long-gone parent had
// the id the program now has) is never taken for a child: the family
// ignores every process of a snapshot taken just before the start. The
// Toolhelp calls are looked up by name: Windows 95 and 2000 and later have
// them, NT 4.0 does not, and there the family is the started process alone.

const int MAX_FAMILY = 16;
const int MAX_EARLIER = 2048;

struct Family {
  DWORD ids[MAX_FAMILY];
  HANDLE handles[MAX_FAMILY];
  int count;
  DWORD earlier[MAX_EARLIER];  // the processes running before the start
  int earlierCount;
};

typedef HANDLE(WINAPI *SnapshotCall)(DWORD flags, DWORD processId);
typedef BOOL(WINAPI *ProcessWalkCall)(HANDLE snapshot, PROCESSENTRY32 *entry);

struct Toolhelp {
  SnapshotCall snapshot;
  ProcessWalkCall first;
  ProcessWalkCall next;
};

FARPROC Kernel32Call(const char *name) {
  return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}

bool FindToolhelp(Toolhelp &calls) {
  calls.snapshot = reinterpret_cast<SnapshotCall>(reinterpret_cast<void *>(
      Kernel32Call("CreateToolhelp32Snapshot")));
  calls.first = reinterpret_cast<ProcessWalkCall>(
      reinterpret_cast<void *>(Kernel32Call("Process32First")));
  calls.next = reinterpret_cast<ProcessWalkCall>(
      reinterpret_cast<void *>(Kernel32Call("Process32Next")));
  return calls.snapshot != nullptr && calls.first != nullptr &&
         calls.next != nullptr;
}

bool InFamily(const Family &family, DWORD id) {
  for (int i = 0; i < family.count; ++i) {
    if (family.ids[i] == id) {
      return true;
    }
  }
  return false;
}

bool RanEarlier(const Family &family, DWORD id) {
  for (int i = 0; i < family.earlierCount; ++i) {
    if (family.earlier[i] == id) {
      return true;
    }
  }
  return false;
}

// Notes every process running now; none of them can be the program's.
void NoteEarlierProcesses(Family &family) {
  family.earlierCount = 0;
  Toolhelp calls;
  if (!FindToolhelp(calls)) {
    return;
  }
  HANDLE snapshot = calls.snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return;
  }
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = calls.first(snapshot, &entry);
       more && family.earlierCount < MAX_EARLIER;
       more = calls.next(snapshot, &entry)) {
    family.earlier[family.earlierCount++] = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
}

// Adds the processes whose parent is in the family, one snapshot at a time,
// until a snapshot adds none (a grandchild may come before its parent).
void GatherFamily(Family &family) {
  Toolhelp calls;
  if (!FindToolhelp(calls)) {
    return;
  }
  for (bool added = true; added && family.count < MAX_FAMILY;) {
    added = false;
    HANDLE snapshot = calls.snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
      return;
    }
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = calls.first(snapshot, &entry);
         more && family.count < MAX_FAMILY;
         more = calls.next(snapshot, &entry)) {
      if (InFamily(family, entry.th32ProcessID) ||
          RanEarlier(family, entry.th32ProcessID) ||
          !InFamily(family, entry.th32ParentProcessID)) {
        continue;
      }
      HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                                  entry.th32ProcessID);
      if (handle != nullptr) {
        family.ids[family.count] = entry.th32ProcessID;
        family.handles[family.count++] = handle;
        added = true;
      }
    }
    CloseHandle(snapshot);
  }
}

bool FamilyEnded(const Family &family) {
  for (int i = 0; i < family.count; ++i) {
    if (WaitForSingleObject(family.handles[i], 0) != WAIT_OBJECT_0) {
      return false;
    }
  }
  return true;
}

void EndFamily(const Family &family) {
  for (int i = 0; i < family.count; ++i) {
    TerminateProcess(family.handles[i], 259);
    WaitForSingleObject(family.handles[i], 5000);
  }
}

// Closes the handles the family opened; the started process's own handle
// (the first) belongs to RunProgram.
void CloseFamily(Family &family) {
  for (int i = 1; i < family.count; ++i) {
    CloseHandle(family.handles[i]);
  }
  family.count = 0;
}

// --- the boxes -----------------------------------------------------------------

struct Button {
  int id;
  const char *name;
};
const Button BUTTONS[] = {{IDOK, "ok"},         {IDCANCEL, "cancel"},
                          {IDABORT, "abort"},   {IDRETRY, "retry"},
                          {IDIGNORE, "ignore"}, {IDYES, "yes"},
                          {IDNO, "no"}};

// The icon of a message box is a static control: 0x14 in Windows' own box,
// 0x440 in Wine's, which keeps it even for a box without an icon (empty).
const int ICON_CONTROLS[] = {0x14, 0x440};
const int TEXT_CONTROL = 0xFFFF;

struct Search {
  const Family *family;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM parameter) {
  Search *search = reinterpret_cast<Search *>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if (InFamily(*search->family, processId) && Same(className, "#32770") &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

void WindowText(HWND window, char *out, size_t size) {
  out[0] = '\0';
  if (window != nullptr) {
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, size,
                        reinterpret_cast<LPARAM>(out), SMTO_BLOCK, 5000,
                        &copied);
  }
  out[size - 1] = '\0';
}

bool HasIcon(HWND box) {
  for (int id : ICON_CONTROLS) {
    HWND control = GetDlgItem(box, id);
    DWORD_PTR icon = 0;
    if (control != nullptr &&
        SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_BLOCK, 5000,
                            &icon) != 0 &&
        icon != 0) {
      return true;
    }
  }
  return false;
}

// Reads the box into `box`; returns the id of the button to press.
int ReadBox(HWND window, bool answerNo, Box &box) {
  WindowText(window, box.caption, sizeof box.caption);
  WindowText(GetDlgItem(window, TEXT_CONTROL), box.text, sizeof box.text);
  box.icon = HasIcon(window);
  box.buttons[0] = '\0';
  int first = 0;
  bool yesNo = false;
  for (const Button &button : BUTTONS) {
    HWND control = GetDlgItem(window, button.id);
    if (control != nullptr && IsWindowVisible(control)) {
      if (box.buttons[0] != '\0') {
        Append(box.buttons, sizeof box.buttons, ",");
      }
      Append(box.buttons, sizeof box.buttons, button.name);
      first = first != 0 ? first : button.id;
      yesNo = yesNo || button.id == IDYES;
    }
  }
  if (yesNo) {
    return answerNo ? IDNO : IDYES;
  }
  return GetDlgItem(window, IDOK) != nullptr ? IDOK : first;
}

void Press(HWND box, int button) {
  HWND control = GetDlgItem(box, button);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(control));
}

bool Expired(DWORD deadline) {
  return static_cast<LONG>(GetTickCount() - deadline) >= 0;
}

// Answers the boxes of the process and of the processes it starts until all
// have ended or the deadline passes.
void AnswerBoxes(const PROCESS_INFORMATION &process, Family &family,
                 bool answerNo, DWORD deadline, ProgramRun &run) {
  family.ids[0] = process.dwProcessId;
  family.handles[0] = process.hProcess;
  family.count = 1;
  HWND answered = nullptr;
  for (;;) {
    // Ended only when a look after all had ended added no process: one
    // that the last to end started just before it ended is seen this way.
    if (WaitForSingleObject(process.hProcess, POLL_MS) == WAIT_OBJECT_0 &&
        family.count > 1) {
      Sleep(POLL_MS);
    }
    bool ended = FamilyEnded(family);
    int known = family.count;
    GatherFamily(family);
    if (ended && family.count == known) {
      break;
    }
    if (Expired(deadline)) {
      run.hung = true;
      run.boxStuck = answered != nullptr && IsWindow(answered);
      EndFamily(family);
      break;
    }
    if (answered != nullptr && IsWindow(answered)) {
      continue;  // the box we answered is still closing
    }
    answered = nullptr;
    Search search = {&family, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      continue;
    }
    Box scratch;
    Box &box = run.boxCount < MAX_BOXES ? run.boxes[run.boxCount] : scratch;
    int button = ReadBox(search.found, answerNo && run.boxCount == 0, box);
    ++run.boxCount;
    Press(search.found, button);
    answered = search.found;
  }
  CloseFamily(family);
}

}  // namespace

void RunProgram(const char *commandLine, const char *folder, bool answerNo,
                DWORD deadline, ProgramRun &run) {
  std::memset(&run, 0, sizeof run);
  char line[LINE_SIZE];
  Copy(line, sizeof line, commandLine);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  static Family family;
  std::memset(&family, 0, sizeof family);
  NoteEarlierProcesses(family);
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr,
                      folder, &startup, &process)) {
    run.startError = GetLastError();
    return;
  }
  run.started = true;
  AnswerBoxes(process, family, answerNo, deadline, run);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

bool CanFollowStartedProcesses() {
  Toolhelp calls;
  return FindToolhelp(calls);
}

void DescribeHang(const ProgramRun &run, char *out, size_t size) {
  if (run.boxCount == 0) {
    Copy(out, size, "hung before its first box");
    return;
  }
  int last = run.boxCount <= MAX_BOXES ? run.boxCount : MAX_BOXES;
  Format(out, size, "hung %s box %d (\"%s\")",
         run.boxStuck ? "at" : "after", run.boxCount,
         run.boxes[last - 1].caption);
}
