// The scenarios: each runs setup.exe from a fresh scratch copy of the
// release folder, as a user would, and compares what it showed, its exit
// code, the Windows folder and the Uninstall key with what is expected; the
// round trip then removes the saver through the key's command.
#include <cstdlib>
#include <cstring>

#include "kit.h"

namespace {

const unsigned ALL = ALL_PAYLOAD;
const int DAT_INDEX = 1, UNINSTALLER_INDEX = 2;

// --- the boxes setup.exe shows ----------------------------------------------

struct Expected {
  Box boxes[MAX_BOXES];
  int count;
};

void Expect(Expected &expected, const char *caption, const char *text,
            const char *buttons, bool icon) {
  Box &box = expected.boxes[expected.count++];
  Copy(box.caption, sizeof box.caption, caption);
  Copy(box.text, sizeof box.text, text);
  Copy(box.buttons, sizeof box.buttons, buttons);
  box.icon = icon;
}

void ExpectConfirmation(const Kit &kit, Expected &expected) {
  char caption[512];
  char text[512];
  Format(caption, sizeof caption, "%s Setup", kit.saverName);
  Format(text, sizeof text, "Do you want to install %s?", kit.saverName);
  Expect(expected, caption, text, "yes,no", false);
}

void ExpectSuccess(const Kit &kit, Expected &expected) {
  Expect(expected, kit.saverName,
         "Successfully Installed!\nTo Activate this screen saver simply "
         "select it in display properties.",
         "ok", true);
}

void ExpectFailure(const Kit &kit, Expected &expected) {
  Expect(expected, kit.saverName,
         "There were errors in this installation.  Your screen saver may "
         "not work properly.",
         "ok", true);
}

void ExpectCopyError(const Kit &kit, const char *folder, int index,
                     Expected &expected) {
  char destination[PATH_SIZE];
  InstalledPath(kit, index, destination, sizeof destination);
  char text[LINE_SIZE];
  Format(text, sizeof text, "%s\\%s%s to %s", folder, kit.saverName,
         PAYLOAD_SUFFIXES[index], destination);
  Expect(expected, "Error Copying File:", text, "ok", true);
}

void ExpectNoUninstall(const Kit &kit, Expected &expected) {
  Expect(expected, kit.saverName,
         "This screen saver will not have an uninstall.", "ok", true);
}

// The uninstaller's: it asks, in its own caption, and says it is done.
void ExpectRemovalQuestion(const Kit &kit, Expected &expected) {
  char caption[512];
  char text[512];
  Format(caption, sizeof caption, "%s Uninstall", kit.saverName);
  Format(text, sizeof text, "Do you want to remove %s?", kit.saverName);
  Expect(expected, caption, text, "yes,no", false);
}

void ExpectRemoved(const Kit &kit, Expected &expected) {
  Expect(expected, kit.saverName, "Successfully Removed!", "ok", true);
}

// --- checks --------------------------------------------------------------------

// A box's text on one line of the result: a line feed shows as \n.
void OneLine(const char *text, char *out, size_t size) {
  out[0] = '\0';
  for (const char *c = text; *c != '\0'; ++c) {
    char piece[2] = {*c, '\0'};
    Append(out, size, *c == '\n' ? "\\n" : *c == '\r' ? "\\r" : piece);
  }
}

bool SameBox(const Box &seen, const Box &expected, int number, char *detail,
             size_t size) {
  const char *field = !Same(seen.caption, expected.caption) ? "caption"
                      : !Same(seen.text, expected.text)     ? "text"
                      : !Same(seen.buttons, expected.buttons) ? "buttons"
                      : seen.icon != expected.icon            ? "icon"
                                                              : nullptr;
  if (field == nullptr) {
    return true;
  }
  char seenText[LINE_SIZE];
  char expectedText[LINE_SIZE];
  OneLine(seen.text, seenText, sizeof seenText);
  OneLine(expected.text, expectedText, sizeof expectedText);
  Format(detail, size,
         "box %d differs in its %s: \"%s\", \"%s\", [%s]%s; expected \"%s\", "
         "\"%s\", [%s]%s",
         number, field, seen.caption, seenText, seen.buttons,
         seen.icon ? ", icon" : "", expected.caption, expectedText,
         expected.buttons, expected.icon ? ", icon" : "");
  return false;
}

bool CheckBoxes(const ProgramRun &run, const Expected &expected, char *detail,
                size_t size) {
  int seen = run.boxCount < MAX_BOXES ? run.boxCount : MAX_BOXES;
  for (int i = 0; i < seen || i < expected.count; ++i) {
    if (i >= seen) {
      Format(detail, size, "box %d (\"%s\") did not appear", i + 1,
             expected.boxes[i].caption);
      return false;
    }
    if (i >= expected.count) {
      char text[LINE_SIZE];
      OneLine(run.boxes[i].text, text, sizeof text);
      Format(detail, size, "an unexpected box %d: \"%s\", \"%s\"", i + 1,
             run.boxes[i].caption, text);
      return false;
    }
    if (!SameBox(run.boxes[i], expected.boxes[i], i + 1, detail, size)) {
      return false;
    }
  }
  return true;
}

// The program started, ended by itself with exit code 0, and showed the
// boxes; `program` names it in the detail.
bool CheckRunOf(const Kit &kit, const char *program, const ProgramRun &run,
                const Expected &expected, char *detail, size_t size) {
  if (!run.started) {
    Format(detail, size, "%s did not start (error %lu)", program,
           run.startError);
    return false;
  }
  if (run.hung) {
    char hang[LINE_SIZE];
    DescribeHang(run, hang, sizeof hang);
    Format(detail, size, "%s %s, and was ended after %lu s", program, hang,
           kit.scenarioSeconds);
    return false;
  }
  if (run.exitCode != 0) {
    Format(detail, size, "exit code 0x%lX, expected 0", run.exitCode);
    return false;
  }
  return CheckBoxes(run, expected, detail, size);
}

bool CheckRun(const Kit &kit, const ProgramRun &run, const Expected &expected,
              char *detail, size_t size) {
  return CheckRunOf(kit, "setup.exe", run, expected, detail, size);
}

// Each of the three files is in the Windows folder as a byte copy of the
// one in `folder` when its bit is in `installed`, and absent otherwise.
bool CheckFiles(const Kit &kit, unsigned installed, const char *folder,
                char *detail, size_t size) {
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    char target[PATH_SIZE];
    char source[PATH_SIZE];
    InstalledPath(kit, i, target, sizeof target);
    Format(source, sizeof source, "%s\\%s%s", folder, kit.saverName,
           PAYLOAD_SUFFIXES[i]);
    bool wanted = (installed & (1u << i)) != 0;
    if (wanted && !SameFileBytes(source, target)) {
      Format(detail, size, "%s is %s", target,
             FileExists(target) ? "not a byte copy of the release's file"
                                : "missing");
      return false;
    }
    if (!wanted && FileExists(target)) {
      Format(detail, size, "%s is in the Windows folder", target);
      return false;
    }
  }
  return true;
}

