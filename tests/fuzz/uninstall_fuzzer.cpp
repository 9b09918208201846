// Fuzzing the uninstaller's whole run: arbitrary bytes become everything it
// reads from outside (its command tail, with the hand-over's marker and
// numbers; string 1; the Windows folder; the three files it finds there and
// its own; the key's UninstallString and record values; the selection
// SCRNSAVE.EXE, in the registry or in SYSTEM.INI; WININIT.INI's text), and
// up to two failing calls. Whatever the removal decides, every run must
// hold to what every removal holds to:
//   - nothing outside the saver's own files, its key and its removal
//     folder is deleted, written or scheduled for deletion at the restart:
//     a file at one of the saver's paths goes only when it is the saver's
//     (the build's file, the running uninstaller's bytes, or the file that
//     the key's record value names by its SHA-256); the selection goes only
//     where it names the saver's screen saver; WININIT.INI only gains lines
//     that delete such files; of SYSTEM.INI only the selection's line goes;
//   - every box's text fits its buffer, and a path or key it names is whole;
//   - the exit code is one of the documented table, and 0 without /S but
//     where the question could not be asked (4) or the copy's wait failed (1).
// AddressSanitizer and UndefinedBehaviorSanitizer watch every byte.
//
// Input, every part optional (missing bytes are zeros, a missing field
// empty):
//   byte 0  bit 0 the 95 family (else NT); bits 1-2 the program's own path:
//           0 started by hand from A:\, 1 the installed uninstaller, 2 a
//           removal copy in the Windows folder's Temp, 3 elsewhere; bit 3
//           the question is answered No; bit 4 its own bytes are field 7's,
//           not the build's uninstaller; bit 5 no key of the saver's name;
//           bit 6 another program's key beside it; bit 7 SystemRoot is set
//   byte 1  two bits a file (screen saver, data file, uninstaller): 0 none,
//           1 the build's file, 2 field 7's bytes, 3 a folder of that name
//   byte 2  bits 0-2 a file read-only, bits 3-5 a file held by another
//           program; bit 6 SYSTEM.INI and bit 7 WININIT.INI are there
//   bytes 3-5 and 6-8: two faults: the operation (0: none), the nth call,
//           the error (bits 0-2) and whether every later call fails too
//           (bit 3)
//   then fields, each a 16-bit length (little-endian) and its bytes:
//     0 the command tail; a byte 1 in it stands for the handle of a process
//       that has ended, a byte 2 for a pipe's write end (in hexadecimal)
//     1 string 1, the saver's name (to its first NUL; empty: Quillaby)
//     2 the Windows folder (to its first NUL; empty: C:\WINDOWS; a lone
//       NUL: none at all; one that is not a full path is taken from C:\)
//     3 UninstallString: a type byte, then the data (empty: the installed
//       uninstaller's path as setup.exe writes it; type 255: none)
//     4 SCRNSAVE.EXE in the user's Desktop key: likewise (empty: the
//       screen saver's path)
//     5 WININIT.INI's bytes; 6 SYSTEM.INI's bytes (empty: a [boot] section
//       that selects the saver); 7 the bytes of files that are not the build's
//     8, 9, 10 the record value of each file: a type byte, then the data
//       (empty: none; type 254: the build's file's SHA-256, REG_BINARY)
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim.h"
#include "uninstall.h"

namespace {

// A failed check names what failed and, where there is one, what it was
// about: a path, a key, a box's text.
void Check(bool holds, const char *what, const std::string &about = "") {
  if (!holds) {
    fprintf(stderr, "uninstall_fuzzer: %s%s%s\n", what,
            about.empty() ? "" : ": ", about.c_str());
    abort();
  }
}

const char *const SUFFIXES[SAVER_FILES] = {".scr", ".dat", "uninstall.exe"};
const std::string LIST_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string DESKTOP_KEY = "HKEY_CURRENT_USER\\Control Panel\\Desktop";
const std::string OTHER_KEY = LIST_KEY + "\\Another Program";
const size_t LONGEST_TEXT = TEXT_BUFFER_SIZE - 1;
// The type of the record values, REG_BINARY, which the uninstaller reads and
// the simulation stores as any other.
const DWORD BINARY_VALUE = 3;

// The input, read front to back.
struct Input {
  const uint8_t *data;
  size_t size;

