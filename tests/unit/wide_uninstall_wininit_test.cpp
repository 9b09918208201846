// The wide uninstaller's way out on the 95 family under a double-byte code
// page: the copy leaves its own file to the restart with its short path in
// WININIT.INI, which the system reads in its code page, so the line holds
// that code page's bytes, not the program's UTF-8. This build's name is
// "極光" (the host's wide build with languages, which this machine's
// English user leaves unused), which code page 932 holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim.h"
#include "uninstall.h"
#include "wide.h"
#include "wide_machine.h"

namespace {

const std::string NAME = "極光";
// "極光" in code page 932, and in UTF-8.
const std::string NAME_932 = "\x8B\xC9\x8C\xF5";

// The installed uninstaller, started from the list, copies itself away and
// starts the copy; the copy, once the original has ended, deletes the
// installed file and leaves its own, whose short name is Japanese, to the
// restart.
TEST(WideUninstallWininit, TheLineHoldsTheShortPathInTheSystemsCodePage) {
  sim::Reset();
  WideForget();
  ForgetOwnLanguage();
  SetSystem(VER_PLATFORM_WIN32_WINDOWS, std::nullopt, 0x0409, 932);
  sim::SetString(1, NAME);
  std::string own = WINDOWS + NAME + "uninstall.exe";
  PutInstalledSaver(NAME, own, false);
  sim::SetModulePath(own);
  sim::SetCommandLine(own + " /S");
  EXPECT_EQ(EXIT_REMOVED, RunWinMain("/S"));
  ASSERT_EQ(1u, sim::StartedProcesses().size());
  std::string copy = sim::StartedProcesses()[0].application;
  ASSERT_TRUE(sim::FileExists(copy)) << copy;
  sim::SetShortName(copy, NAME + "UN~1.EXE");

  std::string line = sim::StartedProcesses()[0].commandLine;
  std::string marker = "*removal-copy* ";
  ASSERT_NE(std::string::npos, line.find(marker)) << line;
  sim::SetModulePath(copy);
  sim::SetCommandLine(line);
  char handle[16];
  std::snprintf(handle, sizeof handle, "%lX",
                static_cast<unsigned long>(
                    reinterpret_cast<uintptr_t>(sim::AddEndedProcess())));
  EXPECT_EQ(0, RunWinMain(marker + handle));
  for (const char *suffix : SUFFIXES) {
    EXPECT_FALSE(sim::FileExists(WINDOWS + NAME + suffix)) << suffix;
  }
  std::string wininit = sim::ReadFile(WINDOWS + "WININIT.INI");
  std::string start = "[rename]\r\nNUL=C:\\WINDOWS\\Temp\\";
  std::string end = "\\" + NAME_932 + "UN~1.EXE\r\n";
  EXPECT_EQ(0u, wininit.find(start)) << wininit;
  ASSERT_GE(wininit.size(), end.size()) << wininit;
  EXPECT_EQ(end, wininit.substr(wininit.find("\r\n", start.size()) + 2 -
                                end.size()))
      << wininit;
  EXPECT_EQ(std::string::npos, wininit.find(NAME)) << wininit;
}

}  // namespace
