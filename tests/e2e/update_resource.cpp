// update_resource: replaces one resource of a program through Windows' own
// resource updater, as resource editors and release pipelines do:
//
//   update_resource.exe PROGRAM TYPE ID LANGUAGE DATA_FILE
//
// TYPE, ID and LANGUAGE are numbers (16 for the version block, 1033 for
// English (United States)); the resource's new bytes are DATA_FILE's. Calls
// BeginUpdateResourceA(PROGRAM, FALSE), UpdateResourceA with those bytes and
// EndUpdateResourceA(.., FALSE). Prints one line that says what was done,
// or which call failed and its error; exits 0 when done, 1 when a call
// failed, 64 on wrong arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// The most bytes a resource's new data may have here.
static const DWORD LARGEST_DATA = 1 << 20;
static BYTE data[LARGEST_DATA];

// read_data: DATA_FILE's bytes into data; their number, or -1 on failure.
static long read_data(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return -1;
  }
  DWORD got = 0;
  BOOL read = ReadFile(file, data, LARGEST_DATA, &got, nullptr);
  CloseHandle(file);
  return read ? static_cast<long>(got) : -1;
}

// failed: prints which call failed, and its error; the exit code 1.
static int failed(const char* call, const char* program) {
  std::printf("update_resource: %s failed for %s: error %lu\n", call,
              program, GetLastError());
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    std::printf("usage: update_resource.exe PROGRAM TYPE ID LANGUAGE "
                "DATA_FILE\n");
    return 64;
  }
  const char* program = argv[1];
  WORD type = static_cast<WORD>(std::atoi(argv[2]));
  WORD id = static_cast<WORD>(std::atoi(argv[3]));
  WORD language = static_cast<WORD>(std::atoi(argv[4]));
  long size = read_data(argv[5]);
  if (size < 0) {
    return failed("reading the data file", argv[5]);
  }
  HANDLE update = BeginUpdateResourceA(program, FALSE);
  if (update == nullptr) {
    return failed("BeginUpdateResourceA", program);
  }
  if (!UpdateResourceA(update, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(id),
                       language, data, static_cast<DWORD>(size))) {
    DWORD error = GetLastError();
    EndUpdateResourceA(update, TRUE);
    SetLastError(error);
    return failed("UpdateResourceA", program);
  }
  if (!EndUpdateResourceA(update, FALSE)) {
    return failed("EndUpdateResourceA", program);
  }
  std::printf("update_resource: resource %u/%u/%u of %s replaced by %ld "
              "bytes\n", type, id, language, program, size);
  return 0;
}