  uint8_t Byte() {
    if (size == 0) {
      return 0;
    }
    --size;
    return *data++;
  }

  std::string Field() {
    size_t length = Byte();
    length |= static_cast<size_t>(Byte()) << 8;
    length = length < size ? length : size;
    std::string field(reinterpret_cast<const char *>(data), length);
    data += length;
    size -= length;
    return field;
  }
};

std::string ToText(const std::string &field) {
  return field.substr(0, field.find('\0'));
}

std::string Hex(uintptr_t value) {
  char text[20];
  snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
  return text;
}

std::string Digest(const std::string &bytes) {
  Sha256 hash;
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Start(hash, Sha256CompressPortable);
  Sha256Add(hash, reinterpret_cast<const BYTE *>(bytes.data()), bytes.size());
  Sha256Finish(hash, digest);
  return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

// A registry value from a field: a type byte and the data.
std::optional<sim::Value> ValueOf(const std::string &field,
                                  const std::string &otherwise) {
  if (field.empty()) {
    return sim::Value{REG_SZ, otherwise};
  }
  uint8_t type = static_cast<uint8_t>(field[0]);
  if (type == 255) {
    return std::nullopt;
  }
  return sim::Value{type, field.substr(1)};
}

// What the machine holds that a removal could change, all of it.
struct Snapshot {
  std::map<std::string, std::pair<std::string, bool>> files;  // by full path
  std::set<std::string> folders;
  std::map<std::string, std::map<std::string, sim::Value>> keys;
};

void SnapshotKey(Snapshot &shot, const std::string &key) {
  if (!sim::KeyExists(key)) {
    return;
  }
  std::map<std::string, sim::Value> &values = shot.keys[key];
  for (const std::string &name : sim::ValueNames(key)) {
    values[name] = *sim::QueryValue(key, name);
  }
  for (const std::string &subkey : sim::SubkeyNames(key)) {
    SnapshotKey(shot, key + "\\" + subkey);
  }
}

Snapshot Take() {
  Snapshot shot;
  for (const std::string &name : sim::FileNames()) {
    if (name.empty()) {
      continue;  // a pipe, which no path names
    }
    shot.files[sim::FullPathOf(name)] = {sim::ReadFile(name),
                                         sim::IsReadOnly(name)};
  }
  for (const std::string &folder : sim::FolderNames()) {
    shot.folders.insert(folder);
  }
  SnapshotKey(shot, LIST_KEY);
  SnapshotKey(shot, DESKTOP_KEY);
  return shot;
}

bool SameValue(const sim::Value &a, const sim::Value &b) {
  return a.type == b.type && a.data == b.data;
}

bool StartsWith(const std::string &text, const std::string &start) {
  return text.compare(0, start.size(), start) == 0;
}

std::string Upper(std::string text) {
  for (char &c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    }
  }
  return text;
}

// Everything the run is allowed to touch, worked out before it.
struct Allowed {
  std::string saverPaths[SAVER_FILES];  // full paths
  bool saverOwn[SAVER_FILES];  // what is there is the saver's own
  std::string removalStart;    // full path of the removal folders' start
  std::string ownPath;         // the program's own file, if a removal copy
  std::string ownFolder;
  std::set<std::string> shortForms;  // upper-cased, of every path above
  std::string saverKey;
  bool selectionNamesSaver;

