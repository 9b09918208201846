// The kit's program: checks that it can run (its files, administrator
// rights, a temporary folder), saves what setup.exe will touch, runs every
// scenario, puts the machine back, and reports one line a scenario on the
// screen and in a text file.
//
//   acceptance.exe [/quiet] [/timeout:SECONDS]
//
// /quiet shows nothing: only the result file and the exit code. /timeout
// sets the time each run of a program may take (120 s by default).
// Exit code: 0 when no scenario failed and everything was put back; 1 when
// a scenario failed; 2 when something could not be put back; 3 when the kit
// could not start and changed nothing.
#include <cstdlib>
#include <cstring>

#include "kit.h"
#include "saver_name.h"  // SAVER_NAME_UTF8: the saver of this build

namespace {

const int EXIT_FAILED = 1, EXIT_NOT_RESTORED = 2, EXIT_BAD_START = 3;
const size_t REPORT_SIZE = 32768;

struct Options {
  bool quiet;
  DWORD timeoutSeconds;
};

// The arguments after the program's own path (quoted, or up to a space).
const char *Arguments() {
  const char *line = GetCommandLineA();
  if (*line == '"') {
    const char *end = std::strchr(line + 1, '"');
    return end != nullptr ? end + 1 : "";
  }
  const char *space = std::strchr(line, ' ');
  return space != nullptr ? space : "";
}

Options ReadOptions() {
  Options options = {false, 120};
  const char *arguments = Arguments();
  options.quiet = std::strstr(arguments, "/quiet") != nullptr;
  const char *timeout = std::strstr(arguments, "/timeout:");
  if (timeout != nullptr && std::atoi(timeout + 9) > 0) {
    options.timeoutSeconds = static_cast<DWORD>(std::atoi(timeout + 9));
  }
  return options;
}

// The UTF-16 form of the UTF-8 text `from` (well-formed, as the configure
// checked the name) into `to` of `count` units, cut there; the kit's own
// decoder, since the 95 family's conversion knows no UTF-8.
void Utf16FromUtf8(const char *from, WCHAR *to, size_t count) {
  size_t used = 0;
  const unsigned char *at = reinterpret_cast<const unsigned char *>(from);
  while (*at != 0 && used + 2 < count) {
    unsigned long code = *at;
    int follow = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
    code &= follow == 0 ? 0x7F : 0x3F >> follow;
    ++at;
    for (int i = 0; i < follow && (*at & 0xC0) == 0x80; ++i, ++at) {
      code = (code << 6) | (*at & 0x3F);
    }
    if (code >= 0x10000) {
      to[used++] = static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
      to[used++] = static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      to[used++] = static_cast<WCHAR>(code);
    }
  }
  to[used] = 0;
}

// The saver's name in UTF-16, and in the system's ANSI code page where
// that page holds it: converted there and back, it must be the same text
// (a character the page lacks comes back as its default character).
void FindName(Kit &kit) {
  Copy(kit.saverName, sizeof kit.saverName, SAVER_NAME_UTF8);
  Utf16FromUtf8(SAVER_NAME_UTF8, kit.saverNameWide,
                sizeof kit.saverNameWide / sizeof kit.saverNameWide[0]);
  kit.codePage = GetACP();
  kit.nameBeyondAscii = false;
  for (const char *at = SAVER_NAME_UTF8; *at != '\0'; ++at) {
    kit.nameBeyondAscii |= static_cast<unsigned char>(*at) >= 0x80;
  }
  kit.nameInCodePage = true;
  if (!kit.nameBeyondAscii) {
    return;
  }
  char ansi[256];
  WCHAR back[128];
  BOOL defaulted = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, 0, kit.saverNameWide, -1, ansi,
                                  sizeof ansi, nullptr, &defaulted);
  int units = bytes > 0 ? MultiByteToWideChar(CP_ACP, 0, ansi, -1, back,
                                              sizeof back / sizeof back[0])
                        : 0;
  bool same = units > 0 && !defaulted;
  for (int i = 0; same && i < units; ++i) {
    same = back[i] == kit.saverNameWide[i];
  }
  kit.nameInCodePage = same;
  if (same) {
    Copy(kit.saverName, sizeof kit.saverName, ansi);
  }
}

