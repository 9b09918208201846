// What the system tells a program of its language settings, one JSON line:
// the ANSI and OEM code pages, the user's interface language, the system's
// default language and the user's locale (its regional format). With the
// argument "child" it first starts itself again and waits for that copy,
// which prints its own line: a program started by another (setup.exe by
// the driver) must see the same.
#include <windows.h>

#include <cstdio>
#include <cstring>

// Prints the settings as this process sees them, tagged with `who`.
static void PrintSettings(const char *who) {
  std::printf("{\"who\": \"%s\", \"acp\": %u, \"oemcp\": %u, "
              "\"ui_language\": %u, \"system_language\": %u, "
              "\"user_locale\": %lu}\n",
              who, GetACP(), GetOEMCP(), GetUserDefaultUILanguage(),
              GetSystemDefaultLangID(),
              static_cast<unsigned long>(GetUserDefaultLCID()));
  std::fflush(stdout);
}

// Starts this program again with the argument "started" and waits for it;
// false when it could not be started.
static bool RunChild() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  char command[MAX_PATH + 16];
  std::snprintf(command, sizeof command, "\"%s\" started", self);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

int main(int argc, char **argv) {
  bool started = argc > 1 && std::strcmp(argv[1], "started") == 0;
  PrintSettings(started ? "started" : "probe");
  if (argc > 1 && std::strcmp(argv[1], "child") == 0 && !RunChild()) {
    std::printf("{\"who\": \"probe\", \"error\": %lu}\n",
                static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  return 0;
}
