// Fuzzing the whole run: arbitrary bytes become the command line, the
// Windows folder and the saver's name that a run meets, and the run must
// still hold to what every run holds to:
//   - the exit code is 0, and the run ends with one of the two closing
//     messages, the success message only if all three copies were made;
//   - every path handed to CopyFileA is exactly the folder, the name and the
//     tail as they came, never a cut one; a file whose paths do not fit is
//     not copied at all;
//   - the registry gets the name and the uninstaller's path whole, and the
//     record names each copied file by its installed name, and is touched
//     only when the uninstaller was copied;
//   - every text and caption shown fits its 256-byte buffer.
// AddressSanitizer and UndefinedBehaviorSanitizer watch every byte on the way.
//
// Input: the command line, a NUL, the Windows folder, a NUL, then string 1
// (which may carry NULs of its own; the name ends at the first). Missing
// parts are empty.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <iterator>
#include <string>
#include <vector>

#include "setup.h"
#include "sim.h"

// The program's calls of CopyFileA and RegSetValueExA are routed here by
// the linker (--wrap), so that the arguments are seen exactly as passed.
struct CopyCall {
  std::string source;
  std::string destination;
  BOOL failIfExists;
  BOOL result;
};

struct SetCall {
  std::string name;
  std::string data;
  DWORD type;
};

static std::vector<CopyCall> copyCalls;
static std::vector<SetCall> setCalls;

extern "C" {
BOOL WINAPI __real_CopyFileA(LPCSTR source, LPCSTR destination,
                             BOOL failIfExists);
LONG WINAPI __real_RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved,
                                  DWORD type, const BYTE *data, DWORD size);

BOOL WINAPI __wrap_CopyFileA(LPCSTR source, LPCSTR destination,
                             BOOL failIfExists) {
  BOOL result = __real_CopyFileA(source, destination, failIfExists);
  copyCalls.push_back(CopyCall{source, destination, failIfExists, result});
  return result;
}

LONG WINAPI __wrap_RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved,
                                  DWORD type, const BYTE *data, DWORD size) {
  setCalls.push_back(SetCall{
      name, std::string(reinterpret_cast<const char *>(data), size), type});
  return __real_RegSetValueExA(key, name, reserved, type, data, size);
}
}

static void Check(bool holds, const char *what) {
  if (!holds) {
    fprintf(stderr, "setup_fuzzer: %s\n", what);
    abort();
  }
}

static const size_t LONGEST_TEXT = TEXT_BUFFER_SIZE - 1;

