// Every combination of what a run meets: each of the three copies made,
// refused, not the build's file (a byte changed, or cut short) or unreadable
// when read back, and, where the uninstaller arrived, each of the eight
// registry calls failing or not (without the uninstaller no registry call
// is made, so there is nothing to combine): 25 * (256 + 4) = 6500 whole
// runs, each compared with the model of the copy and registration rules,
// the install record among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include "run_model.h"

namespace {

using model::CopyOutcome;

std::string Describe(const model::RunFaults &faults) {
  std::string text = "copies:";
  for (CopyOutcome outcome : faults.copies) {
    text += std::string(" ") + model::Describe(outcome);
  }
  text += "; failing registry calls:";
  for (int call = 0; call < model::REGISTRY_CALL_COUNT; ++call) {
    if (faults.registryCallFails[call]) {
      text += " " + std::to_string(call + 1);
    }
  }
  return text;
}

// Every set of faults, in a fixed order.
std::vector<model::RunFaults> EveryCombination() {
  std::vector<model::RunFaults> combinations;
  for (CopyOutcome screenSaver : model::EVERY_COPY_OUTCOME) {
    for (CopyOutcome dataFile : model::EVERY_COPY_OUTCOME) {
      for (CopyOutcome uninstaller : model::EVERY_COPY_OUTCOME) {
        int registryCombinations = uninstaller == CopyOutcome::Made
                                       ? 1 << model::ENTRY_CALL_COUNT
                                       : 1;
        for (int registry = 0; registry < registryCombinations; ++registry) {
          model::RunFaults faults;
          faults.copies[0] = screenSaver;
          faults.copies[1] = dataFile;
          faults.copies[2] = uninstaller;
          for (int call = 0; call < model::ENTRY_CALL_COUNT; ++call) {
            faults.registryCallFails[call] = (registry >> call & 1) != 0;
          }
          combinations.push_back(faults);
        }
      }
    }
  }
  return combinations;
}

const sim::Operation REGISTRY_OPERATIONS[] = {
    sim::Operation::RegOpenKeyExA, sim::Operation::RegCreateKeyExA,
    sim::Operation::RegSetValueExA, sim::Operation::RegCloseKey};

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

// The registry calls of a run, by name, `count` of them: five opens, where
// they all succeeded the open that looks for the saver's key, the create,
// then sets only.
std::vector<std::string> RegistryCallsUpTo(int count, bool lookedForKey) {
  int opens = model::OPEN_COUNT + (lookedForKey ? 1 : 0);
  std::vector<std::string> names;
  for (int call = 0; call < count; ++call) {
    names.push_back(call < opens    ? "RegOpenKeyExA"
                    : call == opens ? "RegCreateKeyExA"
                                    : "RegSetValueExA");
  }
  return names;
}

class FaultCombinations : public SetupRunTest {};

TEST_F(FaultCombinations, EveryCombinationShowsWhatTheRulesSay) {
  const ::testing::TestResult &result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failedCombinations = 0;
  for (const model::RunFaults &faults : EveryCombination()) {
    SCOPED_TRACE(Describe(faults));
    int partsBefore = result.total_part_count();
    sim::Reset();
    model::Arrange(faults);
    model::ExpectedRun expected = model::Expect(faults);

    RunSetup();

    EXPECT_EQ(expected.boxes, BoxSummaries());
    int linked = 0;  // sources that are links, never copied
    for (model::CopyOutcome outcome : faults.copies) {
      linked += outcome == model::CopyOutcome::Linked ? 1 : 0;
    }
    EXPECT_EQ(3 - linked, sim::CallCount(sim::Operation::CopyFileA));
    EXPECT_EQ(0, sim::OpenFileCount()) << "a read-back left its file open";
    for (int copy = 0; copy < model::COPY_COUNT; ++copy) {
      std::string file =
          std::string("C:\\WINDOWS\\Quillaby") + model::SUFFIXES[copy];
      EXPECT_EQ(expected.installed[copy], sim::FileExists(file)) << file;
      if (expected.installed[copy]) {
        EXPECT_EQ(sim::Payload(model::SUFFIXES[copy]), sim::ReadFile(file));
      }
    }
    if (!expected.registryUsed) {
      EXPECT_EQ(0, RegistryCallCount())
          << "no registry call without uninstaller";
    } else {
      EXPECT_EQ(RegistryCallsUpTo(expected.registryCalls,
                                  expected.lookedForKey),
                RegistryCallNames());
      // The values the model says were set are there, and only those.
      EXPECT_EQ(!expected.registryCallFailed[model::SET_DISPLAY_NAME],
                sim::QueryValue(model::SAVER_KEY, "DisplayName").has_value());
      EXPECT_EQ(
          !expected.registryCallFailed[model::SET_UNINSTALL_STRING],
          sim::QueryValue(model::SAVER_KEY, "UninstallString").has_value());
      // The record holds each file copied and checked, with the SHA-256 of
      // the file as it lies in the Windows folder, and nothing for another.
      for (int copy = 0; copy < model::COPY_COUNT; ++copy) {
        std::string name = std::string("Quillaby") + model::SUFFIXES[copy];
        std::optional<sim::Value> value =
            sim::QueryValue(model::SAVER_KEY, name);
        EXPECT_EQ(expected.recorded[copy], value.has_value()) << name;
        if (expected.recorded[copy] && value) {
          EXPECT_EQ(REG_BINARY, value->type) << name;
          EXPECT_EQ(Sha256Of(sim::ReadFile("C:\\WINDOWS\\" + name)),
                    value->data)
              << name;
        }
      }
    }
    // Enough to see a pattern; the rest would only repeat it.
    if (result.total_part_count() != partsBefore && ++failedCombinations == 5) {
      FAIL() << "stopping after five combinations that differ from the rules";
    }
  }
}

}  // namespace