// The size that the key states: the release's three files together, in
// KiB rounded up; 0 when one cannot be read.
DWORD ReleaseKib(const Kit &kit) {
  DWORD bytes = 0;
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    char source[PATH_SIZE];
    Format(source, sizeof source, "%s%s%s", kit.releaseFolder, kit.saverName,
           PAYLOAD_SUFFIXES[i]);
    DWORD size = 0;
    unsigned char *data = ReadWholeFile(source, size);
    if (data == nullptr) {
      return 0;
    }
    std::free(data);
    bytes += size;
  }
  return (bytes + 1023) / 1024;
}

// The install record in the key that was read: a value named as each
// installed file that setup.exe copied and checked, REG_BINARY of 32 bytes
// (its SHA-256, which the end-to-end cases compare with each file; the kit
// has no hash of its own). The uninstaller's is always there in a key
// setup.exe wrote. Moved behind the values that CheckKey compares, which
// are then only those; `aside` says how many, to be counted again before
// the key is freed.
bool SetRecordAside(const Kit &kit, SavedKey &seen, DWORD &aside,
                    char *difference, size_t size) {
  DWORD kept = 0;
  bool uninstallerRecorded = false;
  for (DWORD i = 0; i < seen.valueCount; ++i) {
    int file = -1;
    for (int j = 0; j < PAYLOAD_FILES; ++j) {
      char name[PATH_SIZE];
      Format(name, sizeof name, "%s%s", kit.saverName, PAYLOAD_SUFFIXES[j]);
      if (Same(name, seen.values[i].name)) {
        file = j;
      }
    }
    if (file < 0) {
      SavedValue value = seen.values[kept];
      seen.values[kept++] = seen.values[i];
      seen.values[i] = value;
      continue;
    }
    if (seen.values[i].type != REG_BINARY || seen.values[i].size != 32) {
      Format(difference, size, "the record's %s is not 32 bytes of "
             "REG_BINARY", seen.values[i].name);
      return false;
    }
    uninstallerRecorded = uninstallerRecorded || file == PAYLOAD_FILES - 1;
  }
  if (seen.valueCount != 0 && !uninstallerRecorded) {
    Copy(difference, size, "the record holds no value of the uninstaller");
    return false;
  }
  aside = seen.valueCount - kept;
  seen.valueCount = kept;
  return true;
}

