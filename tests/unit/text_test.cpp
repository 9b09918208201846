// The copy failure text's formatter: each "%s" takes the next text whole or
// as much as fits, nothing in a text is ever read as a format, and the
// result always ends inside its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core.h"

namespace {

struct FormatCase {
  const char *what;
  std::string format;
  std::string first;
  std::string second;
  std::string expected;
  bool fits;
};

class FormatTextTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTextTest, WritesTheFormatWithEachTextInItsPlace) {
  const FormatCase &param = GetParam();
  // One byte past the buffer shows any write beyond it.
  char buffer[TEXT_BUFFER_SIZE + 1];
  std::memset(buffer, '#', sizeof buffer);
  bool fits = FormatText(buffer, TEXT_BUFFER_SIZE, param.format.c_str(),
                         param.first.c_str(), param.second.c_str());
  EXPECT_EQ(param.expected, std::string(buffer)) << param.what;
  EXPECT_EQ(param.fits, fits) << param.what;
  EXPECT_EQ('#', buffer[TEXT_BUFFER_SIZE]) << param.what;
}

const std::string A_PATH = "A:\\Quillaby.dat";
const std::string C_PATH = "C:\\WINDOWS\\Quillaby.dat";

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTextTest,
    ::testing::Values(
        FormatCase{"two paths", "%s to %s", A_PATH, C_PATH,
                   A_PATH + " to " + C_PATH, true},
        FormatCase{"formats inside a text stay as they are", "%s to %s",
                   "A:\\100%s Pure%d.dat", "C:\\%n%%.dat",
                   "A:\\100%s Pure%d.dat to C:\\%n%%.dat", true},
        FormatCase{"a lone per cent sign and other conversions are copied",
                   "50% %d %s%", "x", "unused", "50% %d x%", true},
        FormatCase{"empty texts", "%s to %s", "", "", " to ", true},
        FormatCase{"exactly 255 bytes", "%s to %s", std::string(125, 'a'),
                   std::string(126, 'b'),
                   std::string(125, 'a') + " to " + std::string(126, 'b'),
                   true},
        FormatCase{"one byte too many: cut at 255", "%s to %s",
                   std::string(126, 'a'), std::string(126, 'b'),
                   std::string(126, 'a') + " to " + std::string(125, 'b'),
                   false},
        FormatCase{"the cut falls in the literal between the texts",
                   "%s to %s", std::string(253, 'a'), "",
                   std::string(253, 'a') + " t", false},
        FormatCase{"the first text alone overflows", "%s to %s",
                   std::string(300, 'a'), "b", std::string(255, 'a'), false}));

TEST(FormatTextTest, StartsAfreshWhateverTheBufferHeld) {
  char buffer[TEXT_BUFFER_SIZE];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(FormatText(buffer, sizeof buffer, "%s to %s", "a", "b"));
  EXPECT_STREQ("a to b", buffer);
}

}  // namespace
