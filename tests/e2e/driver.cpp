// The Windows side of the end-to-end tests: runs setup.exe as a user would
// and writes down everything the user would see, one JSON object per line on
// standard output.
//
//   driver run CASEFILE        start a program, answer its message boxes
//   driver key KEYPATH         dump a key beneath HKEY_LOCAL_MACHINE
//   driver create-key KEYPATH [CLASS]
//                              create a key beneath HKLM, with that class
//   driver set-value KEYPATH NAME TYPE HEX
//                              set a value of a key beneath HKLM to the
//                              bytes HEX (two hex digits a byte) of TYPE
//   driver delete-key KEYPATH  delete a key (without subkeys) beneath HKLM
//   driver platform            the platform the system reports to the driver
//
// A case file holds one setting per line, "name=value", the value taken
// byte for byte up to the end of the line (so command lines need no
// escaping on their way here):
//   cwd=C:\cases\one            current folder of the program
//   cmdline=.\setup.exe         its exact command line
//   version=win95               Windows version Wine reports to the program
//   program=setup.exe           the program's file name, which Wine's
//                               per-program settings go by (the default)
//   answer=yes                  answers, in order (yes, no, ok); once they
//                               run out: Yes for a Yes/No box, else OK
//   lock=C:\windows\x.dat       hold this file open without sharing
//   hold=C:\windows\x.scr       hold this file open for reading, sharing
//                               reading, as a running program holds its
//                               own file
//   timeout=30                  seconds before the program is ended; a box
//                               that has not closed 10 s after its button
//                               was pressed ends it too
//   step=1                      wait for a line on standard input after
//                               reporting each box, before answering it
//   poll=20                     milliseconds between looks for a box
//
// Each box and the exit are reported with "us", the microseconds from just
// before the program was started to the moment the driver saw the box (or
// the end of the program), from the performance counter. The driver follows
// the program and every process it starts (harness/boxes.h): a box of any of
// them is answered, the run ends when all of them have, and the exit code
// reported is the started program's, with the count of processes followed.
// Each process taken in, and each child of the tree turned away as the
// system's own (Wine's desktop process, say), is reported as it is seen:
//   {"event":"process","followed":true,"pid":..,"parent":..,"image":"..",
//    "us":..}
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boxes.h"