// The Uninstall key as setup.exe writes it: class "String", DisplayName and
// UninstallString (quoted when the path holds a space), then its
// description: QuietUninstallString (the same and " /S"), DisplayIcon (the
// installed uninstaller), DisplayVersion, Publisher (only when the build
// has one), EstimatedSize, NoModify and NoRepair; no subkeys.
bool CheckKey(const Kit &kit, bool registered, char *detail, size_t size) {
  char displayName[] = "DisplayName";
  char uninstallString[] = "UninstallString";
  char quietUninstallString[] = "QuietUninstallString";
  char displayIcon[] = "DisplayIcon";
  char displayVersion[] = "DisplayVersion";
  char estimatedSize[] = "EstimatedSize";
  char noModify[] = "NoModify";
  char noRepair[] = "NoRepair";
  char publisher[] = "Publisher";
  char version[] = SAVER_VERSION_TEXT;
  char publisherText[] = SAVER_PUBLISHER_TEXT;
  char path[PATH_SIZE];
  char command[PATH_SIZE];
  char quiet[PATH_SIZE];
  InstalledPath(kit, UNINSTALLER_INDEX, path, sizeof path);
  Format(command, sizeof command, std::strchr(path, ' ') ? "\"%s\"" : "%s",
         path);
  Format(quiet, sizeof quiet, "%s /S", command);
  DWORD kib = ReleaseKib(kit);
  DWORD one = 1;
  auto text = [](char *value) {
    return reinterpret_cast<unsigned char *>(value);
  };
  auto bytes = [](DWORD *value) {
    return reinterpret_cast<unsigned char *>(value);
  };
  SavedValue values[9] = {
      {displayName, REG_SZ,
       reinterpret_cast<unsigned char *>(const_cast<char *>(kit.saverName)),
       static_cast<DWORD>(std::strlen(kit.saverName) + 1)},
      {uninstallString, REG_SZ, text(command),
       static_cast<DWORD>(std::strlen(command) + 1)},
      {quietUninstallString, REG_SZ, text(quiet),
       static_cast<DWORD>(std::strlen(quiet) + 1)},
      {displayIcon, REG_SZ, text(path),
       static_cast<DWORD>(std::strlen(path) + 1)},
      {displayVersion, REG_SZ, text(version),
       static_cast<DWORD>(std::strlen(version) + 1)},
      {estimatedSize, REG_DWORD, bytes(&kib), sizeof kib},
      {noModify, REG_DWORD, bytes(&one), sizeof one},
      {noRepair, REG_DWORD, bytes(&one), sizeof one},
      {publisher, REG_SZ, text(publisherText),
       static_cast<DWORD>(std::strlen(publisherText) + 1)}};
  SavedKey expected = {};
  expected.exists = registered;
  if (registered) {
    Copy(expected.keyClass, sizeof expected.keyClass, "String");
    expected.values = values;
    expected.valueCount = publisherText[0] != '\0' ? 9 : 8;
  }
  SavedKey seen = {};
  DWORD aside = 0;
  char difference[LINE_SIZE] = "it cannot be read";
  bool same = ReadKey(HKEY_LOCAL_MACHINE, kit.uninstallKey, seen) &&
              SetRecordAside(kit, seen, aside, difference,
                             sizeof difference) &&
              SameKey(expected, seen, difference, sizeof difference);
  seen.valueCount += aside;
  FreeKey(seen);
  if (!same) {
    Format(detail, size, "HKEY_LOCAL_MACHINE\\%s: %s", kit.uninstallKey,
           difference);
  }
  return same;
}

// --- running setup.exe -------------------------------------------------------

void ScratchFolder(const Kit &kit, const char *name, char *out, size_t size) {
  Format(out, size, "%s%s", kit.scratchRoot, name);
}

// Starts the copy's setup.exe by its quoted full path, as Explorer does.
void RunSetup(const Kit &kit, const char *folder, const char *currentFolder,
              bool answerNo, ProgramRun &run) {
  char command[LINE_SIZE];
  Format(command, sizeof command, "\"%s\\setup.exe\"", folder);
  RunProgram(command, currentFolder, answerNo, ScenarioDeadline(kit), run);
}

