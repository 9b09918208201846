// The simulated Windows' machine: its state, the helpers its DLLs share, and
// the controls by which tests set it up and read it back (sim.h).
#include "machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

Machine machine;
const char CURRENT_USER_PATH[] = "HKEY_CURRENT_USER";

namespace {
int moduleTag;
}  // namespace

std::string Upper(std::string text) {
  for (char &c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Quote(const char *text, size_t length) {
  std::string quoted = "\"";
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '\n':
      quoted += "\\n";
      break;
    case '\t':
      quoted += "\\t";
      break;
    case '\0':
      quoted += "\\0";
      break;
    case '"':
      quoted += "\\\"";
      break;
    default:
      if (c < 0x20 || c >= 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        quoted += escape;
      } else {
        quoted += static_cast<char>(c);
      }
    }
  }
  return quoted + "\"";
}

std::string Quote(const char *text) {
  return text == nullptr ? "NULL"
                         : Quote(text, std::char_traits<char>::length(text));
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

const WideCall *wideCall = nullptr;

WideCall::WideCall(Operation ansi, Operation wide, const char *ansiName,
                   const char *wideName, bool ownLine)
    : Ansi(ansi), Wide(wide), AnsiName(std::string(ansiName) + "("),
      WideName(std::string(wideName) + "("), OwnLine(ownLine),
      Outer(wideCall) {
  wideCall = this;
}

WideCall::~WideCall() { wideCall = Outer; }

void Record(Operation operation, const std::string &line) {
  if (wideCall != nullptr && operation == wideCall->Ansi &&
      line.compare(0, wideCall->AnsiName.size(), wideCall->AnsiName) == 0) {
    if (wideCall->OwnLine) {
      return;
    }
    machine.transcript.push_back(wideCall->WideName +
                                 line.substr(wideCall->AnsiName.size()));
    machine.transcriptOperations.push_back(wideCall->Wide);
    return;
  }
  machine.transcript.push_back(line);
  machine.transcriptOperations.push_back(operation);
}

// Counts the call and tells whether a fault was set for it.
std::optional<DWORD> Fails(Operation operation) {
  if (wideCall != nullptr && operation == wideCall->Ansi) {
    operation = wideCall->Wide;
  }
  int nth = ++machine.callCounts[operation];
  for (const Fault &fault : machine.faults) {
    if (fault.operation == operation &&
        (nth == fault.nth || (fault.fromThenOn && nth > fault.nth))) {
      return fault.error;
    }
  }
  return std::nullopt;
}

// Windows path handling: a full, upper-cased path with single backslashes,
// "." and ".." resolved. Relative paths start from the current folder.
std::string FullPath(const std::string &path) {
  std::string text = path;
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string drive;
  std::string rest;
  if (text.size() >= 2 && text[1] == ':') {
    drive = text.substr(0, 2);
    rest = text.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      rest = "\\" + rest;
    }
  } else if (!text.empty() && text[0] == '\\') {
    drive = machine.currentFolder.substr(0, 2);
    rest = text;
  } else {
    drive = machine.currentFolder.substr(0, 2);
    rest = machine.currentFolder.substr(2) + "\\" + text;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) {
      end = rest.size();
    }
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string full = Upper(drive + "\\");
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string folder = full;
    full += (i == 0 ? "" : "\\") + Upper(parts[i]);
    // A short name given for a long one stands for it.
    if (machine.files.count(full) == 0 && machine.folders.count(full) == 0) {
      for (const auto &alias : machine.shortNames) {
        if (Upper(alias.second) == Upper(parts[i]) &&
            ParentFolder(alias.first) == folder) {
          full = alias.first;
          break;
        }
      }
    }
  }
  return full;
}

std::string ParentFolder(const std::string &fullPath) {
  size_t slash = fullPath.rfind('\\');
  return slash <= 2 ? fullPath.substr(0, 3) : fullPath.substr(0, slash);
}

bool FolderExists(const std::string &fullPath) {
  return fullPath.size() == 3 || machine.folders.count(fullPath) != 0;
}

