// The decision between the two compression routines: each of its inputs
// fed as values (a processor without CPUID, without the SHA extensions or
// SSSE3, with them but without the system's word, with all of them), and
// the system's word as the simulated Windows gives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include "setup.h"
#include "sim.h"

namespace {

const DWORD SSSE3 = 1U << 9;
const DWORD SHA = 1U << 29;

struct Inputs {
  const char *label;
  ProcessorFacts facts;
  bool systemSavesXmm;
  bool fast;
};

class Sha256Decision : public ::testing::TestWithParam<Inputs> {};

TEST_P(Sha256Decision, PicksTheFastRoutineOnlyWhereAllIsThere) {
  const Inputs &inputs = GetParam();
  Sha256Compress *expected =
      inputs.fast ? Sha256CompressFast : Sha256CompressPortable;
  EXPECT_EQ(expected, Sha256CompressFor(inputs.facts, inputs.systemSavesXmm));
}

// Every bit of leaf 1 ECX and leaf 7 EBX set, but for the one a case takes
// away: a missing feature is noticed among any others.
const DWORD ALL = 0xFFFFFFFFU;

INSTANTIATE_TEST_SUITE_P(
    Inputs, Sha256Decision,
    ::testing::Values(
        Inputs{"AllThere", {true, 7, SSSE3, SHA}, true, true},
        Inputs{"AllThereAmongOthers", {true, 0x20, ALL, ALL}, true, true},
        // A 386 or early 486: whatever the words say, they were not read.
        Inputs{"NoCpuid", {false, 7, ALL, ALL}, true, false},
        Inputs{"NoLeaf7", {true, 6, ALL, ALL}, true, false},
        Inputs{"NoShaExtensions", {true, 7, ALL, ALL & ~SHA}, true, false},
        Inputs{"NoSsse3", {true, 7, ALL & ~SSSE3, ALL}, true, false},
        // Windows 95 on today's processor, or a system in a virtual
        // machine that does not save the XMM registers.
        Inputs{"NoWordOfTheSystem", {true, 7, ALL, ALL}, false, false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// What the system is asked, and how its answer counts: KERNEL32's
// IsProcessorFeaturePresent, looked up by name, asked about SSE2 (10), which
// decides the routine, then about AVX (39), which alone decides whether the
// fast routine clears the vector registers' upper halves first.
struct SystemCase {
  const char *label;
  bool exported;
  bool savesXmm;
  bool hasAvx;
  bool fast;
  bool clears;
  std::vector<DWORD> asked;
};

class Sha256SystemWord : public SetupRunTest,
                         public ::testing::WithParamInterface<SystemCase> {};

TEST_P(Sha256SystemWord, CountsOnlyTheSystemsYes) {
  const SystemCase &system = GetParam();
  sim::SetProcessor(true, 7, SSSE3, SHA);
  sim::SetProcessorFeatureCall(system.exported, system.savesXmm, system.hasAvx);
  // The opposite of what the case expects, so that the decision must set it.
  Sha256FastClearsUpperHalves = !system.clears;
  Sha256Compress *expected =
      system.fast ? Sha256CompressFast : Sha256CompressPortable;
  EXPECT_EQ(expected, ChooseSha256Compress());
  EXPECT_EQ(system.clears, Sha256FastClearsUpperHalves != FALSE);
  EXPECT_EQ(system.asked, sim::ProcessorFeaturesAsked());
}

INSTANTIATE_TEST_SUITE_P(
    Systems, Sha256SystemWord,
    ::testing::Values(
        SystemCase{"SaysYes", true, true, false, true, false, {10, 39}},
        SystemCase{"SaysYesAndAvx", true, true, true, true, true, {10, 39}},
        SystemCase{"SaysNo", true, false, false, false, false, {10, 39}},
        // A system that says AVX but not SSE2 is no system; the word on AVX
        // still only counts for the upper halves.
        SystemCase{"SaysAvxOnly", true, false, true, false, true, {10, 39}},
        SystemCase{"LacksTheCall", false, true, true, false, false, {}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// The processor's own facts count as much: without CPUID the system's yes
// changes nothing.
TEST_F(SetupRunTest, SystemsYesWithoutCpuidKeepsThePortableRoutine) {
  sim::SetProcessor(false, 0, 0, 0);
  EXPECT_EQ(Sha256CompressPortable, ChooseSha256Compress());
}

// A whole run on a processor of each kind installs all three files: the
// routine changes nothing a user sees, and the decision is made once.
class RoutineRunTest : public SetupRunTest,
                       public ::testing::WithParamInterface<bool> {};

TEST_P(RoutineRunTest, InstallsAllThreeFilesEitherWay) {
  bool hasCpuid = GetParam();
  bool thisMachineRunsFast = ChooseSha256Compress() == Sha256CompressFast;
  if (hasCpuid && !thisMachineRunsFast) {
    GTEST_SKIP() << "this machine cannot run the fast routine";
  }
  sim::Reset();
  sim::SetProcessor(hasCpuid, hasCpuid ? 7 : 0, hasCpuid ? SSSE3 : 0,
                    hasCpuid ? SHA : 0);
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
  EXPECT_EQ((std::vector<DWORD>{10, 39}), sim::ProcessorFeaturesAsked());
}

INSTANTIATE_TEST_SUITE_P(Processors, RoutineRunTest, ::testing::Bool(),
                         [](const auto &caseInfo) {
                           return std::string(caseInfo.param
                                                  ? "WithShaExtensions"
                                                  : "Without386Cpuid");
                         });

}  // namespace