// The folders and names of the run.
void FindKit(const Options &options, Kit &kit) {
  std::memset(&kit, 0, sizeof kit);
  FindName(kit);
  GetModuleFileNameA(nullptr, kit.kitFolder, MAX_PATH);
  char *slash = std::strrchr(kit.kitFolder, '\\');
  if (slash != nullptr) {
    slash[1] = '\0';
  }
  Format(kit.releaseFolder, sizeof kit.releaseFolder, "%srelease\\",
         kit.kitFolder);
  Format(kit.toolsFolder, sizeof kit.toolsFolder, "%skit\\", kit.kitFolder);
  GetWindowsDirectoryA(kit.windowsFolder, MAX_PATH);
  char temp[PATH_SIZE] = "";
  GetTempPathA(MAX_PATH, temp);
  Format(kit.scratchRoot, sizeof kit.scratchRoot, "%s%s%s-acceptance\\", temp,
         temp[0] && temp[std::strlen(temp) - 1] != '\\' ? "\\" : "",
         kit.saverName);
  Format(kit.uninstallKey, sizeof kit.uninstallKey,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s",
         kit.saverName);
  kit.scenarioSeconds = options.timeoutSeconds;
}

// --- the system, as it reports itself -----------------------------------------

void DescribeSystem(char *report, size_t size) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  const char *family = version.dwPlatformId == VER_PLATFORM_WIN32_NT
                           ? "NT family"
                       : version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS
                           ? "Windows 95 family"
                           : "unknown";
  char line[LINE_SIZE];
  Format(line, sizeof line,
         "System: Windows %lu.%lu build %lu, platform %lu (%s), \"%s\"\r\n",
         version.dwMajorVersion, version.dwMinorVersion,
         version.dwBuildNumber & 0xFFFF, version.dwPlatformId, family,
         version.szCSDVersion);
  Append(report, size, line);
  typedef BOOL(WINAPI * IsWow64ProcessCall)(HANDLE, PBOOL);
  IsWow64ProcessCall isWow64 = reinterpret_cast<IsWow64ProcessCall>(
      reinterpret_cast<void *>(GetProcAddress(
          GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (isWow64 != nullptr) {
    isWow64(GetCurrentProcess(), &wow64);
  }
  HDC screen = GetDC(nullptr);
  Format(line, sizeof line, "Windows: %s; DPI: %d\r\n",
         wow64 ? "64-bit (the kit and setup.exe run as 32-bit programs)"
               : "32-bit",
         GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  Append(report, size, line);
}

// --- bad starts ---------------------------------------------------------------

// The kit's files: the release folder as the package makes it, the canary
// and the control.
bool FindMissing(const Kit &kit, char *missing, size_t size) {
  missing[0] = '\0';
  char paths[6][PATH_SIZE];
  Format(paths[0], PATH_SIZE, "%ssetup.exe", kit.releaseFolder);
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    Format(paths[1 + i], PATH_SIZE, "%s%s%s", kit.releaseFolder,
           kit.saverName, PAYLOAD_SUFFIXES[i]);
  }
  Format(paths[4], PATH_SIZE, "%scanary.dll", kit.toolsFolder);
  Format(paths[5], PATH_SIZE, "%sonebox.exe", kit.toolsFolder);
  for (const char *path : paths) {
    if (!FileExists(path)) {
      Append(missing, size, missing[0] ? ", " : "");
      Append(missing, size, path);
    }
  }
  return missing[0] != '\0';
}

// On the NT family: whether the process's token holds the Administrators
// group enabled (a filtered token of an unelevated administrator holds it
// for denying only). The calls are looked up, as the Windows 95 family has
// no such rights to check.
bool IsAdministrator() {
  typedef BOOL(WINAPI * OpenToken)(HANDLE, DWORD, PHANDLE);
  typedef BOOL(WINAPI * TokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS,
                                          LPVOID, DWORD, PDWORD);
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  OpenToken open = reinterpret_cast<OpenToken>(reinterpret_cast<void *>(
      GetProcAddress(advapi, "OpenProcessToken")));
  TokenInformation information =
      reinterpret_cast<TokenInformation>(reinterpret_cast<void *>(
          GetProcAddress(advapi, "GetTokenInformation")));
  HANDLE token;
  if (open == nullptr || information == nullptr ||
      !open(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  static DWORD buffer[4096];
  DWORD length = 0;
  bool admin = false;
  if (information(token, TokenGroups, buffer, sizeof buffer, &length)) {
    // S-1-5-32-544: BUILTIN\Administrators.
    static const BYTE ADMINISTRATORS[] = {1, 2, 0, 0, 0, 0, 0, 5,
                                          32, 0, 0, 0, 32, 2, 0, 0};
    const TOKEN_GROUPS *groups = reinterpret_cast<TOKEN_GROUPS *>(buffer);
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      const SID_AND_ATTRIBUTES &group = groups->Groups[i];
      admin = admin ||
              (std::memcmp(group.Sid, ADMINISTRATORS, sizeof ADMINISTRATORS) ==
                   0 &&
               (group.Attributes & SE_GROUP_ENABLED) != 0 &&
               (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0);
    }
  }
  CloseHandle(token);
  return admin;
}

bool NtFamily() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The result file beside the kit, or where that folder is read-only, in the
// temporary folder; "" when neither can be written.
void ChooseResultFile(const Kit &kit, char *path, size_t size) {
  char temp[PATH_SIZE] = "";
  GetTempPathA(MAX_PATH, temp);
  const char *folders[] = {kit.kitFolder, temp};
  // A name that the system's code page cannot hold cannot name a file
  // through the ANSI calls: the file is then acceptance-result.txt.
  const char *name = kit.nameInCodePage ? kit.saverName : "";
  for (const char *folder : folders) {
    Format(path, size, "%s%s%s%sacceptance-result.txt", folder,
           folder[0] && folder[std::strlen(folder) - 1] != '\\' ? "\\" : "",
           name, name[0] != '\0' ? "-" : "");
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (folder[0] != '\0' && file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return;
    }
  }
  path[0] = '\0';
}

// The reason the kit cannot run here, or "" when it can.
void CheckStart(const Kit &kit, bool rightsMissing, char *reason,
                size_t size) {
  char missing[LINE_SIZE];
  reason[0] = '\0';
  if (!kit.nameInCodePage) {
    Format(reason, size,
           "The saver's name holds characters that this system's code page "
           "(%u) cannot hold: the kit names the saver's files and key "
           "through the ANSI calls, so it cannot check them here. Run it on "
           "a system whose code page holds the name.",
           kit.codePage);
  } else if (FindMissing(kit, missing, sizeof missing)) {
    Format(reason, size,
           "The kit is incomplete: %s is missing. Unpack the whole zip and "
           "start acceptance.exe from the unpacked folder.",
           missing);
  } else if (rightsMissing) {
    Copy(reason, size,
         "The kit needs administrator rights: it installs into the Windows "
         "folder and the registry. Start it again as an administrator "
         "(right-click, Run as administrator).");
  } else if (!CreateDirectoryA(kit.scratchRoot, nullptr) &&
             GetLastError() != ERROR_ALREADY_EXISTS) {
    Format(reason, size,
           "There is no usable temporary folder: %s cannot be made. Set TEMP "
           "to a writable folder, or copy the kit to a writable disk.",
           kit.scratchRoot);
  }
}

// --- the run ------------------------------------------------------------------

const char *VerdictWord(Verdict verdict) {
  switch (verdict) {
    case PASS:
      return "PASS";
    case FAIL:
      return "FAIL";
    case NOT_APPLICABLE:
      return "NOT APPLICABLE";
    case REFUSED:
      return "REFUSED";
    case NOT_SHOWN:
      return "NOT SHOWN ON THIS SYSTEM";
  }
  return "?";
}

// Every scenario from a cleared install; returns how many failed.
int RunScenarios(const Kit &kit, char *report, size_t size) {
  int failed = 0;
  for (int i = 0; i < SCENARIO_COUNT; ++i) {
    char detail[LINE_SIZE] = "";
    Verdict verdict = ClearInstall(kit, detail, sizeof detail)
                          ? SCENARIOS[i].run(kit, detail, sizeof detail)
                          : FAIL;
    failed += verdict == FAIL ? 1 : 0;
    char line[LINE_SIZE * 2];
    Format(line, sizeof line, "%s: %s%s%s\r\n", VerdictWord(verdict),
           SCENARIOS[i].title, detail[0] ? ": " : "", detail);
    Append(report, size, line);
  }
  return failed;
}

int RunAll(const Kit &kit, char *report, size_t size) {
  SavedState state;
  char problem[LINE_SIZE * 4] = "";
  if (!SaveState(kit, state, problem, sizeof problem)) {
    Format(report + std::strlen(report), size - std::strlen(report),
           "NOT RUN: %s. Nothing was changed.\r\n", problem);
    RemoveTree(kit.scratchRoot);
    return EXIT_BAD_START;
  }
  int failed = RunScenarios(kit, report, size);
  bool restored = RestoreState(kit, state, problem, sizeof problem);
  FreeKey(state.key);
  char line[LINE_SIZE * 4];
  if (restored) {
    RemoveTree(kit.scratchRoot);
    Copy(line, sizeof line,
         "Machine: the three files in the Windows folder, the Uninstall key "
         "and the screen saver selection are back as they were; the "
         "removal's folders and their entries for the next restart are "
         "gone.\r\n");
  } else {
    Format(line, sizeof line, "NOT RESTORED: %s.\r\n", problem);
  }
  Append(report, size, line);
  Format(line, sizeof line, "Result: %s\r\n",
         !restored    ? "FAIL (the machine is not as it was)"
         : failed > 0 ? "FAIL"
                      : "PASS");
  Append(report, size, line);
  return !restored ? EXIT_NOT_RESTORED : failed > 0 ? EXIT_FAILED : 0;
}

void WriteResult(const char *path, const char *report) {
  if (path[0] != '\0') {
    WriteWholeFile(path, reinterpret_cast<const unsigned char *>(report),
                   static_cast<DWORD>(std::strlen(report)));
  }
}

void Show(const Options &options, const Kit &kit, const char *report,
          const char *resultFile, int exitCode) {
  if (options.quiet) {
    return;
  }
  static char text[REPORT_SIZE + 512];
  Copy(text, sizeof text, report);
  char line[LINE_SIZE];
  if (resultFile[0] != '\0') {
    Format(line, sizeof line, "\r\nThis result is also in %s", resultFile);
  } else {
    Copy(line, sizeof line, "\r\nThis result could not be written to a file.");
  }
  Append(text, sizeof text, line);
  char caption[512];
  Format(caption, sizeof caption, "%s acceptance: %s", kit.saverName,
         exitCode == 0 ? "PASS" : "FAIL");
  MessageBoxA(nullptr, text, caption,
              exitCode == 0 ? MB_ICONINFORMATION : MB_ICONWARNING);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // A DLL that refuses to load in a program the kit starts ends that
  // program without the system's error box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  Options options = ReadOptions();
  Kit kit;
  FindKit(options, kit);
  static char report[REPORT_SIZE];
  Format(report, sizeof report, "Acceptance of %s's setup.exe\r\n",
         kit.saverName);
  DescribeSystem(report, sizeof report);
  bool nt = NtFamily();
  bool administrator = nt && IsAdministrator();
  Append(report, sizeof report,
         !nt             ? "Administrator: not checked: the Windows 95 family "
                           "has no administrator rights\r\n"
         : administrator ? "Administrator: yes\r\n"
                         : "Administrator: no\r\n");
  char line[LINE_SIZE];
  Format(line, sizeof line, "Kit: %s\r\n", kit.kitFolder);
  Append(report, sizeof report, line);
  char resultFile[PATH_SIZE];
  ChooseResultFile(kit, resultFile, sizeof resultFile);
  char reason[LINE_SIZE];
  CheckStart(kit, nt && !administrator, reason, sizeof reason);
  int exitCode = EXIT_BAD_START;
  if (reason[0] != '\0') {
    Append(report, sizeof report, "NOT RUN: ");
    Append(report, sizeof report, reason);
    Append(report, sizeof report, " Nothing was changed.\r\n");
  } else {
    exitCode = RunAll(kit, report, sizeof report);
  }
  WriteResult(resultFile, report);
  Show(options, kit, report, resultFile, exitCode);
  return exitCode;
}