DWORD MissingFileError(const std::string &fullPath) {
  return FolderExists(ParentFolder(fullPath)) ? ERROR_FILE_NOT_FOUND
                                              : ERROR_PATH_NOT_FOUND;
}

// Creates a key and every missing key above it; returns whether it was new.
bool CreateKeyPath(const std::string &path, const std::string &keyClass) {
  bool created = false;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string prefix = path.substr(0, end);
    std::string upper = Upper(prefix);
    if (machine.keys.count(upper) == 0) {
      Key key;
      key.path = prefix;
      key.keyClass = end == path.size() ? keyClass : "";
      machine.keys[upper] = key;
      created = true;
    }
    start = end + 1;
  }
  return created;
}

// How a process or thread handle shows in the transcript: what it stands
// for, and its value, which the program may pass on.
std::string ProcessHandleName(HANDLE handle) {
  if (handle == CURRENT_PROCESS) {
    return "self";
  }
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  auto found = machine.processHandles.find(value);
  if (found == machine.processHandles.end()) {
    return handle == nullptr ? "NULL"
                             : "unknown " + Hex(static_cast<DWORD>(value));
  }
  const char *kinds[] = {"starter", "process", "thread", "ended process"};
  return std::string(kinds[static_cast<int>(found->second.kind)]) + " " +
         Hex(static_cast<DWORD>(value));
}

void Reset() {
  machine = Machine();
  machine.currentFolder = "A:\\";
  SetCommandLine("A:\\SETUP.EXE");
  SetModulePath("A:\\SETUP.EXE");
  SetWindowsFolder("C:\\WINDOWS");
  AddFolder("C:\\WINDOWS\\Temp");
  machine.strings[1] = "Quillaby";
  AddKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  AddKey(std::string(CURRENT_USER_PATH) + "\\Control Panel\\Desktop");
}

void SetModulePath(const std::string &path) {
  machine.modulePath = path;
  machine.runningFile = FullPath(path);
}

std::string ThroughCodePage(const std::string &text) {
  return FromAnsi(ToAnsi(text).c_str());
}

void SetProcessId(DWORD id) {
  machine.processId = id;
}

void SetLanguages(std::optional<LANGID> uiLanguage, LANGID systemLanguage,
                  LANGID regionalLanguage, UINT ansiCodePage) {
  machine.uiLanguage = uiLanguage;
  machine.systemLanguage = systemLanguage;
  machine.regionalLanguage = regionalLanguage;
  machine.ansiCodePage = ansiCodePage;
}

void SetDllDirectoriesExported(bool exported) {
  machine.dllDirectoriesExported = exported;
}

void SetStreamCallsExported(bool exported) {
  machine.streamCallsExported = exported;
}

void SetProcessor(bool hasCpuid, DWORD highestLeaf, DWORD leaf1Ecx,
                  DWORD leaf7Ebx) {
  machine.realProcessor = false;
  machine.hasCpuid = hasCpuid;
  machine.cpuidWords[0] = highestLeaf;
  machine.cpuidWords[1] = leaf1Ecx;
  machine.cpuidWords[2] = leaf7Ebx;
}

void SetProcessorFeatureCall(bool exported, bool savesXmm, bool hasAvx) {
  machine.featureCallExported = exported;
  machine.systemSavesXmm = savesXmm;
  machine.systemHasAvx = hasAvx;
}

std::vector<DWORD> ProcessorFeaturesAsked() {
  return machine.featuresAsked;
}

DWORD DllSearchFlags() {
  return machine.dllSearchFlags;
}

HINSTANCE Module() {
  return reinterpret_cast<HINSTANCE>(&moduleTag);
}

void SetPlatform(DWORD platformId) {
  machine.platformId = platformId;
}

void SetCommandLine(const std::string &commandLine) {
  machine.commandLine = commandLine;
}

void SetCurrentFolder(const std::string &folder) {
  machine.currentFolder = FullPath(folder);
  AddFolder(machine.currentFolder);
}

void SetWindowsFolder(const std::string &folder) {
  machine.windowsFolder = folder;
  if (!folder.empty()) {
    AddFolder(folder);
  }
}

