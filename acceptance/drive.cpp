// Runs a program as a user would: starts it, finds each message box of its
// process or of any process it starts (harness/boxes.h), reads what the box
// shows and presses the answer, until all of them have ended or the time is
// up.
#include <cstring>

#include "boxes.h"
#include "kit.h"

namespace {

const DWORD POLL_MS = 20;

// Reads the box into `box`; returns the id of the button to press.
int ReadBox(HWND window, bool answerNo, Box &box) {
  WindowText(window, box.caption, sizeof box.caption);
  WindowText(GetDlgItem(window, BOX_TEXT_CONTROL), box.text, sizeof box.text);
  bool answered = false;
  box.icon = BoxHasIcon(window, answered);
  box.buttons[0] = '\0';
  int first = 0;
  bool yesNo = false;
  for (int i = 0; i < BOX_BUTTON_COUNT; ++i) {
    const BoxButton &button = BOX_BUTTONS[i];
    if (ButtonVisible(window, button.id)) {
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

bool Expired(DWORD deadline) {
  return static_cast<LONG>(GetTickCount() - deadline) >= 0;
}

// Answers the boxes of the tree until all of it has ended or the deadline
// passes.
void AnswerBoxes(ProcessTree &tree, bool answerNo, DWORD deadline,
                 ProgramRun &run) {
  HWND answered = nullptr;
  for (;;) {
    FollowTree(tree);
    if (WaitForTree(tree, POLL_MS)) {
      return;
    }
    if (Expired(deadline)) {
      run.hung = true;
      run.boxStuck = answered != nullptr && IsWindow(answered);
      EndTree(tree);
      return;
    }
    if (answered != nullptr && IsWindow(answered)) {
      continue;  // the box we answered is still closing
    }
    answered = nullptr;
    HWND found = FindTreeBox(tree);
    if (found == nullptr) {
      continue;
    }
    Box scratch;
    Box &box = run.boxCount < MAX_BOXES ? run.boxes[run.boxCount] : scratch;
    int button = ReadBox(found, answerNo && run.boxCount == 0, box);
    ++run.boxCount;
    PressButton(found, button);
    answered = found;
  }
}

}  // namespace

void RunProgram(const char *commandLine, const char *folder, bool answerNo,
                DWORD deadline, ProgramRun &run) {
  std::memset(&run, 0, sizeof run);
  char line[LINE_SIZE];
  Copy(line, sizeof line, commandLine);
  static ProcessTree tree;  // its list of earlier processes is large
  if (!StartTree(tree, line, folder, run.startError)) {
    return;
  }
  run.started = true;
  AnswerBoxes(tree, answerNo, deadline, run);
  run.exitCode = TreeExitCode(tree);
  CloseTree(tree);
}

// The harness looks Toolhelp32 up by name too: NT 4.0 lacks it.
bool CanFollowStartedProcesses() {
  return GetProcAddress(GetModuleHandleA("kernel32.dll"),
                        "CreateToolhelp32Snapshot") != nullptr;
}

void DescribeHang(const ProgramRun &run, char *out, size_t size) {
  if (run.boxCount == 0) {
    Copy(out, size, "hung before its first box");
    return;
  }
  int last = run.boxCount <= MAX_BOXES ? run.boxCount : MAX_BOXES;
  Format(out, size, "hung %s box %d (\"%s\")", run.boxStuck ? "at" : "after",
         run.boxCount, run.boxes[last - 1].caption);
}
