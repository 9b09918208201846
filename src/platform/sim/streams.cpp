// The simulated Windows' calls on a file's alternate data streams: NTDLL's
// NtQueryInformationFile, which lists them (FileStreamInformation, the one
// kind of facts modelled), KERNEL32's DeleteFileW of "PATH:NAME:$DATA", and
// MultiByteToWideChar, which makes such a path. Wide texts are UTF-16 of
// the machine's UTF-8 (text.cpp).
#include <algorithm>
#include <cstring>

#include "machine.h"

using sim::Operation;
using namespace sim;

namespace {

const LONG STATUS_SUCCESS = 0;
const LONG STATUS_INVALID_HANDLE = static_cast<LONG>(0xC0000008);
const LONG STATUS_INVALID_PARAMETER = static_cast<LONG>(0xC000000D);
const LONG STATUS_BUFFER_OVERFLOW = static_cast<LONG>(0x80000005);
const LONG STATUS_ACCESS_DENIED = static_cast<LONG>(0xC0000022);
const int FILE_STREAM_INFORMATION = 22;

std::string Status(LONG status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// Writes the list as the system does: each entry the offset of the next
// (0 after the last, each aligned to 8 bytes), the name's length in bytes,
// the size and room (0: not modelled) and the name in UTF-16, no NUL.
bool WriteList(const std::vector<std::string> &names, BYTE *buffer, DWORD size,
               DWORD *written) {
  DWORD at = 0;
  DWORD previous = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    DWORD length = static_cast<DWORD>(24 + 2 * names[i].size());
    if (at + length > size) {
      return false;
    }
    std::memset(buffer + at, 0, length);
    DWORD nameBytes = static_cast<DWORD>(2 * names[i].size());
    std::memcpy(buffer + at + 4, &nameBytes, 4);
    for (size_t c = 0; c < names[i].size(); ++c) {
      uint16_t unit = static_cast<unsigned char>(names[i][c]);
      std::memcpy(buffer + at + 24 + 2 * c, &unit, 2);
    }
    if (i != 0) {
      DWORD next = at - previous;
      std::memcpy(buffer + previous, &next, 4);
    }
    previous = at;
    at += (length + 7) & ~7U;
  }
  *written = at;
  return true;
}

}  // namespace

namespace sim {

// A file's content first, then each named stream; a file that another
// program holds is still listed, as the handle was opened already.
LONG WINAPI SimNtQueryInformationFile(HANDLE file, ULONG_PTR *status,
                                      void *found, DWORD size, int kind) {
  std::optional<DWORD> fault = Fails(Operation::NtQueryInformationFile);
  auto open = machine.fileHandles.find(reinterpret_cast<uintptr_t>(file));
  LONG result = STATUS_SUCCESS;
  DWORD written = 0;
  if (fault) {
    result = STATUS_ACCESS_DENIED;
  } else if (open == machine.fileHandles.end()) {
    result = STATUS_INVALID_HANDLE;
  } else if (kind != FILE_STREAM_INFORMATION || status == nullptr ||
             reinterpret_cast<uintptr_t>(found) % 8 != 0) {
    result = STATUS_INVALID_PARAMETER;
  } else if (machine.streamAnswer) {
    const std::string &bytes = machine.streamAnswer->first;
    std::memcpy(found, bytes.data(), std::min<size_t>(bytes.size(), size));
    written = machine.streamAnswer->second;
    machine.streamAnswer.reset();
  } else {
    std::vector<std::string> names = {"::$DATA"};
    for (const std::string &stream : machine.files[open->second.path].streams) {
      names.push_back(":" + stream + ":$DATA");
    }
    if (!WriteList(names, static_cast<BYTE *>(found), size, &written)) {
      result = STATUS_BUFFER_OVERFLOW;
    }
  }
  if (status != nullptr) {
    status[0] = static_cast<ULONG_PTR>(result);
    status[1] = written;
  }
  Record(Operation::NtQueryInformationFile,
         "NtQueryInformationFile(file, " + std::to_string(size) + ", " +
             std::to_string(kind) + ") = " + Status(result));
  return result;
}

// "PATH:NAME:$DATA" deletes the stream; a stream that is not there is
// refused. Any other path is deleted as DeleteFileA deletes it (a file, or
// "PATH:NAME", a stream), the wide build's deletions.
BOOL WINAPI SimDeleteFileW(const WCHAR *path) {
  std::string text = Utf8Of(path);
  size_t colon = text.find(':', 2);
  size_t suffix = text.rfind(":$DATA");
  if (colon == std::string::npos || suffix == std::string::npos ||
      suffix <= colon) {
    WideCall call(Operation::DeleteFileA, Operation::DeleteFileW,
                  "DeleteFileA", "DeleteFileW");
    return DeleteFileA(text.c_str());
  }
  std::optional<DWORD> fault = Fails(Operation::DeleteFileW);
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = *fault;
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
  Record(Operation::DeleteFileW, "DeleteFileW(" + Quote(text.c_str()) +
                                     ") = " + std::to_string(result));
  return result;
}

}  // namespace sim

extern "C" {

// From the code page (without one, the machine's UTF-8); a buffer too
// small for the text and its NUL fails, as the system's does.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text,
                               int length, WCHAR *wide, int room) {
  std::optional<DWORD> fault = Fails(Operation::MultiByteToWideChar);
  std::u16string units =
      Utf16Of(text != nullptr && length == -1 ? FromAnsi(text) : "");
  int needed = static_cast<int>(units.size()) + 1;
  DWORD error =
      fault ? *fault
      : codePage != CP_ACP || flags != 0 || length != -1 || text == nullptr
          ? ERROR_INVALID_PARAMETER
      : needed > room ? ERROR_INSUFFICIENT_BUFFER
                      : ERROR_SUCCESS;
  int result = 0;
  if (error == ERROR_SUCCESS) {
    for (int i = 0; i < needed; ++i) {
      wide[i] = i + 1 < needed ? units[static_cast<size_t>(i)] : 0;
    }
    result = needed;
  } else {
    machine.lastError = error;
  }
  Record(Operation::MultiByteToWideChar,
         "MultiByteToWideChar(" + std::to_string(codePage) + ", " + Hex(flags) +
             ", " + Quote(text) + ", " + std::to_string(length) + ", " +
             std::to_string(room) + ") = " + std::to_string(result));
  return result;
}

}  // extern "C"