void SetString(UINT id, const std::string &text) {
  machine.strings[id] = text;
}

void RemoveString(UINT id) {
  machine.strings.erase(id);
}

void AddFolder(const std::string &path) {
  std::string full = FullPath(path);
  while (full.size() > 3) {
    machine.folders.insert(full);
    full = ParentFolder(full);
  }
}

void WriteFile(const std::string &path, const std::string &contents) {
  std::string full = FullPath(path);
  AddFolder(ParentFolder(full));
  File &file = machine.files[full];
  if (file.name.empty()) {
    file.name = path;
  }
  file.contents = contents;
}

void RemoveFile(const std::string &path) {
  machine.files.erase(FullPath(path));
}

bool FileExists(const std::string &path) {
  return machine.files.count(FullPath(path)) != 0;
}

std::string ReadFile(const std::string &path) {
  auto found = machine.files.find(FullPath(path));
  return found == machine.files.end() ? "" : found->second.contents;
}

void SetReadOnly(const std::string &path, bool readOnly) {
  machine.files[FullPath(path)].readOnly = readOnly;
}

bool IsReadOnly(const std::string &path) {
  auto found = machine.files.find(FullPath(path));
  return found != machine.files.end() && found->second.readOnly;
}

void SetReparsePoint(const std::string &path) {
  machine.files[FullPath(path)].reparsePoint = true;
}

void SetFolderReparsePoint(const std::string &path) {
  machine.linkedFolders.insert(FullPath(path));
}

void SetStreamAnswer(const std::string &bytes, DWORD byteCount) {
  machine.streamAnswer = std::make_pair(bytes, byteCount);
}

void AddStream(const std::string &path, const std::string &stream) {
  machine.files[FullPath(path)].streams.insert(Upper(stream));
}

std::vector<std::string> Streams(const std::string &path) {
  auto found = machine.files.find(FullPath(path));
  if (found == machine.files.end()) {
    return {};
  }
  return {found->second.streams.begin(), found->second.streams.end()};
}

void SetLocked(const std::string &path, bool locked) {
  machine.files[FullPath(path)].locked = locked;
}

void SetRunning(const std::string &path) {
  File &file = machine.files[FullPath(path)];
  file.locked = true;
  file.readable = true;
}

void SetEnvironment(const std::string &name, const std::string &value) {
  machine.environment[Upper(name)] = value;
}

void SetClock(DWORD tickCount, uint64_t systemTime, int64_t counter) {
  machine.tickCount = tickCount;
  machine.systemTime = systemTime;
  machine.counter = counter;
}

void SetLockedUntilSleeps(const std::string &path, int sleeps) {
  File &file = machine.files[FullPath(path)];
  file.locked = true;
  file.lockedForSleeps = sleeps;
}

int SleepCount() {
  return CallCount(Operation::Sleep);
}

DWORD SleptMilliseconds() {
  return machine.sleptMilliseconds;
}

std::string FullPathOf(const std::string &path) {
  return FullPath(path);
}

bool IsFolder(const std::string &path) {
  return machine.folders.count(FullPath(path)) != 0;
}

std::vector<std::string> FolderNames() {
  return std::vector<std::string>(machine.folders.begin(),
                                  machine.folders.end());
}

std::optional<std::string> FolderSecurity(const std::string &path) {
  auto found = machine.folderSecurity.find(FullPath(path));
  if (found == machine.folderSecurity.end()) {
    return std::nullopt;
  }
  return found->second;
}

void SetShortName(const std::string &path, const std::string &alias) {
  machine.shortNames[FullPath(path)] = alias;
}

std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  for (const auto &entry : machine.files) {
    names.push_back(entry.second.name);
  }
  return names;
}

int OpenFileCount() {
  return static_cast<int>(machine.fileHandles.size());
}

void SetReadLimit(DWORD bytes) {
  machine.readLimit = bytes;
}

void AddKey(const std::string &keyPath) {
  CreateKeyPath(keyPath, "");
}