namespace {

// JSON text of single-byte text; bytes above 0x7F are written as \u00XX.
std::string Json(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void Emit(const std::string &line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void EmitError(const char *what, DWORD error) {
  Emit("{\"event\":\"error\",\"what\":" + Json(what) +
       ",\"error\":" + std::to_string(error) + "}");
}

struct Case {
  std::string cwd;
  std::string cmdline;
  std::string version;
  std::string program = "setup.exe";
  std::vector<std::string> answers;
  std::vector<std::string> locks;
  std::vector<std::string> holds;
  DWORD timeoutMs = 30000;
  DWORD pollMs = 20;
  bool step = false;
};

bool ReadCase(const char *path, Case &c) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    std::string name = text.substr(0, equals);
    std::string value = text.substr(equals + 1);
    if (name == "cwd") {
      c.cwd = value;
    } else if (name == "cmdline") {
      c.cmdline = value;
    } else if (name == "version") {
      c.version = value;
    } else if (name == "program") {
      c.program = value;
    } else if (name == "answer") {
      c.answers.push_back(value);
    } else if (name == "lock") {
      c.locks.push_back(value);
    } else if (name == "hold") {
      c.holds.push_back(value);
    } else if (name == "timeout") {
      c.timeoutMs = static_cast<DWORD>(std::atoi(value.c_str())) * 1000;
    } else if (name == "poll") {
      c.pollMs = static_cast<DWORD>(std::atoi(value.c_str()));
    } else if (name == "step") {
      c.step = value == "1";
    }
  }
  std::fclose(file);
  return true;
}

// Wine reports the Windows version of its per-program AppDefaults key.
bool SetReportedVersion(const std::string &program,
                        const std::string &version) {
  HKEY key;
  std::string path = "Software\\Wine\\AppDefaults\\" + program;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG status = RegSetValueExA(key, "Version", 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(version.c_str()),
                               static_cast<DWORD>(version.size() + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// The time since the program was started, from the performance counter.
struct Clock {
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
};

void StartClock(Clock &clock) {
  QueryPerformanceFrequency(&clock.frequency);
  QueryPerformanceCounter(&clock.start);
}

long long Microseconds(const Clock &clock) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (now.QuadPart - clock.start.QuadPart) * 1000000 /
         clock.frequency.QuadPart;
}

// A text of the box; a window that did not answer in time is the
// harness's fault, not a wrong box: it is reported as an error naming what
// was asked.
bool ReadText(HWND window, const std::string &what, std::string &text) {
  char buffer[2048] = "";
  if (window == nullptr) {
    EmitError(("the box has no " + what).c_str(), 0);
    return false;
  }
  if (!WindowText(window, buffer, sizeof buffer)) {
    EmitError(("WM_GETTEXT of the box's " + what + " was not answered within " +
               std::to_string(BOX_MESSAGE_TIMEOUT_MS / 1000) + " s")
                  .c_str(),
              GetLastError());
    return false;
  }
  text = buffer;
  return true;
}

// How long a box may take to close once one of its buttons was pressed.
const DWORD CLOSE_TIMEOUT_MS = 10000;

// What the driver saw of one box and what it answers.
struct BoxSeen {
  std::string caption;
  std::string answer;
  int button = 0;     // 0: no button of that name
  bool read = false;  // every message to the box was answered
};

// Reports a box, seen `seen` microseconds after the start, and chooses the
// button to press.
BoxSeen ReportBox(HWND box, long long seen,
                  const std::vector<std::string> &answers, size_t &nextAnswer) {
  BoxSeen result;
  std::string text;
  bool iconAnswered = false;
  if (!ReadText(box, "caption", result.caption) ||
      !ReadText(GetDlgItem(box, BOX_TEXT_CONTROL), "text", text)) {
    return result;
  }
  bool icon = BoxHasIcon(box, iconAnswered);
  if (!iconAnswered) {
    EmitError("STM_GETICON of the box was not answered within 5 s",
              GetLastError());
    return result;
  }
  result.read = true;
  DWORD processId = 0;
  GetWindowThreadProcessId(box, &processId);
  std::string line = "{\"event\":\"box\",\"us\":" + std::to_string(seen) +
                     ",\"pid\":" + std::to_string(processId) +
                     ",\"caption\":" + Json(result.caption) +
                     ",\"text\":" + Json(text) + ",\"buttons\":[";
  bool yesNo = false;
  bool first = true;
  for (int i = 0; i < BOX_BUTTON_COUNT; ++i) {
    const BoxButton &button = BOX_BUTTONS[i];
    if (ButtonVisible(box, button.id)) {
      line += std::string(first ? "" : ",") + Json(button.name);
      first = false;
      yesNo = yesNo || button.id == IDYES;
    }
  }
  result.answer = nextAnswer < answers.size() ? answers[nextAnswer]
                  : yesNo                     ? "yes"
                                              : "ok";
  ++nextAnswer;
  RECT rect = {};
  GetWindowRect(box, &rect);
  line += "],\"icon\":" + std::string(icon ? "true" : "false") +
          ",\"answer\":" + Json(result.answer) + ",\"rect\":[" +
          std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
          std::to_string(rect.right - rect.left) + "," +
          std::to_string(rect.bottom - rect.top) + "]}";
  Emit(line);
  for (int i = 0; i < BOX_BUTTON_COUNT; ++i) {
    if (result.answer == BOX_BUTTONS[i].name) {
      result.button = BOX_BUTTONS[i].id;
    }
  }
  return result;
}

// Reports the processes the tree has taken in or turned away since the
// last call; `followed` and `refused` count those reported so far.
void ReportProcesses(const ProcessTree &tree, const Clock &clock,
                     int &followed, int &refused) {
  auto report = [&](const TreeProcess &process, bool taken) {
    Emit("{\"event\":\"process\",\"followed\":" +
         std::string(taken ? "true" : "false") +
         ",\"pid\":" + std::to_string(process.id) +
         ",\"parent\":" + std::to_string(process.parent) +
         ",\"image\":" + Json(process.image) +
         ",\"us\":" + std::to_string(Microseconds(clock)) + "}");
  };
  for (; followed < tree.count; ++followed) {
    report(tree.processes[followed], true);
  }
  for (; refused < tree.refusedCount; ++refused) {
    report(tree.refused[refused], false);
  }
}

// Ends the program the driver started and every process it started, and
// says so if one will not end.
void EndProgram(ProcessTree &tree) {
  if (!EndTree(tree)) {
    EmitError("the program did not end within 5 s of TerminateProcess",
              GetLastError());
  }
}

// A wait that ran out: what the driver waited for, after how many boxes.
void EmitTimeout(DWORD limitMs, const std::string &waitingFor, int boxes) {
  Emit("{\"event\":\"timeout\",\"seconds\":" + std::to_string(limitMs / 1000) +
       ",\"waiting_for\":" + Json(waitingFor) +
       ",\"boxes\":" + std::to_string(boxes) + "}");
}

void WaitForLine() {
  char line[256];
  if (std::fgets(line, sizeof line, stdin) == nullptr) {
    Sleep(500);
  }
}

int Run(const char *casePath) {
  Case c;
  if (!ReadCase(casePath, c)) {
    EmitError("read case file", GetLastError());
    return 1;
  }
  if (!c.version.empty() && !SetReportedVersion(c.program, c.version)) {
    EmitError("set version", GetLastError());
    return 1;
  }
  std::vector<HANDLE> locks;
  for (const std::string &path : c.locks) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      EmitError(("lock " + path).c_str(), GetLastError());
      return 1;
    }
    locks.push_back(file);
  }
  for (const std::string &path : c.holds) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      EmitError(("hold " + path).c_str(), GetLastError());
      return 1;
    }
    locks.push_back(file);
  }
  // The program is looked up as Windows looks up a command line's program:
  // a relative path starts from the current folder of the one who starts it.
  if (!c.cwd.empty() && !SetCurrentDirectoryA(c.cwd.c_str())) {
    EmitError("SetCurrentDirectoryA", GetLastError());
    return 1;
  }
  std::vector<char> commandLine(c.cmdline.begin(), c.cmdline.end());
  commandLine.push_back('\0');
  ProcessTree tree;
  // StartTree makes the desktop too; made here, the wait for Wine's
  // desktop process (seconds) stays out of the run's times.
  GetDesktopWindow();
  Clock clock;
  StartClock(clock);
  DWORD startError = 0;
  if (!StartTree(tree, commandLine.data(),
                 c.cwd.empty() ? nullptr : c.cwd.c_str(), startError)) {
    EmitError("CreateProcessA", startError);
    return 1;
  }
  Emit("{\"event\":\"start\",\"pid\":" + std::to_string(tree.ids[0]) + "}");
  DWORD start = GetTickCount();
  size_t nextAnswer = 0;
  int status = 0;
  int boxes = 0;
  HWND answered = nullptr;
  DWORD pressed = 0;
  std::string waitingFor = "the first box";
  int followedReported = 1;  // the started program is reported by "start"
  int refusedReported = 0;
  for (;;) {
    FollowTree(tree);
    bool ended = WaitForTree(tree, c.pollMs);
    ReportProcesses(tree, clock, followedReported, refusedReported);
    if (ended) {
      break;
    }
    if (GetTickCount() - start > c.timeoutMs) {
      EndProgram(tree);
      EmitTimeout(c.timeoutMs, waitingFor, boxes);
      status = 2;
      break;
    }
    if (answered != nullptr && IsWindow(answered)) {
      if (GetTickCount() - pressed > CLOSE_TIMEOUT_MS) {
        EndProgram(tree);
        EmitTimeout(CLOSE_TIMEOUT_MS, waitingFor, boxes);
        status = 2;
        break;
      }
      continue;  // the box we answered is still closing
    }
    if (answered != nullptr) {
      waitingFor =
          "box " + std::to_string(boxes + 1) + " or the end of the program";
    }
    answered = nullptr;
    HWND found = FindTreeBox(tree);
    if (found == nullptr) {
      continue;
    }
    long long seen = Microseconds(clock);
    BoxSeen box = ReportBox(found, seen, c.answers, nextAnswer);
    ++boxes;
    if (!box.read) {
      EndProgram(tree);
      status = 4;
      break;
    }
    if (c.step) {
      WaitForLine();
    }
    if (box.button == 0 || GetDlgItem(found, box.button) == nullptr) {
      EmitError(
          ("box " + std::to_string(boxes) + " has no button " + box.answer)
              .c_str(),
          0);
      EndProgram(tree);
      status = 3;
      break;
    }
    PressButton(found, box.button);
    answered = found;
    pressed = GetTickCount();
    waitingFor = "box " + std::to_string(boxes) + " (\"" + box.caption +
                 "\") to close after pressing " + box.answer;
  }
  long long ended = Microseconds(clock);
  Emit("{\"event\":\"exit\",\"us\":" + std::to_string(ended) +
       ",\"code\":" + std::to_string(TreeExitCode(tree)) +
       ",\"processes\":" + std::to_string(tree.count) + "}");
  CloseTree(tree);
  for (HANDLE file : locks) {
    CloseHandle(file);
  }
  return status;
}

