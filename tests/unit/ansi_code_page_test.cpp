// The ANSI build against the system's code page: a name the code page
// holds installs, one it cannot hold reaches every ANSI call with '?' in
// place of what was lost, and every copy fails. This is why a name beyond
// ASCII is built wide (wide_setup_test.cpp installs the same names).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup.h"
#include "sim.h"

namespace {

struct CodePageCase {
  std::string name;
  UINT codePage;
  int exitCode;
};

class AnsiBuildCodePage : public ::testing::TestWithParam<CodePageCase> {
 protected:
  void SetUp() override { sim::Reset(); }
};

TEST_P(AnsiBuildCodePage, InstallsOnlyANameTheCodePageHolds) {
  const CodePageCase &c = GetParam();
  sim::SetCodePage(c.codePage);
  sim::SetString(1, c.name);
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    sim::WriteFile("A:\\" + c.name + suffix, sim::Payload(suffix));
  }
  sim::SetCommandLine("A:\\SETUP.EXE /S");
  char tail[] = "/S";
  EXPECT_EQ(c.exitCode, WinMain(sim::Module(), nullptr, tail, SW_SHOWDEFAULT));
  bool installed = c.exitCode == EXIT_INSTALLED;
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    EXPECT_EQ(installed, sim::FileExists("C:\\WINDOWS\\" + c.name + suffix));
  }
  EXPECT_EQ(installed,
            sim::KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                           "Uninstall\\" +
                           c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Names, AnsiBuildCodePage,
    ::testing::Values(CodePageCase{"Aurore Boréale", 1252, EXIT_INSTALLED},
                      CodePageCase{"Aurore Boréale", 1251, EXIT_COPY_FAILED},
                      CodePageCase{"極光", 932, EXIT_INSTALLED},
                      CodePageCase{"極光", 1252, EXIT_COPY_FAILED},
                      CodePageCase{"Quillaby", 932, EXIT_INSTALLED}));

}  // namespace
