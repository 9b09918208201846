// Every combination of the eleven results a run tests (three copies, five
// opens, one create, two sets): 2048 whole runs, each compared with what the
// rules of the copy stage and of the registration say it must show.
//
// The expectation is built by a small model of those rules, written here on
// its own rather than read from the program:
//   - each failed copy shows "SRC to DST" under "Error Copying File:";
//   - a failed uninstaller copy adds the no-uninstall notice, and then no
//     registry call is made at all;
//   - otherwise all eight registry calls are made, and each that fails shows
//     its own box under "Fatal Error". A failed open or create leaves the one
//     key variable a null key, so every later call beneath it fails too;
//   - the closing message is the success message exactly when all three
//     copies succeeded, whatever the registry did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup.h"
#include "sim.h"

namespace {

const int COPY_COUNT = 3;
const int OPEN_COUNT = 5;
const int REGISTRY_CALL_COUNT = 8;  // five opens, the create, two sets
const int RESULT_COUNT = COPY_COUNT + REGISTRY_CALL_COUNT;
const int SET_DISPLAY_NAME = 6;  // the registry calls that set the values
const int SET_UNINSTALL_STRING = 7;

const char *const SUFFIXES[COPY_COUNT] = {".scr", ".dat", "uninstall.exe"};
const char SAVER_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby";

const sim::Operation REGISTRY_OPERATIONS[] = {
    sim::Operation::RegOpenKeyExA, sim::Operation::RegCreateKeyExA,
    sim::Operation::RegSetValueExA, sim::Operation::RegCloseKey};

// The i-th registry call of a run (0 to 7): its operation and which call of
// that operation it is, counted from 1.
struct RegistryCall {
  sim::Operation operation;
  int nth;
  const char *failureText;
};

RegistryCall RegistryCallAt(int index) {
  if (index < OPEN_COUNT) {
    return {sim::Operation::RegOpenKeyExA, index + 1,
            "Unable to open registry key."};
  }
  if (index == OPEN_COUNT) {
    return {sim::Operation::RegCreateKeyExA, 1,
            "Unable to create registry key."};
  }
  return {sim::Operation::RegSetValueExA, index - OPEN_COUNT,
          "Unable to set val of registry key."};
}

// Bit i of a combination: the copy i fails (i < 3), or the registry call
// i - 3 fails.
bool CopyFails(int combination, int copy) {
  return (combination >> copy & 1) != 0;
}

bool RegistryCallFails(int combination, int call) {
  return (combination >> (COPY_COUNT + call) & 1) != 0;
}

std::string Describe(int combination) {
  std::string text = "failing:";
  const char *names[RESULT_COUNT] = {" copy.scr",
                                     " copy.dat",
                                     " copy-uninstall.exe",
                                     " open1",
                                     " open2",
                                     " open3",
                                     " open4",
                                     " open5",
                                     " create",
                                     " set-DisplayName",
                                     " set-UninstallString"};
  for (int bit = 0; bit < RESULT_COUNT; ++bit) {
    if ((combination >> bit & 1) != 0) {
      text += names[bit];
    }
  }
  return text == "failing:" ? "failing: nothing" : text;
}

std::string BoxLine(const std::string &caption, const std::string &text,
                    UINT style) {
  return caption + " | " + text + " | " + std::to_string(style);
}

const std::string CONFIRMATION =
    BoxLine("Quillaby Setup", "Do you want to install Quillaby?", 4);
const std::string SUCCESS =
    BoxLine("Quillaby",
            "Successfully Installed!\nTo Activate this screen saver simply "
            "select it in display properties.",
            0x40);
const std::string FAILURE =
    BoxLine("Quillaby",
            "There were errors in this installation.  Your screen saver may "
            "not work properly.",
            0x30);
const std::string NO_UNINSTALL =
    BoxLine("Quillaby", "This screen saver will not have an uninstall.", 0x40);

// What a run must show and leave behind for one combination.
struct Expected {
  std::vector<std::string> boxes;
  bool registryUsed;
  bool registryCallFailed[REGISTRY_CALL_COUNT];
};

Expected Model(int combination) {
  Expected expected = {};
  expected.boxes.push_back(CONFIRMATION);
  bool allCopied = true;
  for (int copy = 0; copy < COPY_COUNT; ++copy) {
    if (CopyFails(combination, copy)) {
      allCopied = false;
      std::string file = std::string("Quillaby") + SUFFIXES[copy];
      expected.boxes.push_back(BoxLine(
          "Error Copying File:", "A:\\" + file + " to C:\\WINDOWS\\" + file,
          0x10));
    }
  }
  expected.registryUsed = !CopyFails(combination, COPY_COUNT - 1);
  if (!expected.registryUsed) {
    expected.boxes.push_back(NO_UNINSTALL);
  } else {
    bool keyLost = false;  // an open or create failed: the key is null
    for (int call = 0; call < REGISTRY_CALL_COUNT; ++call) {
      bool fails = keyLost || RegistryCallFails(combination, call);
      expected.registryCallFailed[call] = fails;
      if (fails) {
        expected.boxes.push_back(
            BoxLine("Fatal Error", RegistryCallAt(call).failureText, 0));
      }
      if (fails &&
          RegistryCallAt(call).operation != sim::Operation::RegSetValueExA) {
        keyLost = true;
      }
    }
  }
  expected.boxes.push_back(allCopied ? SUCCESS : FAILURE);
  return expected;
}

std::vector<std::string> ShownBoxes() {
  std::vector<std::string> lines;
  for (const sim::Box &box : sim::Boxes()) {
    lines.push_back(box.owner == nullptr
                        ? BoxLine(box.caption, box.text, box.style)
                        : "(owned) " +
                              BoxLine(box.caption, box.text, box.style));
  }
  return lines;
}

int RegistryCallCount() {
  int count = 0;
  for (sim::Operation operation : REGISTRY_OPERATIONS) {
    count += sim::CallCount(operation);
  }
  return count;
}

// The registry lines of the transcript, in the order they were made, reduced
// to the operation's name.
std::vector<std::string> RegistryCallNames() {
  std::vector<std::string> names;
  for (const std::string &line : sim::Transcript()) {
    std::string name = line.substr(0, line.find('('));
    if (name.compare(0, 3, "Reg") == 0 && name != "RegCloseKey") {
      names.push_back(name);
    }
  }
  return names;
}

const std::vector<std::string> EIGHT_REGISTRY_CALLS = {
    "RegOpenKeyExA", "RegOpenKeyExA",   "RegOpenKeyExA",  "RegOpenKeyExA",
    "RegOpenKeyExA", "RegCreateKeyExA", "RegSetValueExA", "RegSetValueExA"};

TEST(FaultCombinations, EveryCombinationShowsWhatTheRulesSay) {
  const int combinations = 1 << RESULT_COUNT;
  const ::testing::TestResult &result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failedCombinations = 0;
  for (int combination = 0; combination < combinations; ++combination) {
    SCOPED_TRACE(Describe(combination));
    int partsBefore = result.total_part_count();
    sim::Reset();
    for (const char *suffix : SUFFIXES) {
      sim::WriteFile(std::string("A:\\Quillaby") + suffix,
                     std::string("contents of ") + suffix);
    }
    for (int copy = 0; copy < COPY_COUNT; ++copy) {
      if (CopyFails(combination, copy)) {
        sim::FailCall(sim::Operation::CopyFileA, copy + 1);
      }
    }
    for (int call = 0; call < REGISTRY_CALL_COUNT; ++call) {
      if (RegistryCallFails(combination, call)) {
        RegistryCall registryCall = RegistryCallAt(call);
        sim::FailCall(registryCall.operation, registryCall.nth);
      }
    }
    Expected expected = Model(combination);

    char noArguments[] = "";
    int exitCode = WinMain(sim::Module(), nullptr, noArguments, SW_SHOWDEFAULT);

    EXPECT_EQ(0, exitCode);
    std::vector<std::string> boxes = ShownBoxes();
    EXPECT_EQ(expected.boxes, boxes);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(expected.boxes.back(), boxes.back())
        << "the closing message must be the last box";
    EXPECT_EQ(3, sim::CallCount(sim::Operation::CopyFileA));
    for (int copy = 0; copy < COPY_COUNT; ++copy) {
      std::string file = std::string("C:\\WINDOWS\\Quillaby") + SUFFIXES[copy];
      EXPECT_EQ(!CopyFails(combination, copy), sim::FileExists(file)) << file;
    }
    if (!expected.registryUsed) {
      EXPECT_EQ(0, RegistryCallCount())
          << "no registry call without uninstaller";
    } else {
      EXPECT_EQ(EIGHT_REGISTRY_CALLS, RegistryCallNames());
      // The values the model says were set are there, and only those.
      EXPECT_EQ(!expected.registryCallFailed[SET_DISPLAY_NAME],
                sim::QueryValue(SAVER_KEY, "DisplayName").has_value());
      EXPECT_EQ(!expected.registryCallFailed[SET_UNINSTALL_STRING],
                sim::QueryValue(SAVER_KEY, "UninstallString").has_value());
    }
    // Enough to see a pattern; the rest would only repeat it.
    if (result.total_part_count() != partsBefore && ++failedCombinations == 5) {
      FAIL() << "stopping after five combinations that differ from the rules";
    }
  }
}

}  // namespace