  // A folder that this run made for its copy, or the copy's own folder.
  bool InRemovalFolder(const std::string &full,
                       const std::set<std::string> &foldersBefore) const {
    if (!ownFolder.empty() &&
        (full == ownFolder || StartsWith(full, ownFolder + "\\"))) {
      return true;
    }
    if (!StartsWith(full, removalStart)) {
      return false;
    }
    std::string rest = full.substr(removalStart.size());
    if (rest.size() < 16) {
      return false;
    }
    for (size_t i = 0; i < 16; ++i) {
      if (!isxdigit(static_cast<unsigned char>(rest[i]))) {
        return false;
      }
    }
    std::string folder = removalStart + rest.substr(0, 16);
    return (rest.size() == 16 || rest[16] == '\\') &&
           foldersBefore.count(folder) == 0;
  }

  // Whether a path may be deleted or scheduled: a saver's file that is its
  // own, or something in a removal folder.
  bool MayRemove(const std::string &path,
                 const std::set<std::string> &foldersBefore) const {
    std::string full = sim::FullPathOf(path);
    for (int file = 0; file < SAVER_FILES; ++file) {
      if (full == saverPaths[file]) {
        return saverOwn[file];
      }
    }
    return InRemovalFolder(full, foldersBefore);
  }
};

// Whether `added`, inserted at a line's start (or at the end, after a line
// end of its own where the file had none), is what a removal may add: the
// section's header where there was none, then "NUL=" lines, each of a path
// that `allowed` allows.
bool OnlyDeletions(const std::string &added, const Allowed &allowed,
                   const std::set<std::string> &foldersBefore) {
  size_t at = 0;
  if (StartsWith(added, "\r\n")) {
    at = 2;
  }
  if (added.compare(at, 10, "[rename]\r\n") == 0) {
    at += 10;
  }
  while (at < added.size()) {
    size_t end = added.find("\r\n", at);
    if (end == std::string::npos || added.compare(at, 4, "NUL=") != 0 ||
        !allowed.MayRemove(added.substr(at + 4, end - at - 4), foldersBefore)) {
      return false;
    }
    at = end + 2;
  }
  return true;
}

// Whether `after` is `before` with lines that a removal may add inserted at
// one place, a line's start or the end (tried at each: the bytes alone do
// not tell where an insertion began).
bool OnlyDeletionsAdded(const std::string &before, const std::string &after,
                        const Allowed &allowed,
                        const std::set<std::string> &foldersBefore) {
  if (after.size() < before.size()) {
    return false;
  }
  size_t extra = after.size() - before.size();
  for (size_t at = 0; at <= before.size(); ++at) {
    bool lineStart = at == 0 || at == before.size() || before[at - 1] == '\n';
    if (lineStart && after.compare(0, at, before, 0, at) == 0 &&
        after.compare(at + extra, std::string::npos, before, at,
                      std::string::npos) == 0 &&
        OnlyDeletions(after.substr(at, extra), allowed, foldersBefore)) {
      return true;
    }
  }
  return false;
}

// The errors a failing call fails with: refusals, never that something is
// not there. A system that answers "no such file" for a file that is there
// tells the removal a lie it cannot see through (it would clear a selection
// of a screen saver that it was told is gone), and no system does.
const DWORD ERRORS[8] = {ERROR_ACCESS_DENIED,     ERROR_SHARING_VIOLATION,
                         ERROR_MORE_DATA,         ERROR_INVALID_PARAMETER,
                         ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_HANDLE,
                         ERROR_INSUFFICIENT_BUFFER, ERROR_ALREADY_EXISTS};
const int OPERATIONS = static_cast<int>(sim::Operation::DeleteFileW) + 1;

// Every documented exit code of a silent run.
bool InTable(int code) {
  return code == EXIT_REMOVED || code == EXIT_PARTS_REMAIN ||
         code == EXIT_KEPT_OTHERS || code == EXIT_PLATFORM ||
         code == EXIT_NOT_STARTED || code == EXIT_KEPT_CHANGED ||
         code == EXIT_RESTART;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input input{data, size};
  uint8_t flags = input.Byte();
  uint8_t fileKinds = input.Byte();
  uint8_t fileStates = input.Byte();
  uint8_t faults[2][3];
  for (auto &fault : faults) {
    for (uint8_t &byte : fault) {
      byte = input.Byte();
    }
  }
  std::string tailField = ToText(input.Field());
  std::string nameField = input.Field();
  std::string windowsField = input.Field();
  std::string uninstallField = input.Field();
  std::string selectionField = input.Field();
  std::string wininitField = input.Field();
  std::string systemField = input.Field();
  std::string otherBytes = input.Field();
  std::string recordFields[SAVER_FILES];
  for (std::string &record : recordFields) {
    record = input.Field();
  }

  sim::Reset();
  bool nt = (flags & 1) == 0;
  sim::SetPlatform(nt ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS);
  // The Windows folder as the system gives it: a full path, from a drive.
  std::string windows = windowsField.empty() ? "C:\\WINDOWS"
                                             : ToText(windowsField);
  bool full = windows.size() >= 3 && isalpha(static_cast<uint8_t>(windows[0])) &&
              windows[1] == ':' && windows[2] == '\\';
  if (!windows.empty() && !full) {
    windows = "C:\\" + windows;
  }
  sim::SetWindowsFolder(windows);
  if (!nameField.empty()) {
    sim::SetString(IDS_SAVER_NAME, nameField);
  }
  std::string name =
      nameField.empty() ? "Quillaby" : ToText(nameField).substr(0, LONGEST_TEXT);
  if ((flags & 0x80) != 0) {
    sim::SetEnvironment("SystemRoot", windows);
  }

  // The saver's files, as setup.exe or anything else left them.
  std::string paths[SAVER_FILES];
  std::string contents[SAVER_FILES];
  for (int file = 0; file < SAVER_FILES; ++file) {
    paths[file] = windows + "\\" + name + SUFFIXES[file];
    int kind = (fileKinds >> (2 * file)) & 3;
    bool room = !windows.empty() && paths[file].size() <= LONGEST_TEXT &&
                !sim::IsFolder(paths[file]);
    if (kind == 0 || !room) {
      continue;
    }
    if (kind == 3) {
      sim::AddFolder(paths[file]);
      continue;
    }
    contents[file] = kind == 1 ? sim::Payload(SUFFIXES[file]) : otherBytes;
    sim::WriteFile(paths[file], contents[file]);
    sim::SetReadOnly(paths[file], (fileStates >> file & 1) != 0);
    sim::SetLocked(paths[file], (fileStates >> (3 + file) & 1) != 0);
  }

  // The program's own file.
  std::string own;
  std::string ownFolder;
  switch ((flags >> 1) & 3) {
  case 0:
    own = "A:\\" + name + "uninstall.exe";
    break;
  case 1:
    own = paths[SAVER_UNINSTALLER];
    break;
  case 2:
    ownFolder = windows + "\\Temp\\uninstall-0123456789ABCDEF";
    own = ownFolder + "\\" + name + "uninstall.exe";
    break;
  default:
    own = "D:\\Tools\\remove.exe";
  }
  std::string ownBytes = (flags & 0x10) != 0 ? otherBytes
                                             : sim::Payload("uninstall.exe");
  sim::SetModulePath(own);
  if (!sim::IsFolder(own)) {
    if (!sim::FileExists(own)) {
      sim::WriteFile(own, ownBytes);
    }
    sim::SetRunning(own);
  }
  ownBytes = sim::ReadFile(own);

  // The key, its record values, another program's key, the selection.
  std::string saverKey = LIST_KEY + "\\" + name;
  std::string installed = paths[SAVER_UNINSTALLER];
  std::string command = installed.find(' ') == std::string::npos
                            ? installed
                            : "\"" + installed + "\"";
  std::string records[SAVER_FILES];  // the SHA-256 each record names
  // A name with an empty part names no key that setup.exe could make (the
  // registry has no key without a name): there is none then.
  bool keyNamed = !name.empty() && name.front() != '\\' &&
                  name.back() != '\\' && name.find("\\\\") == std::string::npos;
  if ((flags & 0x20) == 0 && keyNamed) {
    sim::AddKey(saverKey);
    sim::SetValue(saverKey, "DisplayName", REG_SZ, name + '\0');
    std::optional<sim::Value> value =
        ValueOf(uninstallField, command + '\0');
    if (value) {
      sim::SetValue(saverKey, "UninstallString", value->type, value->data);
    }
    for (int file = 0; file < SAVER_FILES; ++file) {
      const std::string &field = recordFields[file];
      if (field.empty()) {
        continue;
      }
      uint8_t type = static_cast<uint8_t>(field[0]);
      sim::Value record =
          type == 254 ? sim::Value{BINARY_VALUE, Digest(sim::Payload(
                                                   SUFFIXES[file]))}
                      : sim::Value{type, field.substr(1)};
      sim::SetValue(saverKey, name + SUFFIXES[file], record.type, record.data);
      if (record.type == BINARY_VALUE && record.data.size() == 32) {
        records[file] = record.data;
      }
    }
  }
  if ((flags & 0x40) != 0) {
    sim::SetValue(OTHER_KEY, "UninstallString", REG_SZ,
                  "C:\\Program Files\\Another\\remove.exe\0");
  }
  std::optional<sim::Value> selection =
      ValueOf(selectionField, paths[SAVER_SCREEN_SAVER] + '\0');
  if (selection) {
    sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", selection->type,
                  selection->data);
  }
  std::string systemIni = windows + "\\system.ini";
  std::string wininit = windows + "\\wininit.ini";
  bool folderThere = !windows.empty();
  if (folderThere && (fileStates & 0x40) != 0 && !sim::IsFolder(systemIni)) {
    sim::WriteFile(systemIni,
                   systemField.empty()
                       ? "[boot]\r\nSCRNSAVE.EXE=" + paths[SAVER_SCREEN_SAVER] +
                             "\r\n"
                       : systemField);
  }
  if (folderThere && (fileStates & 0x80) != 0 && !sim::IsFolder(wininit)) {
    sim::WriteFile(wininit, wininitField);
  }