// A scenario of one run: setup.exe from a copy with `files`, the boxes,
// the installed files and whether the key is written.
struct OneRun {
  const char *folderName;
  unsigned files;
  bool answerNo;
  bool fromElsewhere;  // the current folder is not the copy's own
};

Verdict Judge(const Kit &kit, const OneRun &plan, const Expected &expected,
              unsigned installed, bool registered, char *detail,
              size_t size) {
  char folder[PATH_SIZE];
  ScratchFolder(kit, plan.folderName, folder, sizeof folder);
  if (!MakeReleaseCopy(kit, folder, plan.files, detail, size)) {
    return FAIL;
  }
  ProgramRun run;
  RunSetup(kit, folder, plan.fromElsewhere ? kit.scratchRoot : folder,
           plan.answerNo, run);
  bool ok = CheckRun(kit, run, expected, detail, size) &&
            CheckFiles(kit, installed, folder, detail, size) &&
            CheckKey(kit, registered, detail, size);
  return ok ? PASS : FAIL;
}

// The folder of a scenario's copy, for the texts that name it.
void FolderOf(const Kit &kit, const OneRun &plan, char *out, size_t size) {
  ScratchFolder(kit, plan.folderName, out, size);
}

// --- the scenarios -----------------------------------------------------------

Verdict AnswerNo(const Kit &kit, char *detail, size_t size) {
  OneRun plan = {"answer no", ALL, true, false};
  Expected expected = {};
  ExpectConfirmation(kit, expected);
  return Judge(kit, plan, expected, 0, false, detail, size);
}

// A whole install from the copy in `folderName`: the confirmation, the
// success message, the three files and the key.
Verdict InstallFrom(const Kit &kit, const char *folderName,
                    bool fromElsewhere, char *detail, size_t size) {
  OneRun plan = {folderName, ALL, false, fromElsewhere};
  Expected expected = {};
  ExpectConfirmation(kit, expected);
  ExpectSuccess(kit, expected);
  return Judge(kit, plan, expected, ALL, true, detail, size);
}

Verdict CleanInstall(const Kit &kit, char *detail, size_t size) {
  return InstallFrom(kit, "clean install", false, detail, size);
}

Verdict SecondRun(const Kit &kit, char *detail, size_t size) {
  Verdict first = CleanInstall(kit, detail, size);
  if (first != PASS) {
    char reason[LINE_SIZE];
    Copy(reason, sizeof reason, detail);
    Format(detail, size, "the first run: %s", reason);
    return first;
  }
  return InstallFrom(kit, "second run", false, detail, size);
}

// The copy without payload file `index`: its copy failure box (and for the
// uninstaller the no-uninstall notice), the failure message, the other two
// files, and the key unless the uninstaller is the missing one.
Verdict FileMissing(const Kit &kit, const char *folderName, int index,
                    char *detail, size_t size) {
  unsigned others = ALL & ~(1u << index);
  OneRun plan = {folderName, others, false, false};
  char folder[PATH_SIZE];
  FolderOf(kit, plan, folder, sizeof folder);
  Expected expected = {};
  ExpectConfirmation(kit, expected);
  ExpectCopyError(kit, folder, index, expected);
  if (index == UNINSTALLER_INDEX) {
    ExpectNoUninstall(kit, expected);
  }
  ExpectFailure(kit, expected);
  return Judge(kit, plan, expected, others, index != UNINSTALLER_INDEX,
               detail, size);
}

Verdict DataFileMissing(const Kit &kit, char *detail, size_t size) {
  return FileMissing(kit, "data file missing", DAT_INDEX, detail, size);
}

Verdict UninstallerMissing(const Kit &kit, char *detail, size_t size) {
  return FileMissing(kit, "uninstaller missing", UNINSTALLER_INDEX, detail,
                     size);
}

Verdict QuotedPathWithSpaces(const Kit &kit, char *detail, size_t size) {
  return InstallFrom(kit, "Saver Disk with spaces", true, detail, size);
}

// One byte of the copy's data file changed, as a damaged download or a
// tampered file would: setup.exe must not install it.
bool ChangeDataFile(const char *path) {
  DWORD length = 0;
  unsigned char *data = ReadWholeFile(path, length);
  if (data == nullptr) {
    return false;
  }
  if (length == 0) {
    data[length++] = 0x5A;
  } else {
    data[length / 2] ^= 0x01;
  }
  bool ok = WriteWholeFile(path, data, length);
  std::free(data);
  return ok;
}

