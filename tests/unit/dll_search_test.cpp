// The start-up's narrowing of the DLL search: the exact calls where the
// system offers SetDefaultDllDirectories and where it does not, and a run
// that goes on the same whatever they met.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.h"

using ::testing::ElementsAreArray;

namespace {

// The start of all three expected transcripts: kernel32's handle is asked for before the export
// can be looked up, whether or not the export is there.
const char KERNEL[] = R"(GetModuleHandleA("kernel32.dll") = kernel32)";

struct DllSearchCase {
  // Printed with each failed expectation, because the parameterized tests are otherwise told apart
  // only by their index.
  const char *what;
  bool exported;
  bool callFails;
  std::vector<std::string> transcript;
  // The flags in force once the start-up is over: LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800) where the
  // call succeeded, and 0, the untouched state, where it was refused or not exported.
  DWORD searchAfterwards;
};

class DllSearchTest : public SetupRunTest,
                      public ::testing::WithParamInterface<DllSearchCase> {};

TEST_P(DllSearchTest, SystemFolderOnlyWhereTheSystemOffersIt) {
  const DllSearchCase &param = GetParam();
  sim::SetDllDirectoriesExported(param.exported);
  if (param.callFails) {
    // Has to be set before RestrictDllSearch runs; its single call then returns 0, as the
    // transcript of the refused case shows.
    sim::FailCall(sim::Operation::SetDefaultDllDirectories, 1);
  }
  RestrictDllSearch();
  // Matches the whole transcript in order, so an extra call, such as a retry after a refusal,
  // fails the test as surely as a missing one.
  EXPECT_THAT(sim::Transcript(), ElementsAreArray(param.transcript))
      << param.what;
  EXPECT_EQ(param.searchAfterwards, sim::DllSearchFlags()) << param.what;
  EXPECT_TRUE(sim::Boxes().empty()) << param.what;
}

INSTANTIATE_TEST_SUITE_P(
    Systems, DllSearchTest,
    ::testing::Values(
        DllSearchCase{"Windows 8 and later, Vista and 7 updated",
                      true,
                      false,
                      {KERNEL,
                       R"(GetProcAddress(kernel32, "SetDefaultDllDirectories") = found)",
                       "SetDefaultDllDirectories(0x800) = 1"},
                      LOAD_LIBRARY_SEARCH_SYSTEM32},
        DllSearchCase{"the call refused",
                      true,
                      true,
                      {KERNEL,
                       R"(GetProcAddress(kernel32, "SetDefaultDllDirectories") = found)",
                       "SetDefaultDllDirectories(0x800) = 0"},
                      0},
        DllSearchCase{"95, 98, Me, NT 4, 2000, XP: not exported",
                      false,
                      false,
                      {KERNEL,
                       R"(GetProcAddress(kernel32, "SetDefaultDllDirectories") = NULL)"},
                      0}));

// Whatever the start-up met, the run that follows makes the same calls and
// shows the same boxes as a run without it.
TEST_F(SetupRunTest, RunIsTheSameAfterEveryOutcomeOfTheStartUp) {
  PutSaverFiles("A:\\");
  RunSetup();
  // Has to be a copy, since the Reset calls in the loop start the transcript afresh.
  const std::vector<std::string> plain = sim::Transcript();
  for (bool exported : {true, false}) {
    for (bool callFails : {true, false}) {
      sim::Reset();
      // Reset takes the saver's files away too; without putting them back, the run would fail its
      // copies and differ from the plain one.
      PutSaverFiles("A:\\");
      sim::SetDllDirectoriesExported(exported);
      if (callFails) {
        // With the function not exported this failure is set but never met, so that combination
        // has to behave like the plain missing export.
        sim::FailCall(sim::Operation::SetDefaultDllDirectories, 1);
      }
      RestrictDllSearch();
      // The start-up's own lines, three with the export and two without, are counted here and
      // skipped below, which leaves only what RunSetup did to compare with the plain run.
      size_t startUpCalls = sim::Transcript().size();
      RunSetup();
      std::vector<std::string> run(
          sim::Transcript().begin() +
              static_cast<std::ptrdiff_t>(startUpCalls),
          sim::Transcript().end());
      EXPECT_EQ(plain, run) << "exported " << exported << ", fails "
                            << callFails;
    }
  }
}

}  // namespace
