// The rules of the copy stage and the uninstall registration, written once
// as a small model that tests compare whole runs with, rather than read from
// the program:
//   - each failed copy shows "SRC to DST" under "Error Copying File:"; a copy
//     fails when CopyFileA refuses it, and also when the installed file, read
//     back, is not the build's (a byte changed, cut short) or cannot be read;
//     such a copy is removed again; a source that is a link is never copied
//     and fails too;
//   - a failed uninstaller copy adds the no-uninstall notice, and then no
//     registry call is made at all;
//   - otherwise the entry's eight registry calls are made (and between the
//     opens and the create, once the five levels are open, the saver's key
//     is looked for), and each that fails shows its own box under "Fatal
//     Error". A failed open or create
//     leaves the one key variable a null key, so every later call beneath it
//     fails too;
//   - only into a key that the create gave, the added values follow: the
//     seven of the description, then the record, one value for each file
//     that was copied and checked; a failed added value shows no box;
//   - the closing message is the success message exactly when all three
//     copies were made and none of the entry's eight calls failed.
#ifndef RUN_MODEL_H
#define RUN_MODEL_H

#include <string>
#include <vector>

#include "sim.h"

namespace model {

const int COPY_COUNT = 3;
const int OPEN_COUNT = 5;
// Five opens, the create, the two sets of the entry, then the seven of its
// description (QuietUninstallString, DisplayIcon, DisplayVersion, Publisher
// of the host build, EstimatedSize, NoModify, NoRepair), then the record's
// three at most.
const int ENTRY_CALL_COUNT = 8;  // up to the entry's two values
const int DESCRIPTION_CALL_COUNT = 7;
const int REGISTRY_CALL_COUNT = ENTRY_CALL_COUNT + DESCRIPTION_CALL_COUNT + 3;
const int SET_DISPLAY_NAME = 6;  // the registry calls that set the values
const int SET_UNINSTALL_STRING = 7;

extern const char *const SUFFIXES[COPY_COUNT];
extern const char SAVER_KEY[];

// What one copy of a run meets.
enum class CopyOutcome {
  Made,         // copied, and the copy is the build's file
  Refused,      // CopyFileA fails
  ByteChanged,  // the source has one byte changed since the build
  CutShort,     // the source lacks its last bytes
  Unreadable,   // the copy cannot be opened to be read back
  Linked,       // the source is a link (a reparse point): never copied
};
const int COPY_OUTCOME_COUNT = 6;
extern const CopyOutcome EVERY_COPY_OUTCOME[COPY_OUTCOME_COUNT];
const char *Describe(CopyOutcome outcome);

struct RunFaults {
  CopyOutcome copies[COPY_COUNT] = {CopyOutcome::Made, CopyOutcome::Made,
                                    CopyOutcome::Made};
  bool registryCallFails[REGISTRY_CALL_COUNT] = {};
};

// What a run must show and leave behind.
struct ExpectedRun {
  std::vector<std::string> boxes;  // as SetupRunTest::BoxSummaries shows them
  bool installed[COPY_COUNT];      // the file is in the Windows folder after
  bool registryUsed;
  int registryCalls;               // how many registry calls the run makes
  bool lookedForKey;               // the saver's key looked for (opened)
  bool registryCallFailed[REGISTRY_CALL_COUNT];
  bool recorded[COPY_COUNT];       // the record holds the file's digest
};

ExpectedRun Expect(const RunFaults &faults);

// On a fresh machine (sim::Reset): lays out the saver's files in A:\ and
// sets the faults, so that a run meets `faults`.
void Arrange(const RunFaults &faults);

// The i-th registry call of a run (0 to 14): its operation, which call of
// that operation it is (from 1), and the text of its failure box.
struct RegistryCall {
  sim::Operation operation;
  int nth;
  const char *failureText;
};
RegistryCall RegistryCallAt(int index);

}  // namespace model

#endif