// setup.exe checks each installed file against its build: the changed data
// file fails like a refused copy and is not left in the Windows folder.
Verdict PayloadChanged(const Kit &kit, char *detail, size_t size) {
  const char *name = "payload changed";
  char folder[PATH_SIZE];
  char data[PATH_SIZE];
  ScratchFolder(kit, name, folder, sizeof folder);
  Format(data, sizeof data, "%s\\%s.dat", folder, kit.saverName);
  if (!MakeReleaseCopy(kit, folder, ALL, detail, size)) {
    return FAIL;
  }
  if (!ChangeDataFile(data)) {
    Format(detail, size, "could not change %s", data);
    return FAIL;
  }
  Expected expected = {};
  ExpectConfirmation(kit, expected);
  ExpectCopyError(kit, folder, DAT_INDEX, expected);
  ExpectFailure(kit, expected);
  ProgramRun run;
  RunSetup(kit, folder, folder, false, run);
  char installed[PATH_SIZE];
  InstalledPath(kit, DAT_INDEX, installed, sizeof installed);
  if (run.started && !run.hung && SameFileBytes(data, installed) &&
      run.boxCount == 2 && Same(run.boxes[1].text, "Successfully Installed!\n"
                                "To Activate this screen saver simply select "
                                "it in display properties.")) {
    Format(detail, size,
           "setup.exe installed the changed %s.dat and reported success: it "
           "does not check its files against its build",
           kit.saverName);
    return FAIL;
  }
  bool ok = CheckRun(kit, run, expected, detail, size) &&
            CheckFiles(kit, ALL & ~(1u << DAT_INDEX), folder, detail, size) &&
            CheckKey(kit, true, detail, size);
  return ok ? PASS : FAIL;
}

// A text value of the saver's key as setup.exe wrote it (by default its
// UninstallString): false when the key holds no such text.
bool UninstallCommand(const Kit &kit, char *command, size_t size,
                      const char *valueName = "UninstallString") {
  SavedKey key = {};
  bool found = false;
  if (ReadKey(HKEY_LOCAL_MACHINE, kit.uninstallKey, key)) {
    for (DWORD i = 0; i < key.valueCount && !found; ++i) {
      const SavedValue &value = key.values[i];
      found = Same(value.name, valueName) && value.type == REG_SZ &&
              value.size > 0 && value.size <= size &&
              value.data[value.size - 1] == '\0';
      if (found) {
        Copy(command, size, reinterpret_cast<const char *>(value.data));
      }
    }
  }
  FreeKey(key);
  return found;
}

// The removal's boxes are shown by the uninstaller's copy, which only the
// Toolhelp calls let the kit find.
Verdict CannotFollowTheCopy(char *detail, size_t size) {
  Copy(detail, size,
       "this system lacks the Toolhelp calls (as NT 4.0 does), so the kit "
       "cannot find the uninstaller's copy, which does the removal and shows "
       "its boxes");
  return NOT_APPLICABLE;
}

// Nothing in the Windows folder waits for the next restart, where it would
// take the files of an install made before it.
bool NothingPendingInWindowsFolder(const Kit &kit, char *detail,
                                   size_t size) {
  char pending[LINE_SIZE];
  if (DeletionPendingIn(kit, kit.windowsFolder, pending, sizeof pending)) {
    Format(detail, size,
           "the removal left %s to be deleted at the next restart, which "
           "would take the files of an install made before it",
           pending);
    return false;
  }
  return true;
}

// Installs, then removes as the system's list of removable programs does:
// the key's UninstallString is the command line. The uninstaller copies
// itself into the system's temporary folder and its copy asks and removes, so
// the boxes are the copy's. Afterwards none of the three files, no key,
// and nothing in the Windows folder waits for the next restart, where it
// would take a new install's files.
Verdict RoundTrip(const Kit &kit, char *detail, size_t size) {
  if (!CanFollowStartedProcesses()) {
    return CannotFollowTheCopy(detail, size);
  }
  Verdict installed = InstallFrom(kit, "round trip", false, detail, size);
  if (installed != PASS) {
    char reason[LINE_SIZE];
    Copy(reason, sizeof reason, detail);
    Format(detail, size, "the install: %s", reason);
    return installed;
  }
  char command[LINE_SIZE];
  if (!UninstallCommand(kit, command, sizeof command)) {
    Format(detail, size, "HKEY_LOCAL_MACHINE\\%s holds no UninstallString",
           kit.uninstallKey);
    return FAIL;
  }
  Expected expected = {};
  ExpectRemovalQuestion(kit, expected);
  ExpectRemoved(kit, expected);
  ProgramRun run;
  // The current folder is the kit's scratch folder, none of the saver's.
  RunProgram(command, kit.scratchRoot, false, ScenarioDeadline(kit), run);
  char folder[PATH_SIZE];
  ScratchFolder(kit, "round trip", folder, sizeof folder);
  if (!CheckRunOf(kit, "the removal", run, expected, detail, size) ||
      !CheckFiles(kit, 0, folder, detail, size) ||
      !CheckKey(kit, false, detail, size)) {
    return FAIL;
  }
  return NothingPendingInWindowsFolder(kit, detail, size) ? PASS : FAIL;
}

