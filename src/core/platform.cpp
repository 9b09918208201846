// The start-up's check of the platform, which both programs make first, and
// the command tail that the start-up hands WinMain, with the one switch
// both programs read from it.
#include "core.h"

// Not a platform identifier: what the record holds if the version query
// fails, so that a failed query ends the run quietly instead of being taken
// for Win32s.
static const DWORD PLATFORM_UNKNOWN = 0xFFFFFFFF;

DWORD CheckPlatform(bool quiet) {
  // Of the record only the platform is read: the system's, or where the
  // query fails the one set here.
  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = sizeof version;
  version.dwPlatformId = PLATFORM_UNKNOWN;
  GetVersionExA(&version);
  switch (version.dwPlatformId) {
  case VER_PLATFORM_WIN32_WINDOWS:
  case VER_PLATFORM_WIN32_NT:
    return version.dwPlatformId;
  case VER_PLATFORM_WIN32s:
    if (!quiet) {
      MessageBoxA(NULL,
                  OwnText(TEXT_WIN32S,
                          "This program is not designed to be run under "
                          "WIN32s."),
                  OwnText(TEXT_ERROR, "Error"), MB_ICONERROR);
    }
    return 0;
  default:
    return 0;
  }
}

// Not inlined: both callers share its bytes.
__attribute__((noinline)) static const char *SkipBlanks(const char *c) {
  while (*c == ' ' || *c == '\t') {
    ++c;
  }
  return c;
}

LPSTR CommandTail(LPSTR commandLine) {
  char pathEnd = ' ';
  if (*commandLine == '"') {
    ++commandLine;
    pathEnd = '"';
  }
  while (*commandLine != '\0' && *commandLine != pathEnd) {
    ++commandLine;
  }
  if (*commandLine == '"') {
    ++commandLine;
  }
  return const_cast<LPSTR>(SkipBlanks(commandLine));
}

// The command tail asks for an unattended run with "/S" or "/s" alone,
// blanks after it allowed.
bool IsSilentRun(const char *commandTail) {
  if (commandTail[0] != '/' || (commandTail[1] | 0x20) != 's') {
    return false;
  }
  return *SkipBlanks(commandTail + 2) == '\0';
}
