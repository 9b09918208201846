// The simulated KERNEL32's calls that only the uninstaller makes: moving in
// and writing to an open file (WININIT.INI), expanding the environment, and
// the clock that a removal folder's name is made from.
#include <algorithm>

#include "machine.h"

using namespace sim;

// FILE_BEGIN and FILE_END, with a distance that fits 32 bits; a position
// past the end is allowed, as on the system, and a write there fills the
// gap with zeros.
DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, LONG *high,
                            DWORD method) {
  std::optional<DWORD> fault = Fails(Operation::SetFilePointer);
  auto open = machine.fileHandles.find(reinterpret_cast<uintptr_t>(handle));
  DWORD error = fault                               ? *fault
                : open == machine.fileHandles.end() ? ERROR_INVALID_HANDLE
                : high != nullptr || distance < 0 ||
                        (method != FILE_BEGIN && method != FILE_END)
                    ? ERROR_INVALID_PARAMETER
                    : ERROR_SUCCESS;
  DWORD result = INVALID_SET_FILE_POINTER;
  if (error == ERROR_SUCCESS) {
    size_t base = method == FILE_END
                      ? machine.files[open->second.path].contents.size()
                      : 0;
    open->second.position = base + static_cast<size_t>(distance);
    result = static_cast<DWORD>(open->second.position);
  } else {
    machine.lastError = error;
  }
  Record(Operation::SetFilePointer,
         "SetFilePointer(file, " + std::to_string(distance) + ", " +
             (method == FILE_END ? "FILE_END" : "FILE_BEGIN") + ") = " +
             std::to_string(static_cast<long long>(
                 result == INVALID_SET_FILE_POINTER ? -1 : result)));
  return result;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD size,
                      LPDWORD written, LPOVERLAPPED overlapped) {
  std::optional<DWORD> fault = Fails(Operation::WriteFile);
  auto open = machine.fileHandles.find(reinterpret_cast<uintptr_t>(handle));
  DWORD error = fault                               ? *fault
                : open == machine.fileHandles.end() ? ERROR_INVALID_HANDLE
                : written == nullptr || overlapped != nullptr
                    ? ERROR_INVALID_PARAMETER
                    : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) {
    std::string &contents = machine.files[open->second.path].contents;
    size_t at = open->second.position;
    if (contents.size() < at + size) {
      contents.resize(at + size, '\0');
    }
    contents.replace(at, size, static_cast<const char *>(buffer), size);
    open->second.position += size;
  } else {
    machine.lastError = error;
  }
  if (written != nullptr) {
    *written = error == ERROR_SUCCESS ? size : 0;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::WriteFile,
         "WriteFile(file, " + Quote(static_cast<const char *>(buffer), size) +
             ") = " + std::to_string(result));
  return result;
}

// %NAME% of a name in the environment becomes its value; any other text,
// an unknown name's %NAME% included, stays as it is. Returns the size the
// whole result needs, its NUL included, whether or not it fitted.
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR target,
                                       DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::ExpandEnvironmentStringsA);
  SIM_ANSI_ARGUMENT(source)
  std::string text = source;
  std::string expanded;
  for (size_t at = 0; at < text.size();) {
    size_t end = text[at] == '%' ? text.find('%', at + 1) : std::string::npos;
    auto value = end == std::string::npos
                     ? machine.environment.end()
                     : machine.environment.find(
                           Upper(text.substr(at + 1, end - at - 1)));
    if (value != machine.environment.end()) {
      expanded += value->second;
      at = end + 1;
    } else {
      expanded += text[at++];
    }
  }
  expanded = ToAnsi(expanded);
  DWORD result = 0;
  if (fault) {
    machine.lastError = *fault;
  } else {
    result = static_cast<DWORD>(expanded.size() + 1);
    if (result <= size) {
      std::copy(expanded.begin(), expanded.end(), target);
      target[expanded.size()] = '\0';
    }
  }
  Record(Operation::ExpandEnvironmentStringsA,
         "ExpandEnvironmentStringsA(" + Quote(source) + ", " +
             std::to_string(size) + ") = " + std::to_string(result) +
             (result != 0 && result <= size ? ", " + Quote(target) : ""));
  return result;
}

DWORD WINAPI GetTickCount(void) {
  Record(Operation::GetTickCount, "GetTickCount() = " + Hex(machine.tickCount));
  return machine.tickCount;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
  time->dwLowDateTime = static_cast<DWORD>(machine.systemTime);
  time->dwHighDateTime = static_cast<DWORD>(machine.systemTime >> 32);
  Record(Operation::GetSystemTimeAsFileTime, "GetSystemTimeAsFileTime()");
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *counter) {
  counter->QuadPart = machine.counter;
  Record(Operation::QueryPerformanceCounter, "QueryPerformanceCounter()");
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
  Record(Operation::GetCurrentThreadId, "GetCurrentThreadId() = 0x2C8");
  return 0x2C8;
}

namespace {

// A pipe is a file of the simulation that no path names: its two ends are
// file handles on it, the read end reading what was put in, the write end
// adding to it.
uintptr_t NewPipeEnd(const std::string &path) {
  uintptr_t value = machine.nextFileHandle;
  machine.nextFileHandle += 4;
  OpenFile end;
  end.path = path;
  end.position = machine.files[path].contents.size();
  machine.fileHandles[value] = end;
  return value;
}

std::string NewPipe(const std::string &contents) {
  std::string path = "|PIPE " + std::to_string(++machine.pipes) + "|";
  machine.files[path].contents = contents;
  return path;
}

}  // namespace

BOOL WINAPI CreatePipe(HANDLE *readEnd, HANDLE *writeEnd,
                       LPSECURITY_ATTRIBUTES attributes, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::CreatePipe);
  if (!fault) {
    std::string path = NewPipe("");
    uintptr_t read = NewPipeEnd(path);
    machine.fileHandles[read].position = 0;
    *readEnd = reinterpret_cast<HANDLE>(read);
    *writeEnd = reinterpret_cast<HANDLE>(NewPipeEnd(path));
  } else {
    machine.lastError = *fault;
  }
  Record(Operation::CreatePipe,
         std::string("CreatePipe(") +
             (attributes != nullptr && attributes->bInheritHandle
                  ? "inheritable"
                  : "not inheritable") +
             ", " + std::to_string(size) + ") = " + (fault ? "0" : "1"));
  return fault ? FALSE : TRUE;
}

namespace sim {

uintptr_t AddPipe() {
  return NewPipeEnd(NewPipe(""));
}

std::string PipeContents() {
  return machine.files["|PIPE " + std::to_string(machine.pipes) + "|"].contents;
}

}  // namespace sim