// Installs, puts a @SAVER_NAME@.dat that is another program's in the place
// of the saver's (as a saver named System meets the registry's SYSTEM.DAT
// on Windows 98), and removes as the list does: the install record still
// names the data file that setup.exe put there, so the removal names this
// one in a box as changed since its install and leaves it byte for byte,
// and removes the rest and the key.
Verdict OtherDataFileSurvives(const Kit &kit, char *detail, size_t size) {
  if (!CanFollowStartedProcesses()) {
    return CannotFollowTheCopy(detail, size);
  }
  Verdict installed =
      InstallFrom(kit, "another data file", false, detail, size);
  if (installed != PASS) {
    char reason[LINE_SIZE];
    Copy(reason, sizeof reason, detail);
    Format(detail, size, "the install: %s", reason);
    return installed;
  }
  char dat[PATH_SIZE];
  InstalledPath(kit, DAT_INDEX, dat, sizeof dat);
  static const unsigned char OTHER[] = "another program's data, not the saver's\r\n";
  const DWORD otherSize = sizeof OTHER - 1;
  char command[LINE_SIZE];
  if (!WriteWholeFile(dat, OTHER, otherSize)) {
    Format(detail, size, "could not write %s", dat);
    return FAIL;
  }
  if (!UninstallCommand(kit, command, sizeof command)) {
    Format(detail, size, "HKEY_LOCAL_MACHINE\\%s holds no UninstallString",
           kit.uninstallKey);
    return FAIL;
  }
  Expected expected = {};
  ExpectRemovalQuestion(kit, expected);
  Expect(expected, "File Left in Place, Changed Since It Was Installed:", dat,
         "ok", true);
  Expect(expected, kit.saverName, "Successfully Removed!", "ok", true);
  ProgramRun run;
  RunProgram(command, kit.scratchRoot, false, ScenarioDeadline(kit), run);
  if (!CheckRunOf(kit, "the removal", run, expected, detail, size) ||
      !CheckKey(kit, false, detail, size)) {
    return FAIL;
  }
  DWORD readSize = 0;
  unsigned char *now = ReadWholeFile(dat, readSize);
  bool same = now != nullptr && readSize == otherSize &&
              std::memcmp(now, OTHER, otherSize) == 0;
  std::free(now);
  if (!same) {
    Format(detail, size, "the removal changed or deleted %s", dat);
    return FAIL;
  }
  RemoveFile(dat);
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    char path[PATH_SIZE];
    InstalledPath(kit, i, path, sizeof path);
    if (i != DAT_INDEX && FileExists(path)) {
      Format(detail, size, "the removal left %s", path);
      return FAIL;
    }
  }
  return PASS;
}

// Installs and removes as a package manager does: setup.exe /S from a copy
// of the release, then the key's QuietUninstallString, each started and
// waited for. Neither shows a box and each exits 0; afterwards the three
// files and the key are there, then gone, and nothing in the Windows folder
// waits for the next restart.
Verdict UnattendedRoundTrip(const Kit &kit, char *detail, size_t size) {
  if (!CanFollowStartedProcesses()) {
    return CannotFollowTheCopy(detail, size);
  }
  const char *name = "unattended";
  char folder[PATH_SIZE];
  ScratchFolder(kit, name, folder, sizeof folder);
  if (!MakeReleaseCopy(kit, folder, ALL, detail, size)) {
    return FAIL;
  }
  char command[LINE_SIZE];
  Format(command, sizeof command, "\"%s\\setup.exe\" /S", folder);
  const Expected none = {};
  ProgramRun install;
  RunProgram(command, folder, false, ScenarioDeadline(kit), install);
  if (!CheckRunOf(kit, "setup.exe /S", install, none, detail, size) ||
      !CheckFiles(kit, ALL, folder, detail, size) ||
      !CheckKey(kit, true, detail, size)) {
    return FAIL;
  }
  if (!UninstallCommand(kit, command, sizeof command,
                        "QuietUninstallString")) {
    Format(detail, size,
           "HKEY_LOCAL_MACHINE\\%s holds no QuietUninstallString",
           kit.uninstallKey);
    return FAIL;
  }
  ProgramRun removal;
  RunProgram(command, kit.scratchRoot, false, ScenarioDeadline(kit), removal);
  if (!CheckRunOf(kit, "the unattended removal", removal, none, detail,
                  size) ||
      !CheckFiles(kit, 0, folder, detail, size) ||
      !CheckKey(kit, false, detail, size)) {
    return FAIL;
  }
  return NothingPendingInWindowsFolder(kit, detail, size) ? PASS : FAIL;
}

