// The driver: platform check, the saver's name, the confirmation and the
// closing message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "run_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The type 0x10 is MB_ICONERROR, and the result 1 is IDOK.
const char WIN32S_REFUSAL[] =
    R"(MessageBoxA(NULL, "This program is not designed to be run under WIN32s.", "Error", 0x10) = 1)";
// The type 0x4 is MB_YESNO, and the result 6 is IDYES, which the simulation gives when a test sets
// no answer of its own.
const char CONFIRMATION[] =
    R"(MessageBoxA(NULL, "Do you want to install Quillaby?", "Quillaby Setup", 0x4) = 6)";

struct PlatformCase {
  DWORD platformId;
  // Only the opening lines of the run; what follows them is not compared, just whether anything
  // follows.
  std::vector<std::string> transcriptStart;
  bool runGoesOn;
};

class PlatformTest : public SetupRunTest,
                     public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(PlatformTest, DecidesWhetherTheRunGoesOn) {
  const PlatformCase &param = GetParam();
  sim::SetPlatform(param.platformId);
  RunSetup();
  const std::vector<std::string> &transcript = sim::Transcript();
  // The smaller of the two sizes keeps the range inside the transcript. A run that stopped too
  // early gives a shorter vector and a plain mismatch instead of a read past the end.
  std::vector<std::string> start(
      transcript.begin(),
      transcript.begin() +
          static_cast<std::ptrdiff_t>(
              std::min(transcript.size(), param.transcriptStart.size())));
  EXPECT_EQ(param.transcriptStart, start);
  // Going on means at least one call after the expected start. Under Win32s the two expected lines
  // are the whole transcript, so 2 > 2 is false; on NT the command line is fetched after the three
  // expected lines.
  EXPECT_EQ(param.runGoesOn, transcript.size() > param.transcriptStart.size());
}

// The named identifiers are 0, 1 and 2, so 3 stands for a platform outside them: that run ends
// after the version query without showing a box. The result 8 of LoadStringA is the length of
// "Quillaby".
INSTANTIATE_TEST_SUITE_P(
    EveryPlatformIdentifier, PlatformTest,
    ::testing::Values(
        PlatformCase{VER_PLATFORM_WIN32s,
                     {"GetVersionExA(148) = 1", WIN32S_REFUSAL},
                     false},
        PlatformCase{VER_PLATFORM_WIN32_WINDOWS,
                     {"GetVersionExA(148) = 1",
                      "LoadStringA(setup, 1, 256) = 8", CONFIRMATION},
                     true},
        PlatformCase{VER_PLATFORM_WIN32_NT,
                     {"GetVersionExA(148) = 1",
                      "LoadStringA(setup, 1, 256) = 8", CONFIRMATION},
                     true},
        PlatformCase{3, {"GetVersionExA(148) = 1"}, false}));

// VER_PLATFORM_WIN32s is 0, so a structure left zeroed by a failed query would read as Win32s. The
// single transcript line proves that the result is checked before the identifier is used and that
// no box appears.
TEST_F(SetupRunTest, FailedVersionQueryEndsQuietlyInsteadOfRefusingWin32s) {
  sim::SetPlatform(VER_PLATFORM_WIN32s);
  sim::FailCall(sim::Operation::GetVersionExA, 1);
  RunSetup();
  EXPECT_THAT(sim::Transcript(), ElementsAre("GetVersionExA(148) = 0"));
}

TEST_F(SetupRunTest, AnsweringNoTouchesNothing) {
  // With the files in place, only the answer can keep them from being installed.
  PutSaverFiles("A:\\");
  sim::AnswerNextBox(IDNO);
  RunSetup();
  EXPECT_THAT(
      sim::Transcript(),
      ElementsAre(
          "GetVersionExA(148) = 1", "LoadStringA(setup, 1, 256) = 8",
          R"(MessageBoxA(NULL, "Do you want to install Quillaby?", "Quillaby Setup", 0x4) = 7)"));
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_THAT(sim::SubkeyNames(
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
              IsEmpty());
}

// Any answer but No goes on: Yes, and 0 from a confirmation box that the
// system failed to show.
class AnswerTest : public SetupRunTest,
                   public ::testing::WithParamInterface<int> {};

TEST_P(AnswerTest, AnyAnswerButNoInstalls) {
  PutSaverFiles("A:\\");
  if (GetParam() == 0) {
    // Fails the first box alone, the confirmation, so the closing message is still shown and can
    // be checked.
    sim::FailCall(sim::Operation::MessageBoxA, 1);
  } else {
    sim::AnswerNextBox(GetParam());
  }
  RunSetup();
  // Stops the test here on any other count, since the next lines index both boxes.
  ASSERT_EQ(2u, sim::Boxes().size());
  EXPECT_EQ(GetParam(), sim::Boxes()[0].result);
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries()[1]);
  // The uninstaller is the last of the three files copied, so finding it shows that the run went
  // through all the copies.
  EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\Quillabyuninstall.exe"));
}

