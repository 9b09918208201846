// Runs a command line as a package manager runs an installer or a quiet
// uninstall string: starts it, waits for that one process alone (not for
// any process it starts) and reads its exit code.
//
//   waiter CASEFILE
//
// CASEFILE holds three lines, each taken byte for byte: the folder to start
// the program in, its exact command line, and the most milliseconds to wait.
// Prints "<exit code> <microseconds>", the time from just before the start
// to the end of the process, from the performance counter. A process still
// there after the wait is ended, and "timeout <microseconds>" printed (exit
// code 1); a case that cannot be read or started exits 2.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One line of `file` into `line` without its line end; false at the end of
// the file or for a line longer than `size` - 1 bytes.
bool ReadLine(std::FILE *file, char *line, size_t size) {
  if (std::fgets(line, static_cast<int>(size), file) == nullptr) {
    return false;
  }
  size_t length = std::strlen(line);
  if (length == 0 || line[length - 1] != '\n') {
    return std::feof(file) != 0;  // a last line without a line end
  }
  line[--length] = '\0';
  if (length > 0 && line[length - 1] == '\r') {
    line[--length] = '\0';
  }
  return true;
}

// Microseconds from `start` to now.
long long Since(const LARGE_INTEGER &start, const LARGE_INTEGER &frequency) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: waiter CASEFILE\n");
    return 2;
  }
  static char folder[MAX_PATH], commandLine[4096], limit[32];
  std::FILE *file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "waiter: cannot open %s\n", argv[1]);
    return 2;
  }
  bool read = ReadLine(file, folder, sizeof folder) &&
              ReadLine(file, commandLine, sizeof commandLine) &&
              ReadLine(file, limit, sizeof limit);
  std::fclose(file);
  DWORD limitMs = read ? std::strtoul(limit, nullptr, 10) : 0;
  if (!read || limitMs == 0) {
    std::fprintf(stderr, "waiter: %s is not folder, command line and "
                 "milliseconds, a line each\n", argv[1]);
    return 2;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER frequency, start;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0,
                      nullptr, folder, &startup, &process)) {
    std::fprintf(stderr, "waiter: CreateProcessA failed: %lu\n",
                 GetLastError());
    return 2;
  }
  CloseHandle(process.hThread);
  DWORD waited = WaitForSingleObject(process.hProcess, limitMs);
  long long us = Since(start, frequency);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 259);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    std::printf("timeout %lld\n", us);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  std::printf("%lu %lld\n", code, us);
  return 0;
}
