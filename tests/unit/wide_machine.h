// The machine of the wide build's tests, for both programs: a fresh
// simulation with the wide layer's memory cleared, a saver installed as
// setup.exe leaves it, a run of the program, its boxes, and what a run may
// change.
#ifndef WIDE_MACHINE_H
#define WIDE_MACHINE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim.h"
#include "wide.h"

// The Windows folder of the simulation, with its backslash.
inline const std::string WINDOWS = "C:\\WINDOWS\\";
// The key beneath which each saver's key lies.
inline const std::string LIST_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// What follows the saver's name in each of its three files.
inline const char *const SUFFIXES[3] = {".scr", ".dat", "uninstall.exe"};

// A fixture over `Base` whose every test starts on a fresh machine, the
// wide layer remembering nothing of an earlier run.
template <class Base = ::testing::Test>
class FreshWideMachine : public Base {
 protected:
  void SetUp() override {
    sim::Reset();
    WideForget();
  }
};

// The same, the machine of the 95 family.
template <class Base = ::testing::Test>
class FreshWide95Machine : public FreshWideMachine<Base> {
 protected:
  void SetUp() override {
    FreshWideMachine<Base>::SetUp();
    sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  }
};

// The system the run meets: its family, its user's language (nullopt: the
// system lacks the call), its own language for both the system and the
// user's format, and its code page, the one the ANSI calls convert through
// and the one GetACP tells alike.
inline void SetSystem(DWORD platform, std::optional<LANGID> uiLanguage,
                      LANGID systemLanguage, UINT codePage) {
  sim::SetPlatform(platform);
  sim::SetLanguages(uiLanguage, systemLanguage, systemLanguage, codePage);
  sim::SetCodePage(codePage);
}

// Runs the program's WinMain with `tail` as the command line's tail.
inline int RunWinMain(const std::string &tail = "") {
  std::vector<char> text(tail.begin(), tail.end());
  text.push_back('\0');
  return WinMain(sim::Module(), nullptr, text.data(), SW_SHOWDEFAULT);
}

// The boxes shown, each as "W caption|text|style" (W through the wide
// call, A through the ANSI one).
inline std::vector<std::string> BoxSummaries() {
  std::vector<std::string> summaries;
  for (const sim::Box &box : sim::Boxes()) {
    summaries.push_back((box.wide ? "W " : "A ") + box.caption + "|" +
                        box.text + "|" + std::to_string(box.style));
  }
  return summaries;
}

// What setup.exe leaves: the three files of `name` in the Windows folder,
// and its key with DisplayName and UninstallString (`uninstallString`),
// in UTF-16 where `wide` (the NT family), else in the machine's own form.
inline void PutInstalledSaver(const std::string &name,
                              const std::string &uninstallString, bool wide) {
  for (const char *suffix : SUFFIXES) {
    sim::WriteFile(WINDOWS + name + suffix, sim::Payload(suffix));
  }
  std::string key = LIST_KEY + "\\" + name;
  if (wide) {
    sim::SetWideText(key, "DisplayName", REG_SZ, name);
    sim::SetWideText(key, "UninstallString", REG_SZ, uninstallString);
  } else {
    sim::SetValue(key, "DisplayName", REG_SZ, name + '\0');
    sim::SetValue(key, "UninstallString", REG_SZ, uninstallString + '\0');
  }
}

// What the machine holds that either program may change in the list:
// every file with its contents, and every key beneath the list with its
// values.
inline std::vector<std::string> FilesAndListState() {
  std::vector<std::string> state;
  for (const std::string &file : sim::FileNames()) {
    state.push_back(file + "=" + sim::ReadFile(file));
  }
  for (const std::string &key : sim::SubkeyNames(LIST_KEY)) {
    for (const std::string &value : sim::ValueNames(LIST_KEY + "\\" + key)) {
      state.push_back(key + ":" + value + "=" +
                      sim::QueryValue(LIST_KEY + "\\" + key, value)->data);
    }
  }
  return state;
}

#endif
