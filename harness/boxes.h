// Finding and answering the message boxes of a program, as a user would:
// the box-polling code that the end-to-end driver (tests/e2e/driver.cpp)
// and the acceptance kit (acceptance/drive.cpp) both build from.
//
// A run follows the program it started and every process that program, or
// any of its descendants, starts (an uninstaller that copies itself into a
// temporary folder, starts the copy and ends, say): a box of any of them is
// found, and the run has ended only when all of them have.
//
// Not every process whose parent is one of the tree's was started at the
// program's request: the system starts some of its own programs on behalf
// of the process that needs them, and lists that process as the parent.
// Wine starts its desktop process (C:\windows\system32\explorer.exe
// /desktop) from the first process that needs a window while none runs, and
// waits up to 10 s for it; Windows 8 and later start conhost.exe for a
// console program; either crash handler is started from the crashing
// process. All of them live in the system folder, where the programs this
// harness drives start nothing: a process whose image is in the system
// folder (or, on 64-bit Windows, its 32-bit twin) is never the tree's, nor
// is any it starts. Neither is a process created before its parent (a parent
// id that names a process of the tree only since that id was reused).

// A box is a visible top-level dialog of class #32770. Every message to one
// waits at most BOX_MESSAGE_TIMEOUT_MS for its answer, and while it waits
// the caller still answers what is sent to its own thread: a box whose
// thread was held up for a while (Wine takes 10 s to start its desktop
// process afresh, and counts a thread that has not looked at its messages
// for 5 s as hung) is given its time, and never refused at once.
#pragma once

#include <windows.h>

#include <cstddef>

const int TREE_MAX_PROCESSES = 16;
const DWORD BOX_MESSAGE_TIMEOUT_MS = 5000;

// A process that the tree followed, or turned away as the system's.
struct TreeProcess {
  DWORD id;
  DWORD parent;
  char image[MAX_PATH];  // its image's path, or its file name when the
                         // system gives no path
};

// The started program and its descendants, each held open (so that no
// process id of the tree is reused while the run lasts).
struct ProcessTree {
  HANDLE handles[TREE_MAX_PROCESSES];
  DWORD ids[TREE_MAX_PROCESSES];
  int count;  // handles[0] is the started program
  // What is known of each process of the tree (processes[i] is ids[i]).
  TreeProcess processes[TREE_MAX_PROCESSES];
  // Children of the tree's processes that were the system's, not followed.
  TreeProcess refused[TREE_MAX_PROCESSES];
  int refusedCount;
  // Children of the tree seen at the last look whose image was not known
  // yet: the tree has not ended while there is one.
  int undecided;
  // Processes that were there before the start: never taken for ours.
  DWORD before[1024];
  int beforeCount;
  bool followsDescendants;  // false where the system has no Toolhelp32
};

// Starts `commandLine` (written to by CreateProcessA) in `folder` (nullptr:
// the caller's), once the desktop is there. False, with GetLastError's code in `error`, when it could
// not be started.
bool StartTree(ProcessTree &tree, char *commandLine, const char *folder,
               DWORD &error);
// Takes in every process started since by a process of the tree, but for
// the system's own (see above), which go to `refused`.
void FollowTree(ProcessTree &tree);
// Waits up to `milliseconds` for the tree; true once every process of it
// has ended, none has started another meanwhile, and no child is left
// undecided.
bool WaitForTree(ProcessTree &tree, DWORD milliseconds);
// A box of any process of the tree, or nullptr.
HWND FindTreeBox(const ProcessTree &tree);
// Ends every process of the tree (exit code 259); false if one of them is
// still there 5 s later.
bool EndTree(ProcessTree &tree);
// The exit code of the started program.
DWORD TreeExitCode(const ProcessTree &tree);
void CloseTree(ProcessTree &tree);

// Sends `message` to a window of the program, waiting at most
// BOX_MESSAGE_TIMEOUT_MS; false when it was not answered in that time.
bool AskWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
               DWORD_PTR &answer);
// The text of `window` (a box's caption, or its text control) into `text`;
// false when the window is missing or did not answer.
bool WindowText(HWND window, char *text, size_t size);
// The static control of a box that holds the box's text.
const int BOX_TEXT_CONTROL = 0xFFFF;
// Whether the box shows an icon: its icon control is 0x14 in Windows' own
// box and 0x440 in Wine's, which keeps the control (empty) for a box
// without one. False in `answered` when a control did not answer.
bool BoxHasIcon(HWND box, bool &answered);

// The buttons a box may show, by id and by the name the harnesses use.
struct BoxButton {
  int id;
  const char *name;
};
extern const BoxButton BOX_BUTTONS[];
extern const int BOX_BUTTON_COUNT;
bool ButtonVisible(HWND box, int id);
// Presses a button as a click would: the box closes in its own time.
void PressButton(HWND box, int id);
