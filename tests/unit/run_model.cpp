// The model of the copy and registration rules, and the machine that makes a
// run meet a given set of faults.
#include "run_model.h"

#include "run_fixture.h"

namespace model {

const char *const SUFFIXES[COPY_COUNT] = {".scr", ".dat", "uninstall.exe"};
const char SAVER_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby";

const CopyOutcome EVERY_COPY_OUTCOME[COPY_OUTCOME_COUNT] = {
    CopyOutcome::Made,     CopyOutcome::Refused,    CopyOutcome::ByteChanged,
    CopyOutcome::CutShort, CopyOutcome::Unreadable, CopyOutcome::Linked};

const char *Describe(CopyOutcome outcome) {
  switch (outcome) {
  case CopyOutcome::Made:
    return "made";
  case CopyOutcome::Refused:
    return "refused";
  case CopyOutcome::ByteChanged:
    return "byte-changed";
  case CopyOutcome::CutShort:
    return "cut-short";
  case CopyOutcome::Unreadable:
    return "unreadable";
  case CopyOutcome::Linked:
    return "linked";
  }
  return "?";
}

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

ExpectedRun Expect(const RunFaults &faults) {
  ExpectedRun expected = {};
  expected.boxes.push_back("Quillaby Setup|Do you want to install Quillaby?|4");
  bool allCopied = true;
  bool registered = true;
  for (int copy = 0; copy < COPY_COUNT; ++copy) {
    expected.installed[copy] = faults.copies[copy] == CopyOutcome::Made;
    if (!expected.installed[copy]) {
      allCopied = false;
      std::string file = std::string("Quillaby") + SUFFIXES[copy];
      expected.boxes.push_back(
          CopyFailureBox("A:\\" + file, "C:\\WINDOWS\\" + file));
    }
  }
  expected.registryUsed = expected.installed[COPY_COUNT - 1];
  if (!expected.registryUsed) {
    expected.boxes.push_back(NO_UNINSTALL_BOX);
  } else {
    bool keyLost = false;  // an open or create failed: the key is null
    for (int call = 0; call < ENTRY_CALL_COUNT; ++call) {
      bool fails = keyLost || faults.registryCallFails[call];
      expected.registryCallFailed[call] = fails;
      if (fails) {
        registered = false;
        expected.boxes.push_back(std::string("Fatal Error|") +
                                 RegistryCallAt(call).failureText + "|0");
      }
      if (fails &&
          RegistryCallAt(call).operation != sim::Operation::RegSetValueExA) {
        keyLost = true;
      }
    }
    // The saver's key is looked for once the five levels were opened.
    bool looked = true;
    for (int call = 0; call < OPEN_COUNT; ++call) {
      looked = looked && !faults.registryCallFails[call];
    }
    expected.lookedForKey = looked;
    expected.registryCalls = ENTRY_CALL_COUNT + (looked ? 1 : 0);
    if (!keyLost) {
      expected.registryCalls += DESCRIPTION_CALL_COUNT;
      for (int copy = 0; copy < COPY_COUNT; ++copy) {
        if (expected.installed[copy]) {
          expected.recorded[copy] = !faults.registryCallFails
                                        [expected.registryCalls - 1];
          ++expected.registryCalls;
        }
      }
    }
  }
  expected.boxes.push_back(allCopied && registered ? SUCCESS_BOX
                                                   : FAILURE_BOX);
  return expected;
}

// The source as the outcome wants it: the build's file, or one that differs.
static std::string SourceContents(CopyOutcome outcome,
                                  const std::string &suffix) {
  std::string contents = sim::Payload(suffix);
  if (outcome == CopyOutcome::ByteChanged) {
    contents[contents.size() / 2] ^= 0x01;
  } else if (outcome == CopyOutcome::CutShort) {
    contents.resize(contents.size() - 1);
  }
  return contents;
}

void Arrange(const RunFaults &faults) {
  int readBacks = 0;  // each copy that CopyFileA makes is opened to be read
  int copies = 0;     // each source that is not a link is copied
  for (int copy = 0; copy < COPY_COUNT; ++copy) {
    CopyOutcome outcome = faults.copies[copy];
    sim::WriteFile(std::string("A:\\Quillaby") + SUFFIXES[copy],
                   SourceContents(outcome, SUFFIXES[copy]));
    if (outcome == CopyOutcome::Linked) {
      sim::SetReparsePoint(std::string("A:\\Quillaby") + SUFFIXES[copy]);
      continue;
    }
    ++copies;
    if (outcome == CopyOutcome::Refused) {
      sim::FailCall(sim::Operation::CopyFileA, copies);
      continue;
    }
    ++readBacks;
    if (outcome == CopyOutcome::Unreadable) {
      sim::FailCall(sim::Operation::CreateFileA, readBacks);
    }
  }
  for (int call = 0; call < REGISTRY_CALL_COUNT; ++call) {
    if (faults.registryCallFails[call]) {
      RegistryCall registryCall = RegistryCallAt(call);
      sim::FailCall(registryCall.operation, registryCall.nth);
    }
  }
}

}  // namespace model
