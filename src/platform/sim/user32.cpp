// The simulated Windows' USER32: the string table and the message boxes,
// answered from the tests' script.
#include <algorithm>

#include "machine.h"

using sim::Operation;
using namespace sim;

extern "C" {

// Copies at most cchBufferMax - 1 bytes and terminates them; a missing
// string gives an empty text and 0.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer,
                       int cchBufferMax) {
  std::optional<DWORD> fault = Fails(Operation::LoadStringA);
  int result = 0;
  auto found = machine.strings.find(id);
  if (instance != Module() || cchBufferMax <= 0) {
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else if (fault || found == machine.strings.end()) {
    machine.lastError = fault ? *fault : ERROR_RESOURCE_NAME_NOT_FOUND;
    buffer[0] = '\0';
  } else {
    std::string text =
        ToAnsi(found->second.substr(0, found->second.find('\0')));
    size_t length =
        std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
    text.copy(buffer, length);
    buffer[length] = '\0';
    result = static_cast<int>(length);
  }
  Record(Operation::LoadStringA,
         std::string("LoadStringA(") + (instance == Module() ? "setup" : "?") +
             ", " + std::to_string(id) + ", " + std::to_string(cchBufferMax) +
             ") = " + std::to_string(result));
  return result;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  std::optional<DWORD> fault = Fails(Operation::MessageBoxA);
  SIM_ANSI_ARGUMENT(text)
  SIM_ANSI_ARGUMENT(caption)
  int result = 0;
  if (fault) {
    machine.lastError = *fault;
  } else if (!machine.answers.empty()) {
    result = machine.answers.front();
    machine.answers.pop_front();
  } else {
    result = (style & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  }
  machine.boxes.push_back(Box{owner, text == nullptr ? "" : text,
                              caption == nullptr ? "Error" : caption, style,
                              result,
                              wideCall != nullptr &&
                                  wideCall->Ansi == Operation::MessageBoxA});
  Record(Operation::MessageBoxA,
         std::string("MessageBoxA(") + (owner == nullptr ? "NULL" : "owner") +
             ", " + Quote(text) + ", " + Quote(caption) + ", " + Hex(style) +
             ") = " + std::to_string(result));
  return result;
}

// Recorded, and done: the program only switches the screen saver off.
BOOL WINAPI SystemParametersInfoA(UINT action, UINT parameter, LPVOID data,
                                  UINT update) {
  std::optional<DWORD> fault = Fails(Operation::SystemParametersInfoA);
  BOOL result = fault ? FALSE : TRUE;
  if (fault) {
    machine.lastError = *fault;
  }
  Record(Operation::SystemParametersInfoA,
         "SystemParametersInfoA(" + Hex(action) + ", " +
             std::to_string(parameter) + ", " +
             (data == nullptr ? "NULL" : "data") + ", " + Hex(update) +
             ") = " + std::to_string(result));
  return result;
}

// The wide calls. LoadStringW copies at most cchBufferMax - 1 units.
int WINAPI LoadStringW(HINSTANCE instance, UINT id, WCHAR *buffer,
                       int cchBufferMax) {
  std::optional<DWORD> fault = Fails(Operation::LoadStringW);
  int result = 0;
  auto found = machine.strings.find(id);
  if (instance != Module() || cchBufferMax <= 0) {
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else if (fault || found == machine.strings.end()) {
    machine.lastError = fault ? *fault : ERROR_RESOURCE_NAME_NOT_FOUND;
    buffer[0] = 0;
  } else {
    std::u16string text =
        Utf16Of(found->second.substr(0, found->second.find('\0')));
    size_t length =
        std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
    std::copy(text.begin(), text.begin() + static_cast<long>(length), buffer);
    buffer[length] = 0;
    result = static_cast<int>(length);
  }
  Record(Operation::LoadStringW,
         std::string("LoadStringW(") + (instance == Module() ? "setup" : "?") +
             ", " + std::to_string(id) + ", " + std::to_string(cchBufferMax) +
             ") = " + std::to_string(result));
  return result;
}

int WINAPI MessageBoxW(HWND owner, const WCHAR *text, const WCHAR *caption,
                       UINT style) {
  WideCall call(Operation::MessageBoxA, Operation::MessageBoxW, "MessageBoxA",
                "MessageBoxW");
  std::string shownText = Utf8Of(text);
  std::string shownCaption = Utf8Of(caption);
  return MessageBoxA(owner, text == nullptr ? nullptr : shownText.c_str(),
                     caption == nullptr ? nullptr : shownCaption.c_str(),
                     style);
}

}  // extern "C"