std::string Hex(const BYTE *data, DWORD size) {
  std::string out;
  for (DWORD i = 0; i < size; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", data[i]);
    out += pair;
  }
  return out;
}

// Everything a key holds, read through the registry API: its class, its
// subkeys and each value's type and exact bytes.
int DumpKey(const char *path) {
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    Emit("{\"event\":\"key\",\"exists\":false,\"status\":" +
         std::to_string(status) + "}");
    return 0;
  }
  char keyClass[256] = "";
  DWORD classLength = sizeof keyClass;
  RegQueryInfoKeyA(key, keyClass, &classLength, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string line =
      "{\"event\":\"key\",\"exists\":true,\"class\":" + Json(keyClass) +
      ",\"subkeys\":[";
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    line += std::string(i == 0 ? "" : ",") + Json(name);
  }
  Emit(line + "]}");
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    BYTE data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &size) !=
        ERROR_SUCCESS) {
      break;
    }
    // Read once more by name, the way a reader of the value would.
    DWORD queriedType = 0;
    BYTE queried[4096];
    DWORD queriedSize = sizeof queried;
    status = RegQueryValueExA(key, name, nullptr, &queriedType, queried,
                              &queriedSize);
    Emit("{\"event\":\"value\",\"name\":" + Json(name) +
         ",\"type\":" + std::to_string(queriedType) +
         ",\"length\":" + std::to_string(queriedSize) +
         ",\"hex\":" + Json(Hex(queried, queriedSize)) +
         ",\"status\":" + std::to_string(status) + "}");
  }
  RegCloseKey(key);
  return 0;
}