// The folder at the head of the command line, worked out here from the rules:
// a quoted path runs to the next quote or the end, an unquoted one to the
// first space or the end; the folder is all of it up to its last backslash.
static std::string FolderOfCommandLine(const std::string &commandLine) {
  std::string path;
  if (!commandLine.empty() && commandLine[0] == '"') {
    size_t closingQuote = commandLine.find('"', 1);
    path = closingQuote == std::string::npos
               ? commandLine.substr(1)
               : commandLine.substr(1, closingQuote - 1);
  } else {
    path = commandLine.substr(0, commandLine.find(' '));
  }
  size_t separator = path.find_last_of("\\/");  // either slash
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

static std::string TakePart(const uint8_t *&data, size_t &size) {
  const uint8_t *end = data;
  while (end != data + size && *end != 0) {
    ++end;
  }
  std::string part(reinterpret_cast<const char *>(data),
                   static_cast<size_t>(end - data));
  size_t taken = static_cast<size_t>(end - data) + (end != data + size);
  data += taken;
  size -= taken;
  return part;
}

static const char *const SUFFIXES[] = {".scr", ".dat", "uninstall.exe"};
static const char SUCCESS_TEXT[] =
    "Successfully Installed!\nTo Activate this screen saver simply select it "
    "in display properties.";
static const char FAILURE_TEXT[] =
    "There were errors in this installation.  Your screen saver may not work "
    "properly.";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The simulated command line holds 4095 bytes; far more than any path.
  std::string commandLine = TakePart(data, size).substr(0, 4000);
  std::string windowsFolder = TakePart(data, size);
  std::string stringOne(reinterpret_cast<const char *>(data), size);

  sim::Reset();
  sim::SetCommandLine(commandLine);
  sim::SetWindowsFolder(windowsFolder);
  sim::SetString(IDS_SAVER_NAME, stringOne);
  copyCalls.clear();
  setCalls.clear();

  // What the run must work with: the name as LoadStringA delivers it (to
  // the first NUL, at most 255 bytes), the folder from the command line, and
  // the Windows folder only if GetWindowsDirectoryA can deliver it at all.
  std::string name = stringOne.substr(0, stringOne.find('\0'));
  name = name.substr(0, LONGEST_TEXT);
  std::string sourceFolder = FolderOfCommandLine(commandLine);
  // A folder that fits and holds a question mark (where the code page lost
  // characters) gives way to the program's own folder, which the run makes
  // the current folder through the wide calls: the simulation's program is
  // A:\SETUP.EXE, the current folder A:\ already, and the files are then
  // taken by their bare names.
  if (sourceFolder.size() <= LONGEST_TEXT &&
      sourceFolder.find('?') != std::string::npos) {
    sourceFolder.clear();
  }
  bool windowsFolderDelivered =
      !windowsFolder.empty() && windowsFolder.size() <= LONGEST_TEXT;

  std::vector<CopyCall> expectedCopies;
  for (const char *suffix : SUFFIXES) {
    std::string source = sourceFolder + name + suffix;
    std::string destination = windowsFolder + "\\" + name + suffix;
    if (windowsFolderDelivered && source.size() <= LONGEST_TEXT &&
        destination.size() <= LONGEST_TEXT) {
      expectedCopies.push_back(CopyCall{source, destination, FALSE, TRUE});
      // Lay the build's file out where the run should look, so that
      // copies, their read-back and the registration get their turn too;
      // not where a folder is (the Windows folder, or one above an earlier
      // source), which no file can share a path with.
      if (!sim::IsFolder(source)) {
        sim::WriteFile(source, sim::Payload(suffix));
      }
    }
  }

  char noArguments[] = "";
  int exitCode = WinMain(sim::Module(), nullptr, noArguments, SW_SHOWDEFAULT);

  Check(exitCode == 0, "exit code is not 0");
  Check(copyCalls.size() == expectedCopies.size(),
        "a file was copied that does not fit, or one that fits was not");
  bool allCopied = copyCalls.size() == 3;
  for (size_t i = 0; i < copyCalls.size(); ++i) {
    Check(copyCalls[i].source == expectedCopies[i].source,
          "a source path is not the folder, name and tail as they came");
    Check(copyCalls[i].destination == expectedCopies[i].destination,
          "a destination path is not the Windows folder, name and tail");
    Check(copyCalls[i].failIfExists == FALSE, "an existing file is kept");
    allCopied = allCopied && copyCalls[i].result != 0;
  }

  const std::vector<sim::Box> &boxes = sim::Boxes();
  for (const sim::Box &box : boxes) {
    // The copy failure text alone has the room of two whole paths.
    Check(box.text.size() <= (box.caption == "Error Copying File:"
                                  ? COPY_FAILURE_TEXT_SIZE - 1u
                                  : LONGEST_TEXT),
          "a box text runs past its buffer");
    Check(box.caption.size() <= LONGEST_TEXT, "a caption runs past its buffer");
    Check(box.owner == nullptr, "a box has an owner window");
  }
  Check(boxes.size() >= 2, "no confirmation and closing message");
  const sim::Box &closing = boxes.back();
  bool closingIsSuccess =
      closing.text == SUCCESS_TEXT && closing.style == MB_ICONINFORMATION;
  bool closingIsFailure =
      closing.text == FAILURE_TEXT && closing.style == MB_ICONWARNING;
  Check(closing.caption == name && (closingIsSuccess || closingIsFailure),
        "the closing message is not the last box");
  // A name of nothing but backslashes, the empty one among them, names the
  // Uninstall key itself, which is there and is no entry of the saver's: it
  // is left as it is, and the saver is not registered.
  bool namesTheUninstallKey = name.find_first_not_of('\\') == std::string::npos;
  Check(closingIsSuccess == (allCopied && !namesTheUninstallKey),
        "the closing message does not match the copies");

  // The five levels, then the saver's key looked for.
  bool uninstallerCopied = expectedCopies.size() == 3 && copyCalls[2].result;
  Check(sim::CallCount(sim::Operation::RegOpenKeyExA) ==
            (uninstallerCopied ? 6 : 0),
        "the registry is used without the uninstaller, or not used with it");
  if (uninstallerCopied && namesTheUninstallKey) {
    Check(setCalls.empty() &&
              sim::CallCount(sim::Operation::RegCreateKeyExA) == 0,
          "the Uninstall key itself is written as the saver's entry");
  }
  if (uninstallerCopied && !namesTheUninstallKey) {
    const std::string &path = expectedCopies[2].destination;
    std::string command =
        path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
    // The two values that make the entry, first, then its description
    // (the host build names a publisher).
    static const char *const VALUE_NAMES[] = {
        "DisplayName",    "UninstallString", "QuietUninstallString",
        "DisplayIcon",    "DisplayVersion",  "Publisher",
        "EstimatedSize",  "NoModify",        "NoRepair"};
    std::vector<std::string> names(std::begin(VALUE_NAMES),
                                   std::end(VALUE_NAMES));
    // Then the install record: each file copied (and so checked, as the
    // build's payload is laid out), named by the saver's name and the
    // file's tail, as the installed file is (the configure refuses a name
    // with a backslash, which would make that a path; the name is used as
    // it is all the same).
    size_t described = names.size();
    for (size_t i = 0; i < copyCalls.size(); ++i) {
      if (copyCalls[i].result) {
        const std::string &destination = copyCalls[i].destination;
        for (const char *suffix : SUFFIXES) {
          std::string file = name + suffix;
          if (destination.size() >= file.size() &&
              destination.compare(destination.size() - file.size(),
                                  file.size(), file) == 0) {
            names.push_back(file);
            break;
          }
        }
      }
    }
    Check(setCalls.size() == names.size(), "not every value set, or more");
    for (size_t i = 0; i < setCalls.size() && i < names.size(); ++i) {
      Check(setCalls[i].name == names[i], "a value out of its order");
      Check(i < described ||
                (setCalls[i].type == REG_BINARY &&
                 setCalls[i].data.size() == SHA256_DIGEST_SIZE),
            "a record value is not 32 bytes of REG_BINARY");
    }
    Check(setCalls.size() > 2, "not both values set");
    Check(setCalls[0].name == "DisplayName" &&
              setCalls[0].data == name + std::string(1, '\0') &&
              setCalls[0].type == REG_SZ,
          "DisplayName is not the name with its NUL");
    Check(setCalls[1].name == "UninstallString" &&
              setCalls[1].data == command + std::string(1, '\0') &&
              setCalls[1].type == REG_SZ,
          "UninstallString is not the uninstaller's whole path");
    Check(setCalls[2].data == command + " /S" + std::string(1, '\0'),
          "QuietUninstallString is not the path with /S");
  }
  return 0;
}