INSTANTIATE_TEST_SUITE_P(YesOrFailedBox, AnswerTest,
                         ::testing::Values(IDYES, 0));

TEST_F(SetupRunTest, ClosingMessagesAreExact) {
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                          SUCCESS_BOX));
  EXPECT_EQ(nullptr, sim::Boxes()[1].owner);

  // Drops the saver's files along with the first run's boxes, so the second run finds nothing to
  // copy and closes with the failure text.
  sim::Reset();
  RunSetup();
  // Only the last box is compared, as boxes for the failed copies come before the closing message.
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
  for (const sim::Box &box : sim::Boxes()) {
    EXPECT_EQ(nullptr, box.owner) << box.text;
  }
}

TEST_F(SetupRunTest, NameWithSpacesIsShownWithItsSpaces) {
  sim::SetString(IDS_SAVER_NAME, "Night Sky");
  PutSaverFiles("A:\\", "Night Sky");
  RunSetup();
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Night Sky Setup|Do you want to install Night Sky?|4",
                          "Night Sky|Successfully Installed!\nTo Activate this "
                          "screen saver simply select it in display "
                          "properties.|64"));
}

TEST_F(SetupRunTest, MissingNameGivesEmptyTexts) {
  sim::RemoveString(IDS_SAVER_NAME);
  // Ends the run at the confirmation, leaving one box to compare; its caption begins with the
  // space that normally follows the name.
  sim::AnswerNextBox(IDNO);
  RunSetup();
  EXPECT_THAT(BoxSummaries(), ElementsAre(" Setup|Do you want to install ?|4"));
}

// The question holds 24 characters besides the name, so 231 bytes is the
// longest name shown whole; a longer one is cut at the buffer, never past.
struct LongNameCase {
  size_t nameLength;
  // The last two characters of the question: "n?" while the question mark still fits, "nn" once it
  // has been cut off.
  std::string questionEnd;
  size_t questionLength;
  // The caption adds the 6 characters of " Setup" to the name, so it stays whole for longer than
  // the question: 231 + 6 = 237, and 249 + 6 = 255 just fits.
  size_t captionLength;
};

class LongNameTest : public SetupRunTest,
                     public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameTest, TextsStayInTheirBuffers) {
  const LongNameCase &param = GetParam();
  std::string name(param.nameLength, 'n');
  sim::SetString(IDS_SAVER_NAME, name);
  // No files are put in place, so the copies fail and their boxes, which hold whole paths built
  // from the long name, are measured as well.
  RunSetup();
  const std::vector<sim::Box> &boxes = sim::Boxes();
  ASSERT_FALSE(boxes.empty());
  const sim::Box &question = boxes.front();
  // The fixed words take 23 characters, and five of the name make the 28 compared here.
  EXPECT_EQ("Do you want to install " + name.substr(0, 5),
            question.text.substr(0, 28));
  EXPECT_EQ(param.questionLength, question.text.size());
  EXPECT_EQ(param.questionEnd, question.text.substr(question.text.size() - 2));
  EXPECT_EQ(param.captionLength, question.caption.size());
  // The copy failure text alone has the room of two whole paths.
  for (const sim::Box &box : boxes) {
    // The caption tells which limit applies; in both, one byte of the buffer is kept for the
    // terminating null.
    EXPECT_LE(box.text.size(), box.caption == "Error Copying File:"
                                   ? COPY_FAILURE_TEXT_SIZE - 1u
                                   : 255u);
    EXPECT_LE(box.caption.size(), 255u);
  }
  // However long the name, the run still reaches its closing message, whose text does not contain
  // the name.
  EXPECT_EQ(
      "There were errors in this installation.  Your screen saver may "
      "not work properly.",
      boxes.back().text);
}

// At 232 the question would need 256 characters and loses its question mark. 249 is the longest
// name with a whole caption, 255 the longest that the 256-byte name buffer holds, and 300 is
// already cut when it is loaded.
INSTANTIATE_TEST_SUITE_P(AtAndPastTheLongest, LongNameTest,
                         ::testing::Values(LongNameCase{231, "n?", 255, 237},
                                           LongNameCase{232, "nn", 255, 238},
                                           LongNameCase{249, "nn", 255, 255},
                                           LongNameCase{255, "nn", 255, 255},
                                           LongNameCase{300, "nn", 255, 255}));

}  // namespace