int CreateKey(const char *path, const char *keyClass) {
  HKEY key;
  std::string classText = keyClass;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0,
                                classText.empty() ? nullptr : &classText[0], 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    EmitError("RegCreateKeyExA", static_cast<DWORD>(status));
    return 1;
  }
  RegCloseKey(key);
  return 0;
}

int SetValue(const char *path, const char *name, const char *type,
             const char *hex) {
  std::vector<BYTE> data;
  for (const char *c = hex; c[0] != '\0' && c[1] != '\0'; c += 2) {
    char pair[3] = {c[0], c[1], '\0'};
    data.push_back(static_cast<BYTE>(std::strtoul(pair, nullptr, 16)));
  }
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExA(key, name, 0,
                            static_cast<DWORD>(std::strtoul(type, nullptr, 10)),
                            data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) {
    EmitError("RegSetValueExA", static_cast<DWORD>(status));
    return 1;
  }
  return 0;
}

// A key named beyond the ANSI code page, through the wide calls: its path
// given as the hexadecimal bytes of its UTF-16 (little-endian), and each
// value's name so too, its data the exact bytes the wide query gives (a
// text in UTF-16).
std::wstring WideFromHex(const char *hex) {
  std::wstring wide;
  for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0' && hex[i + 2] != '\0' &&
                     hex[i + 3] != '\0';
       i += 4) {
    unsigned low = 0;
    unsigned high = 0;
    std::sscanf(hex + i, "%2x%2x", &low, &high);
    wide += static_cast<wchar_t>(low | high << 8);
  }
  return wide;
}