  // The command tail, with the hand-over's handles where the input asks.
  std::string tail;
  for (char c : tailField) {
    if (c == 1) {
      tail += Hex(reinterpret_cast<uintptr_t>(sim::AddEndedProcess()));
    } else if (c == 2) {
      tail += Hex(sim::AddPipe());
    } else {
      tail += c;
    }
  }
  sim::SetCommandLine("\"" + own + "\" " + tail);
  if ((flags & 8) != 0) {
    sim::AnswerNextBox(IDNO);
  }

  // What the oracle needs to know before the run: each file's short form
  // (which the system gives every file as it is made), whether each of the
  // saver's files is its own, and what the selection names.
  Allowed allowed;
  std::set<std::string> shortForms;
  for (const std::string &file : sim::FileNames()) {
    char shortPath[1024];
    DWORD length = GetShortPathNameA(file.c_str(), shortPath, sizeof shortPath);
    if (length != 0 && length < sizeof shortPath) {
      shortForms.insert(Upper(shortPath));
    }
  }
  for (int file = 0; file < SAVER_FILES; ++file) {
    allowed.saverPaths[file] = sim::FullPathOf(paths[file]);
    std::string there = sim::ReadFile(paths[file]);
    bool isFile = sim::FileExists(paths[file]);
    allowed.saverOwn[file] =
        isFile && (there == sim::Payload(SUFFIXES[file]) ||
                   (file == SAVER_UNINSTALLER && there == ownBytes) ||
                   (!records[file].empty() && Digest(there) == records[file]));
  }
  allowed.removalStart = sim::FullPathOf(windows + "\\Temp\\uninstall-");
  if (!ownFolder.empty()) {
    allowed.ownFolder = sim::FullPathOf(ownFolder);
  }
  allowed.saverKey = Upper(saverKey);
  std::string selected;
  bool selectionIsText = false;
  if (nt && selection &&
      (selection->type == REG_SZ || selection->type == REG_EXPAND_SZ)) {
    selected = ToText(selection->data);
    selectionIsText = true;
    if (selection->type == REG_EXPAND_SZ) {
      char expanded[1024];
      DWORD length =
          ExpandEnvironmentStringsA(selected.c_str(), expanded, sizeof expanded);
      selected = length != 0 && length <= sizeof expanded ? expanded : "";
    }
  } else if (!nt) {
    char text[1024];
    GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "", text, sizeof text,
                             "system.ini");
    selected = text;
    selectionIsText = true;
  }
  allowed.selectionNamesSaver =
      selectionIsText && !selected.empty() &&
      sim::FullPathOf(selected) == allowed.saverPaths[SAVER_SCREEN_SAVER] &&
      (allowed.saverOwn[SAVER_SCREEN_SAVER] ||
       !sim::FileExists(paths[SAVER_SCREEN_SAVER]));
  Snapshot before = Take();

  // The faults, counted from now on.
  for (const auto &fault : faults) {
    if (fault[0] == 0) {
      continue;
    }
    sim::Operation operation =
        static_cast<sim::Operation>((fault[0] - 1) % OPERATIONS);
    sim::FailCall(operation, sim::CallCount(operation) + 1 + fault[1] % 64,
                  ERRORS[fault[2] & 7], (fault[2] & 8) != 0);
  }

  std::vector<char> tailBuffer(tail.begin(), tail.end());
  tailBuffer.push_back('\0');
  int exitCode =
      WinMain(sim::Module(), nullptr, tailBuffer.data(), SW_SHOWDEFAULT);
  Snapshot after = Take();
  if (getenv("FUZZ_SHOW_CALLS") != nullptr) {
    // Reproducing a finding: every call of the run, and its exit code.
    for (const std::string &call : sim::Transcript()) {
      fprintf(stderr, "%s\n", call.c_str());
    }
    fprintf(stderr, "exit code %d\n", exitCode);
  }

  // The exit code.
  Check(InTable(exitCode), "the exit code is not one of the table");
  bool silentAsked = tail.find("/S") != std::string::npos ||
                     tail.find("/s") != std::string::npos;
  // Without /S a run exits 0, but where its question could not be asked
  // (a box that could not be shown answers neither Yes nor No), and where
  // the 95 family's copy found its wait on the original failing.
  const std::vector<sim::Box> &boxes = sim::Boxes();
  bool questionNotAsked = !boxes.empty() && boxes[0].style == MB_YESNO &&
                          boxes[0].result != IDYES && boxes[0].result != IDNO;
  bool waitFailed = false;
  for (const std::string &call :
       sim::TranscriptOf(sim::Operation::WaitForSingleObject)) {
    waitFailed = waitFailed || call.find("= 0xFFFFFFFF") != std::string::npos;
  }
  Check(exitCode == 0 || silentAsked ||
            (exitCode == EXIT_NOT_STARTED && questionNotAsked) ||
            (exitCode == EXIT_PARTS_REMAIN && waitFailed),
        "a run without /S exits with a code");

  // Files: each one changed or gone is the saver's own, or in the removal
  // folder; WININIT.INI only gains deletions; SYSTEM.INI loses only the
  // selection.
  std::string wininitFull = sim::FullPathOf(wininit);
  std::string systemFull = sim::FullPathOf(systemIni);
  for (const auto &entry : before.files) {
    const std::string &path = entry.first;
    auto now = after.files.find(path);
    bool same = now != after.files.end() && now->second == entry.second;
    if (same) {
      continue;
    }
    if (path == wininitFull && now != after.files.end()) {
      Check(OnlyDeletionsAdded(entry.second.first, now->second.first, allowed,
                               before.folders),
            "WININIT.INI changed other than by a deletion of the saver's");
    } else if (path == systemFull && now != after.files.end()) {
      Check(allowed.selectionNamesSaver,
            "SYSTEM.INI changed where it did not select the saver");
    } else {
      Check(allowed.MayRemove(path, before.folders),
            "a file changed or deleted that is not the saver's own", path);
    }
  }
  for (const auto &entry : after.files) {
    if (before.files.count(entry.first) != 0) {
      continue;
    }
    if (entry.first == wininitFull) {
      Check(OnlyDeletionsAdded("", entry.second.first, allowed,
                               before.folders),
            "a new WININIT.INI holds more than the saver's deletions");
    } else {
      Check(allowed.InRemovalFolder(entry.first, before.folders),
            "a file written outside the removal folder", entry.first);
    }
  }
  for (const std::string &folder : before.folders) {
    Check(after.folders.count(folder) != 0 ||
              allowed.InRemovalFolder(folder, before.folders),
          "a folder removed that is not the removal folder", folder);
  }
  for (const std::string &folder : after.folders) {
    Check(before.folders.count(folder) != 0 ||
              allowed.InRemovalFolder(folder, before.folders),
          "a folder made that is not a removal folder", folder);
  }
  for (const std::string &pending : sim::PendingDeletions()) {
    Check(allowed.MayRemove(pending, before.folders),
          "a deletion at the restart of what is not the saver's", pending);
  }

  // Keys: only the saver's key goes, and the selection where it is the
  // saver's.
  std::string saverKeyFull = Upper(saverKey);
  for (const auto &entry : before.keys) {
    std::string upper = Upper(entry.first);
    bool saversKey = upper == saverKeyFull ||
                     StartsWith(upper, saverKeyFull + "\\");
    auto now = after.keys.find(entry.first);
    if (now == after.keys.end()) {
      Check(saversKey, "a key deleted that is not the saver's", entry.first);
      continue;
    }
    for (const auto &value : entry.second) {
      auto kept = now->second.find(value.first);
      bool same = kept != now->second.end() &&
                  SameValue(kept->second, value.second);
      bool selectionGone = kept == now->second.end() &&
                           entry.first == DESKTOP_KEY &&
                           value.first == "SCRNSAVE.EXE";
      Check(same || (selectionGone && allowed.selectionNamesSaver),
            selectionGone ? "a selection cleared that is not the saver's"
                          : "a registry value changed or deleted",
            entry.first + "\\" + value.first);
    }
    Check(now->second.size() == entry.second.size() ||
              now->second.size() + 1 == entry.second.size(),
          "a registry value added");
  }
  for (const auto &entry : after.keys) {
    Check(before.keys.count(entry.first) != 0, "a registry key made",
          entry.first);
  }

  // Texts: each box's text fits its buffer; a path or key it names is whole.
  std::string keyShown = "HKEY_LOCAL_MACHINE\\" + LIST_KEY + "\\" + name;
  for (const sim::Box &box : sim::Boxes()) {
    Check(box.caption.size() <= LONGEST_TEXT, "a caption runs past its buffer");
    Check(box.owner == nullptr, "a box has an owner window");
    // The closing message's caption is the saver's name, which may be any
    // caption: a box under it is told by its caption only where it is not.
    bool named = box.caption != name;
    if (named && (box.caption == "Registry Key Left in Place, Another Program's:" ||
                  box.caption == "Error Removing Registry Key:")) {
      Check(box.text == keyShown, "a key's box does not name the key whole", box.text);
    } else {
      Check(box.text.size() <= LONGEST_TEXT, "a box text runs past its buffer",
            box.text);
    }
    if (named && (box.caption == "Error Removing File:" ||
                  box.caption == "File Left in Place, Not This Screen Saver's:")) {
      bool whole = false;
      for (const std::string &path : paths) {
        whole = whole || box.text == path;
      }
      Check(whole, "a file's box does not name one of the saver's paths",
            box.text);
    }
  }
  for (const sim::StartedProcess &started : sim::StartedProcesses()) {
    Check(started.commandLine.size() <= 1024 &&
              StartsWith(started.commandLine,
                         "\"" + started.application + "\" *removal-copy* "),
          "the copy's command line does not start with its whole path");
    Check(allowed.InRemovalFolder(sim::FullPathOf(started.application),
                                  before.folders) &&
              sim::ReadFile(started.application) == ownBytes,
          "the started copy is not this program in a removal folder");
  }
  return 0;
}