// Whether the three files in the Windows folder and the Uninstall key are
// there (`installed`) or not, looked for by the name in UTF-16 through the
// wide calls, which the NT family has (looked up by name: the 95 family's
// DLLs carry them only as stubs): the names as every program shows them,
// whatever the code page. The key's DisplayName must be the name too.
bool CheckWideNames(const Kit &kit, bool installed, char *detail,
                    size_t size) {
  using Attributes = DWORD(WINAPI *)(LPCWSTR);
  using OpenKey = LONG(WINAPI *)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
  using QueryValue = LONG(WINAPI *)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE,
                                    LPDWORD);
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  auto attributes = reinterpret_cast<Attributes>(reinterpret_cast<void *>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileAttributesW")));
  auto openKey = reinterpret_cast<OpenKey>(reinterpret_cast<void *>(
      GetProcAddress(advapi, "RegOpenKeyExW")));
  auto queryValue = reinterpret_cast<QueryValue>(reinterpret_cast<void *>(
      GetProcAddress(advapi, "RegQueryValueExW")));
  if (attributes == nullptr || openKey == nullptr || queryValue == nullptr) {
    Copy(detail, size, "the system has no GetFileAttributesW, RegOpenKeyExW "
                       "or RegQueryValueExW");
    return false;
  }
  WCHAR folder[PATH_SIZE];
  MultiByteToWideChar(CP_ACP, 0, kit.windowsFolder, -1, folder, PATH_SIZE);
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    WCHAR path[PATH_SIZE];
    WCHAR suffix[32];
    MultiByteToWideChar(CP_ACP, 0, PAYLOAD_SUFFIXES[i], -1, suffix, 32);
    size_t used = 0;
    const WCHAR *parts[] = {folder, L"\\", kit.saverNameWide, suffix};
    for (const WCHAR *part : parts) {
      for (; *part != 0 && used + 1 < PATH_SIZE; ++part) {
        path[used++] = *part;
      }
    }
    path[used] = 0;
    bool there = attributes(path) != INVALID_FILE_ATTRIBUTES;
    if (there != installed) {
      Format(detail, size, "the Windows folder %s %s%s by its name in "
             "UTF-16", there ? "holds" : "lacks", kit.saverName,
             PAYLOAD_SUFFIXES[i]);
      return false;
    }
  }
  WCHAR key[PATH_SIZE] =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  size_t used = 0;
  while (key[used] != 0) ++used;
  for (const WCHAR *at = kit.saverNameWide; *at != 0 && used + 1 < PATH_SIZE;)
    key[used++] = *at++;
  key[used] = 0;
  HKEY opened = nullptr;
  bool registered = openKey(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) ==
                    ERROR_SUCCESS;
  bool named = !registered;
  if (registered) {
    WCHAR shown[128] = {};
    DWORD type = 0;
    DWORD bytes = sizeof shown - sizeof shown[0];
    named = queryValue(opened, L"DisplayName", nullptr, &type,
                       reinterpret_cast<BYTE *>(shown),
                       &bytes) == ERROR_SUCCESS &&
            type == REG_SZ;
    for (int i = 0; named; ++i) {
      named = shown[i] == kit.saverNameWide[i];
      if (shown[i] == 0) break;
    }
    RegCloseKey(opened);
  }
  if (registered != installed || !named) {
    Format(detail, size, "by its name in UTF-16, HKEY_LOCAL_MACHINE\\%s %s",
           kit.uninstallKey,
           registered != installed
               ? (registered ? "is there" : "is not there")
               : "has a DisplayName other than the name in UTF-16");
    return false;
  }
  return true;
}