int DumpWideKey(const char *hexPath) {
  HKEY key;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideFromHex(hexPath).c_str(),
                              0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    Emit("{\"event\":\"key\",\"exists\":false,\"status\":" +
         std::to_string(status) + "}");
    return 0;
  }
  Emit("{\"event\":\"key\",\"exists\":true}");
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    DWORD type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    BYTE data[4096];
    DWORD size = sizeof data;
    status = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    Emit("{\"event\":\"value\",\"name\":" +
         Json(Hex(reinterpret_cast<const BYTE *>(name),
                  nameLength * sizeof(wchar_t))) +
         ",\"type\":" + std::to_string(type) +
         ",\"hex\":" + Json(Hex(data, size)) +
         ",\"status\":" + std::to_string(status) + "}");
  }
  RegCloseKey(key);
  return 0;
}

int DeleteWideKey(const char *hexPath) {
  LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, WideFromHex(hexPath).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    EmitError("RegDeleteKeyW", static_cast<DWORD>(status));
    return 1;
  }
  return 0;
}

int DeleteKey(const char *path) {
  LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    EmitError("RegDeleteKeyA", static_cast<DWORD>(status));
    return 1;
  }
  return 0;
}

// What the system reports to this program: under Wine, set by the Version
// value of this program's own AppDefaults key.
int ReportPlatform() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  BOOL result = GetVersionExA(&version);
  Emit("{\"event\":\"platform\",\"result\":" + std::to_string(result) +
       ",\"id\":" + std::to_string(version.dwPlatformId) +
       ",\"major\":" + std::to_string(version.dwMajorVersion) +
       ",\"minor\":" + std::to_string(version.dwMinorVersion) + "}");
  return 0;
}

// The attributes the system reports for a path, as the programs ask for
// them (a link shows FILE_ATTRIBUTE_REPARSE_POINT where the system says so).
int ReportAttributes(const char *path) {
  Emit("{\"event\":\"attributes\",\"value\":" +
       std::to_string(GetFileAttributesA(path)) + "}");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "run" && argc == 3) {
    return Run(argv[2]);
  }
  if (mode == "key" && argc == 3) {
    return DumpKey(argv[2]);
  }
  if (mode == "key-wide" && argc == 3) {
    return DumpWideKey(argv[2]);
  }
  if (mode == "delete-key-wide" && argc == 3) {
    return DeleteWideKey(argv[2]);
  }
  if (mode == "create-key" && (argc == 3 || argc == 4)) {
    return CreateKey(argv[2], argc == 4 ? argv[3] : "");
  }
  if (mode == "set-value" && argc == 6) {
    return SetValue(argv[2], argv[3], argv[4], argv[5]);
  }
  if (mode == "delete-key" && argc == 3) {
    return DeleteKey(argv[2]);
  }
  if (mode == "platform" && argc == 2) {
    return ReportPlatform();
  }
  if (mode == "attributes" && argc == 3) {
    return ReportAttributes(argv[2]);
  }
  std::fputs(
      "usage: driver run CASEFILE | key KEYPATH | key-wide HEX |"
      " delete-key-wide HEX | create-key KEYPATH [CLASS] |"
      " set-value KEYPATH NAME TYPE HEX | delete-key KEYPATH | platform |"
      " attributes PATH\n",
      stderr);
  return 64;
}
