// The simulated Windows' KERNEL32, its side of a file's alternate data
// streams as Vista and later list them: FindFirstStreamW, FindNextStreamW
// and FindClose, and DeleteFileW of "PATH:NAME:$DATA". Wide texts hold the
// machine's 8-bit characters one to a unit (MultiByteToWideChar, CP_ACP),
// which is all the programs pass through them.
#include "machine.h"

using sim::Operation;
using namespace sim;

namespace {

int findTag;

std::string Narrow(const WCHAR *text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) {
    narrow += static_cast<char>(*text);
  }
  return narrow;
}

// The found-stream record of FindStreamInfoStandard: the size (not
// modelled: 0) and the name, ":NAME:$DATA".
struct FoundStream {
  LARGE_INTEGER size;
  WCHAR name[MAX_PATH + 36];
};

void Report(const std::string &name, void *found) {
  FoundStream *record = static_cast<FoundStream *>(found);
  record->size.QuadPart = 0;
  size_t i = 0;
  for (; i < name.size(); ++i) {
    record->name[i] = static_cast<unsigned char>(name[i]);
  }
  record->name[i] = 0;
}

}  // namespace

namespace sim {

// A file's content first, then each named stream.
HANDLE WINAPI SimFindFirstStreamW(const WCHAR *path, int level, void *found,
                                  DWORD flags) {
  std::optional<DWORD> fault = Fails(Operation::FindFirstStreamW);
  std::string name = Narrow(path);
  auto file = machine.files.find(FullPath(name));
  DWORD error = fault                          ? *fault
                : level != 0 || flags != 0     ? ERROR_INVALID_PARAMETER
                : file == machine.files.end() ? MissingFileError(FullPath(name))
                                               : ERROR_SUCCESS;
  HANDLE result = INVALID_HANDLE_VALUE;
  if (error == ERROR_SUCCESS) {
    machine.streamListing.open = true;
    machine.streamListing.names = {"::$DATA"};
    for (const std::string &stream : file->second.streams) {
      machine.streamListing.names.push_back(":" + stream + ":$DATA");
    }
    machine.streamListing.next = 1;
    Report(machine.streamListing.names[0], found);
    result = reinterpret_cast<HANDLE>(&findTag);
  } else {
    machine.lastError = error;
  }
  Record(Operation::FindFirstStreamW,
         "FindFirstStreamW(" + Quote(name.c_str()) + ", " +
             std::to_string(level) + ", " + Hex(flags) + ") = " +
             (error == ERROR_SUCCESS ? "find" : "INVALID_HANDLE_VALUE"));
  return result;
}

BOOL WINAPI SimFindNextStreamW(HANDLE find, void *found) {
  std::optional<DWORD> fault = Fails(Operation::FindNextStreamW);
  bool ours = machine.streamListing.open && find == reinterpret_cast<HANDLE>(&findTag);
  DWORD error = fault                               ? *fault
                : !ours                             ? ERROR_INVALID_HANDLE
                : machine.streamListing.next == machine.streamListing.names.size() ? ERROR_HANDLE_EOF
                                                       : ERROR_SUCCESS;
  std::string reported;
  if (error == ERROR_SUCCESS) {
    reported = machine.streamListing.names[machine.streamListing.next++];
    Report(reported, found);
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::FindNextStreamW,
         "FindNextStreamW(find) = " + std::to_string(result) +
             (result ? ", " + Quote(reported.c_str()) : ""));
  return result;
}

// "PATH:NAME:$DATA" deletes the stream; a stream that is not there, or a
// path without a stream, is refused (the programs delete only streams so).
BOOL WINAPI SimDeleteFileW(const WCHAR *path) {
  std::optional<DWORD> fault = Fails(Operation::DeleteFileW);
  std::string text = Narrow(path);
  size_t colon = text.find(':', 2);
  size_t suffix = text.rfind(":$DATA");
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = *fault;
  } else if (colon == std::string::npos || suffix == std::string::npos ||
             suffix <= colon) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    auto file = machine.files.find(FullPath(text.substr(0, colon)));
    error = file == machine.files.end()
                ? MissingFileError(FullPath(text.substr(0, colon)))
            : file->second.streams.erase(
                  Upper(text.substr(colon + 1, suffix - colon - 1))) == 0
                ? ERROR_FILE_NOT_FOUND
                : ERROR_SUCCESS;
  }
  if (error != ERROR_SUCCESS) {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::DeleteFileW,
         "DeleteFileW(" + Quote(text.c_str()) + ") = " + std::to_string(result));
  return result;
}

}  // namespace sim

extern "C" {

// One unit per byte; a buffer too small for the text and its NUL fails,
// as the system's does.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text,
                               int length, WCHAR *wide, int room) {
  std::optional<DWORD> fault = Fails(Operation::MultiByteToWideChar);
  std::string narrow = text != nullptr && length == -1 ? text : "";
  int needed = static_cast<int>(narrow.size()) + 1;
  DWORD error = fault                                   ? *fault
                : codePage != CP_ACP || flags != 0 || length != -1 ||
                        text == nullptr
                    ? ERROR_INVALID_PARAMETER
                : needed > room ? ERROR_INSUFFICIENT_BUFFER
                                : ERROR_SUCCESS;
  int result = 0;
  if (error == ERROR_SUCCESS) {
    for (int i = 0; i < needed; ++i) {
      wide[i] = static_cast<unsigned char>(narrow.c_str()[i]);
    }
    result = needed;
  } else {
    machine.lastError = error;
  }
  Record(Operation::MultiByteToWideChar,
         "MultiByteToWideChar(" + std::to_string(codePage) + ", " +
             Hex(flags) + ", " + Quote(text) + ", " + std::to_string(length) +
             ", " + std::to_string(room) + ") = " + std::to_string(result));
  return result;
}

BOOL WINAPI FindClose(HANDLE find) {
  std::optional<DWORD> fault = Fails(Operation::FindClose);
  bool ours = machine.streamListing.open && find == reinterpret_cast<HANDLE>(&findTag);
  DWORD error = fault ? *fault : !ours ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  if (ours) {
    machine.streamListing = StreamListing();
  }
  if (error != ERROR_SUCCESS) {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::FindClose, "FindClose(find) = " + std::to_string(result));
  return result;
}

}  // extern "C"
