// The fixture in the simulated Windows: a fresh machine for each check.
#include <sim.h>

#include "fixture.h"
#include "strings.h"

namespace fixture {

void Begin() {
  sim::Reset();
  // As Wine, which the same checks run against: a system of today.
  sim::SetDllDirectoriesExported(true);
  sim::AddFolder(Folder());
  sim::SetString(1, CONFORMANCE_NAME);
  sim::SetString(2, CONFORMANCE_FORTY);
  sim::SetString(3, CONFORMANCE_LONG);
  sim::SetString(CONFORMANCE_OTHER_ID, CONFORMANCE_OTHER);
  // The program's own file, as the system has it.
  sim::SetModulePath(Folder() + "\\conformance.exe");
  sim::WriteFile(Folder() + "\\conformance.exe", "the program");
}

void End() {}

HINSTANCE Module() {
  return sim::Module();
}

std::string Folder() {
  return "C:\\CONFORMANCE";
}

void WriteFile(const std::string &path, const std::string &contents) {
  sim::WriteFile(path, contents);
}

bool FileExists(const std::string &path) {
  return sim::FileExists(path);
}

std::string ReadFile(const std::string &path) {
  return sim::ReadFile(path);
}

void SetReadOnly(const std::string &path) {
  sim::SetReadOnly(path, true);
}

bool IsReadOnly(const std::string &path) {
  return sim::IsReadOnly(path);
}

void Lock(const std::string &path) {
  sim::SetLocked(path, true);
}

bool ReadValue(const std::string &keyPath, const std::string &name, DWORD *type,
               std::string *bytes) {
  std::optional<sim::Value> value = sim::QueryValue(keyPath, name);
  if (!value) {
    return false;
  }
  *type = value->type;
  *bytes = value->data;
  return true;
}

// The list at the offset that bytes 16 to 19 of the descriptor give, its
// size in its own bytes 2 and 3.
std::string FolderAccessList(const std::string &path) {
  std::optional<std::string> descriptor = sim::FolderSecurity(path);
  if (!descriptor || descriptor->size() < 20) {
    return "";
  }
  const std::string &bytes = *descriptor;
  auto byte = [&bytes](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes.at(at)));
  };
  size_t offset = byte(16) | byte(17) << 8 | byte(18) << 16 | byte(19) << 24;
  if (offset == 0) {
    return "";
  }
  size_t size = byte(offset + 2) | byte(offset + 3) << 8;
  return bytes.substr(offset, size);
}

bool KeepsFolderSecurity() {
  return true;
}

HANDLE EndedProcess() {
  return sim::AddEndedProcess();
}

std::vector<std::string> PendingDeletions() {
  return sim::PendingDeletions();
}

void AnswerNextBox(int button) {
  sim::AnswerNextBox(button);
}

std::string ReadOnlyFile() {
  std::string path = Folder() + "\\old.scr";
  sim::WriteFile(path, "old");
  sim::SetReadOnly(path, true);
  return path;
}

}  // namespace fixture
