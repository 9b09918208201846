// boxwatch: starts a program, watches for each message box it shows, answers
// it, and prints what it saw with the time since the start, one line each:
//
//   box MICROSECONDS CAPTION|TEXT|BUTTONS   (BUTTONS e.g. "yes,no" or "ok";
//                                            a line feed in TEXT shows as \n)
//   exit MICROSECONDS CODE
//   timeout MICROSECONDS                    (then the child is ended)
//
// Usage: boxwatch ANSWERS SECONDS COMMAND LINE...
//   ANSWERS  one letter per box in order: y (Yes), n (No), o (OK); a box
//            beyond them is answered with its first button
//   SECONDS  the time limit of the whole run
// The command line is passed to CreateProcess as it stands, in the current
// folder, so quoted, relative and bare-name command lines can be tried.
#include <stdio.h>
#include <string.h>
#include <windows.h>

namespace {

LARGE_INTEGER start, frequency;

unsigned long Microseconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<unsigned long>((now.QuadPart - start.QuadPart) * 1000000 /
                                    frequency.QuadPart);
}

struct Search {
  DWORD processId;
  HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  Search *search = reinterpret_cast<Search *>(param);
  DWORD processId = 0;
  char className[16];
  GetWindowThreadProcessId(window, &processId);
  if (processId == search->processId && IsWindowVisible(window) &&
      GetClassNameA(window, className, sizeof className) &&
      strcmp(className, "#32770") == 0) {
    search->box = window;
    return FALSE;
  }
  return TRUE;
}

// The box's text: its static control with a text (the icon has none).
BOOL CALLBACK FindText(HWND child, LPARAM param) {
  char className[16];
  char *text = reinterpret_cast<char *>(param);
  if (GetClassNameA(child, className, sizeof className) &&
      _stricmp(className, "Static") == 0 &&
      GetWindowTextA(child, text, 1024) > 0) {
    return FALSE;
  }
  text[0] = '\0';
  return TRUE;
}

// Prints the box and presses the button that the answer letter names.
void AnswerBox(HWND box, char answer) {
  static const struct {
    int id;
    const char *name;
    char letter;
  } buttons[] = {{IDOK, "ok", 'o'},
                 {IDCANCEL, "cancel", 'c'},
                 {IDYES, "yes", 'y'},
                 {IDNO, "no", 'n'}};
  unsigned long seen = Microseconds();
  char caption[1024], text[1024], names[64] = "";
  GetWindowTextA(box, caption, sizeof caption);
  text[0] = '\0';
  EnumChildWindows(box, FindText, reinterpret_cast<LPARAM>(text));
  int press = 0;
  for (const auto &button : buttons) {
    if (GetDlgItem(box, button.id) != NULL) {
      strcat(names, names[0] ? "," : "");
      strcat(names, button.name);
      if (press == 0 || button.letter == answer) {
        press = button.id;
      }
    }
  }
  printf("box %lu %s|", seen, caption);
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c == '\n') {
      fputs("\\n", stdout);
    } else {
      putchar(*c);
    }
  }
  printf("|%s\n", names);
  fflush(stdout);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, press)));
}

// The command line behind our own path and the first two arguments.
char *CommandTail(char *line, int skip) {
  for (int i = 0; i < skip; ++i) {
    bool quoted = false;
    while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
      quoted ^= *line == '"';
      ++line;
    }
    while (*line == ' ' || *line == '\t') {
      ++line;
    }
  }
  return line;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: boxwatch ANSWERS SECONDS COMMAND LINE...\n");
    return 2;
  }
  const char *answers = argv[1];
  unsigned long limit = strtoul(argv[2], NULL, 10) * 1000000;
  char *commandLine = CommandTail(GetCommandLineA(), 3);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL,
                      &startup, &process)) {
    fprintf(stderr, "boxwatch: cannot start %s (error %lu)\n", commandLine,
            GetLastError());
    return 2;
  }
  HWND answered = NULL;
  while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    if (Microseconds() > limit) {
      printf("timeout %lu\n", Microseconds());
      TerminateProcess(process.hProcess, 1);
      return 1;
    }
    if (answered != NULL && IsWindow(answered)) {
      continue;  // the answered box is still closing
    }
    Search search = {process.dwProcessId, NULL};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.box != NULL) {
      AnswerBox(search.box, *answers);
      if (*answers != '\0') {
        ++answers;
      }
      answered = search.box;
    }
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  printf("exit %lu %lu\n", Microseconds(), exitCode);
  return 0;
}