void RemoveKey(const std::string &keyPath) {
  std::string upper = Upper(keyPath);
  for (auto key = machine.keys.begin(); key != machine.keys.end();) {
    bool beneath = key->first == upper ||
                   key->first.compare(0, upper.size() + 1, upper + "\\") == 0;
    key = beneath ? machine.keys.erase(key) : std::next(key);
  }
}

bool KeyExists(const std::string &keyPath) {
  return machine.keys.count(Upper(keyPath)) != 0;
}

std::string KeyClass(const std::string &keyPath) {
  auto found = machine.keys.find(Upper(keyPath));
  return found == machine.keys.end() ? "" : found->second.keyClass;
}

std::vector<std::string> SubkeyNames(const std::string &keyPath) {
  std::string prefix = Upper(keyPath) + "\\";
  std::vector<std::string> names;
  for (const auto &entry : machine.keys) {
    const std::string &upper = entry.first;
    if (upper.compare(0, prefix.size(), prefix) == 0 &&
        upper.find('\\', prefix.size()) == std::string::npos) {
      names.push_back(entry.second.path.substr(prefix.size()));
    }
  }
  return names;
}

std::optional<Value> QueryValue(const std::string &keyPath,
                                const std::string &valueName) {
  auto key = machine.keys.find(Upper(keyPath));
  if (key == machine.keys.end()) {
    return std::nullopt;
  }
  auto value = key->second.values.find(Upper(valueName));
  if (value == key->second.values.end()) {
    return std::nullopt;
  }
  return value->second;
}

std::vector<std::string> ValueNames(const std::string &keyPath) {
  auto key = machine.keys.find(Upper(keyPath));
  return key == machine.keys.end() ? std::vector<std::string>()
                                   : key->second.valueOrder;
}

void SetValue(const std::string &keyPath, const std::string &valueName,
              DWORD type, const std::string &data) {
  CreateKeyPath(keyPath, "");
  Key &key = machine.keys[Upper(keyPath)];
  std::string upper = Upper(valueName);
  if (key.values.count(upper) == 0) {
    key.valueOrder.push_back(valueName);
  }
  key.values[upper] = Value{type, data};
}

void SetWideText(const std::string &keyPath, const std::string &valueName,
                 DWORD type, const std::string &text) {
  SetValue(keyPath, valueName, type, "");
  machine.keys[Upper(keyPath)].values[Upper(valueName)] =
      Value{type, Utf16Bytes(text), true};
}

HANDLE AddEndedProcess() {
  uintptr_t value = machine.nextProcessHandle;
  machine.nextProcessHandle += 4;
  machine.processHandles[value] = ProcessHandle{HandleKind::Ended, false};
  return reinterpret_cast<HANDLE>(value);
}

const std::vector<StartedProcess> &StartedProcesses() {
  return machine.started;
}

int OpenProcessHandleCount() {
  return static_cast<int>(machine.processHandles.size());
}

const std::vector<std::string> &PendingDeletions() {
  return machine.pendingDeletions;
}

int OpenKeyCount() {
  return static_cast<int>(machine.handles.size());
}

void AnswerNextBox(int result) {
  machine.answers.push_back(result);
}

const std::vector<Box> &Boxes() {
  return machine.boxes;
}

const std::vector<std::string> &Transcript() {
  return machine.transcript;
}

std::vector<std::string> TranscriptOf(Operation operation) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < machine.transcript.size(); ++i) {
    if (machine.transcriptOperations[i] == operation) {
      lines.push_back(machine.transcript[i]);
    }
  }
  return lines;
}

std::vector<std::string> TranscriptOf(
    const std::vector<Operation> &operations) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < machine.transcript.size(); ++i) {
    if (std::find(operations.begin(), operations.end(),
                  machine.transcriptOperations[i]) != operations.end()) {
      lines.push_back(machine.transcript[i]);
    }
  }
  return lines;
}

int CallCount(Operation operation) {
  return machine.callCounts[operation];
}

void FailCall(Operation operation, int nth, DWORD error, bool fromThenOn) {
  machine.faults.push_back(Fault{operation, nth, error, fromThenOn});
}

void FailAllCalls(Operation operation, DWORD error) {
  FailCall(operation, 1, error, true);
}

}  // namespace sim