// A name beyond ASCII, unattended: setup.exe /S installs the three files
// and the key, and the key's QuietUninstallString removes them, as the
// other scenarios check them through the ANSI calls with the name in the
// system's code page; on the NT family also through the wide calls with
// the name in UTF-16, as Explorer and the list of programs show it, which
// a name stored or converted wrongly anywhere between the build's UTF-8
// and the system would fail.
Verdict NameBeyondAscii(const Kit &kit, char *detail, size_t size) {
  if (!kit.nameBeyondAscii) {
    Copy(detail, size, "the saver's name is ASCII");
    return NOT_APPLICABLE;
  }
  if (!CanFollowStartedProcesses()) {
    return CannotFollowTheCopy(detail, size);
  }
  bool nt = (GetVersion() & 0x80000000u) == 0;
  char folder[PATH_SIZE];
  ScratchFolder(kit, "beyond ASCII", folder, sizeof folder);
  if (!MakeReleaseCopy(kit, folder, ALL, detail, size)) {
    return FAIL;
  }
  char command[LINE_SIZE];
  Format(command, sizeof command, "\"%s\\setup.exe\" /S", folder);
  const Expected none = {};
  ProgramRun install;
  RunProgram(command, folder, false, ScenarioDeadline(kit), install);
  if (!CheckRunOf(kit, "setup.exe /S", install, none, detail, size) ||
      !CheckFiles(kit, ALL, folder, detail, size) ||
      !CheckKey(kit, true, detail, size) ||
      (nt && !CheckWideNames(kit, true, detail, size))) {
    return FAIL;
  }
  if (!UninstallCommand(kit, command, sizeof command,
                        "QuietUninstallString")) {
    Format(detail, size,
           "HKEY_LOCAL_MACHINE\\%s holds no QuietUninstallString",
           kit.uninstallKey);
    return FAIL;
  }
  ProgramRun removal;
  RunProgram(command, kit.scratchRoot, false, ScenarioDeadline(kit), removal);
  if (!CheckRunOf(kit, "the unattended removal", removal, none, detail,
                  size) ||
      !CheckFiles(kit, 0, folder, detail, size) ||
      !CheckKey(kit, false, detail, size) ||
      (nt && !CheckWideNames(kit, false, detail, size))) {
    return FAIL;
  }
  return PASS;
}

}  // namespace

bool MakeReleaseCopy(const Kit &kit, const char *folder, unsigned files,
                     char *problem, size_t size) {
  RemoveTree(folder);
  if (!CreateDirectoryA(folder, nullptr)) {
    Format(problem, size, "could not make the folder %s", folder);
    return false;
  }
  char source[PATH_SIZE];
  char target[PATH_SIZE];
  Format(source, sizeof source, "%ssetup.exe", kit.releaseFolder);
  Format(target, sizeof target, "%s\\setup.exe", folder);
  bool ok = CopyFileA(source, target, FALSE) != 0;
  for (int i = 0; ok && i < PAYLOAD_FILES; ++i) {
    if ((files & (1u << i)) == 0) {
      continue;
    }
    Format(source, sizeof source, "%s%s%s", kit.releaseFolder, kit.saverName,
           PAYLOAD_SUFFIXES[i]);
    Format(target, sizeof target, "%s\\%s%s", folder, kit.saverName,
           PAYLOAD_SUFFIXES[i]);
    ok = CopyFileA(source, target, FALSE) != 0;
  }
  if (!ok) {
    Format(problem, size, "could not copy %s to %s", source, target);
  }
  return ok;
}

DWORD ScenarioDeadline(const Kit &kit) {
  return GetTickCount() + kit.scenarioSeconds * 1000;
}

const Scenario SCENARIOS[] = {
    {"answer No: nothing changes", AnswerNo},
    {"clean install", CleanInstall},
    {"second run over an install", SecondRun},
    {"data file missing", DataFileMissing},
    {"uninstaller missing: no key", UninstallerMissing},
    {"payload file changed after the build", PayloadChanged},
    {"started by its quoted full path from another folder, with spaces",
     QuotedPathWithSpaces},
    {"install, then remove through the key's command: nothing left",
     RoundTrip},
    {"a data file of the saver's name that is another's survives a removal",
     OtherDataFileSurvives},
    {"unattended install and removal (/S): no box, exit code 0",
     UnattendedRoundTrip},
    {"planted DLL beside setup.exe", PlantedDll},
    {"a name beyond ASCII, unattended: its files and key named in Unicode",
     NameBeyondAscii},
};
const int SCENARIO_COUNT = sizeof SCENARIOS / sizeof SCENARIOS[0];
