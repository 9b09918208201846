// The install yardstick: the same two boxes as a setup run, with three plain
// CopyFileA calls between them and nothing else: no registry, no checks.
// Started in the folder of the files, with the saver's name as its command
// tail: copier.exe NAME
#include <windows.h>

static void CopyToWindows(const char *name, const char *suffix) {
  char source[MAX_PATH];
  char destination[MAX_PATH];
  lstrcpyA(source, name);
  lstrcatA(source, suffix);
  GetWindowsDirectoryA(destination, MAX_PATH);
  lstrcatA(destination, "\\");
  lstrcatA(destination, source);
  CopyFileA(source, destination, FALSE);
}

extern "C" __attribute__((force_align_arg_pointer)) void CopierStart() {
  const char *name = GetCommandLineA();
  bool quoted = false;
  while (*name != '\0' && (quoted || *name != ' ')) {
    quoted ^= *name == '"';
    ++name;
  }
  while (*name == ' ') {
    ++name;
  }
  char unquoted[MAX_PATH];  // a name with spaces comes in double quotes
  lstrcpynA(unquoted, *name == '"' ? name + 1 : name, MAX_PATH);
  int length = lstrlenA(unquoted);
  if (length > 0 && unquoted[length - 1] == '"') {
    unquoted[length - 1] = '\0';
  }
  name = unquoted;
  if (MessageBoxA(NULL, "Do you want to install?", "Setup", MB_YESNO) ==
      IDYES) {
    CopyToWindows(name, ".scr");
    CopyToWindows(name, ".dat");
    CopyToWindows(name, "uninstall.exe");
    MessageBoxA(NULL, "Copied.", "Setup", MB_ICONINFORMATION);
  }
  ExitProcess(0);
}
