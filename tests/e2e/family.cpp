// A program for the end-to-end driver's own cases, which setup.exe cannot
// show: a program whose box comes from a process it started, and a box that
// appears after its thread has not looked at its messages for seconds.
//
//   family parent CODE   starts "family child" and ends at once with CODE,
//                        as an uninstaller that hands over to its copy does
//   family parent-and-system CODE
//                        as parent, and also starts the copy of itself in
//                        the system folder (SYSTEMDIR\\family.exe, laid
//                        there by the case) as "linger": a process that the
//                        system would start for its own purposes, as Wine
//                        starts its desktop process from the first process
//                        that needs a window
//   family linger PID    waits for process PID to end (at most 60 s), then
//                        3 s more, and ends with 0: it outlives the run
//   family child         shows the box "Shown by the child" (caption
//                        "Family", OK) and ends with 0
//   family late          waits 6 s without looking at its messages, then
//                        shows a box (caption "Late", text "Shown after a
//                        wait", OK) that is visible for half a second before
//                        its thread answers any message
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// Starts `program` (quoted) with `arguments`; its process id, or 0.
DWORD Start(const char *program, const char *arguments) {
  char commandLine[2 * MAX_PATH] = "\"";
  std::strcat(commandLine, program);
  std::strcat(commandLine, "\" ");
  std::strcat(commandLine, arguments);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return process.dwProcessId;
}

// Starts "child" (and, with `system`, the system folder's copy as
// "linger" for that child); ends with `code`, or 100 when a start failed.
int StartChild(int code, bool system) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  DWORD child = Start(path, "child");
  if (child == 0) {
    return 100;
  }
  if (system) {
    char copy[MAX_PATH];
    UINT length = GetSystemDirectoryA(copy, MAX_PATH - 16);
    char arguments[32];
    wsprintfA(arguments, "linger %lu", child);
    if (length == 0 || length >= MAX_PATH - 16 ||
        Start(std::strcat(copy, "\\family.exe"), arguments) == 0) {
      return 100;
    }
  }
  return code;
}

// Waits for process `id` (at most 60 s), then 3 s more.
int Linger(DWORD id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process != nullptr) {
    WaitForSingleObject(process, 60000);
    CloseHandle(process);
  }
  Sleep(3000);
  return 0;
}

INT_PTR CALLBACK LateBox(HWND box, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Shown, but its thread still busy: the state a driver that looks
    // every millisecond finds a box in.
    ShowWindow(box, SW_SHOW);
    Sleep(500);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(box, IDOK);
    return TRUE;
  }
  return FALSE;
}

// Appends `text` to a dialog template as the UTF-16 string it holds.
WORD *PutText(WORD *at, const char *text) {
  do {
    *at++ = static_cast<WORD>(static_cast<unsigned char>(*text));
  } while (*text++ != '\0');
  return at;
}

// A control of the template: DWORD-aligned, with a predefined class atom.
WORD *PutControl(WORD *at, DWORD style, short x, short y, short cx, short cy,
                 WORD id, WORD classAtom, const char *text) {
  if ((reinterpret_cast<ULONG_PTR>(at) & 2) != 0) {
    *at++ = 0;
  }
  DLGITEMTEMPLATE *item = reinterpret_cast<DLGITEMTEMPLATE *>(at);
  item->style = style | WS_CHILD | WS_VISIBLE;
  item->dwExtendedStyle = 0;
  item->x = x;
  item->y = y;
  item->cx = cx;
  item->cy = cy;
  item->id = id;
  at = reinterpret_cast<WORD *>(item + 1);
  *at++ = 0xFFFF;
  *at++ = classAtom;
  at = PutText(at, text);
  *at++ = 0;  // no creation data
  return at;
}

int ShowLateBox() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists
  Sleep(6000);
  alignas(4) static WORD storage[512];
  DLGTEMPLATE *dialog = reinterpret_cast<DLGTEMPLATE *>(storage);
  dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialog->dwExtendedStyle = 0;
  dialog->cdit = 2;
  dialog->x = 10;
  dialog->y = 10;
  dialog->cx = 160;
  dialog->cy = 60;
  WORD *at = reinterpret_cast<WORD *>(dialog + 1);
  *at++ = 0;  // no menu
  *at++ = 0;  // the dialog class, #32770
  at = PutText(at, "Late");
  at = PutControl(at, SS_LEFT, 10, 10, 140, 12, 0xFFFF, 0x0082,
                  "Shown after a wait");
  PutControl(at, BS_DEFPUSHBUTTON | WS_TABSTOP, 55, 35, 50, 14, IDOK, 0x0080,
             "OK");
  DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog, nullptr, LateBox,
                          0);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = __argc;
  char **argv = __argv;
  if (argc == 3 && std::strcmp(argv[1], "parent") == 0) {
    return StartChild(std::atoi(argv[2]), false);
  }
  if (argc == 3 && std::strcmp(argv[1], "parent-and-system") == 0) {
    return StartChild(std::atoi(argv[2]), true);
  }
  if (argc == 3 && std::strcmp(argv[1], "linger") == 0) {
    return Linger(std::strtoul(argv[2], nullptr, 10));
  }
  if (argc == 2 && std::strcmp(argv[1], "child") == 0) {
    MessageBoxA(nullptr, "Shown by the child", "Family", MB_OK);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "late") == 0) {
    return ShowLateBox();
  }
  return 64;
}
