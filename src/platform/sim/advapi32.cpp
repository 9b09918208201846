// The simulated Windows' ADVAPI32: the registry calls, on the machine's keys.
// Handles stand for open keys; a null or closed handle is no key at all.
#include <algorithm>

#include "machine.h"

namespace sim {
namespace {

std::string KeyName(const std::string &path) {
  std::string user = CURRENT_USER_PATH;
  if (Upper(path.substr(0, user.size())) == user) {
    return "HKCU" + path.substr(user.size());
  }
  return path.empty() ? "HKLM" : "HKLM\\" + path;
}

// The key a handle stands for, or nothing for a null or unknown handle.
std::optional<OpenKey> KeyOf(HKEY handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == LOCAL_MACHINE) {
    return OpenKey{"", KEY_ALL_ACCESS};
  }
  if (value == CURRENT_USER) {
    return OpenKey{CURRENT_USER_PATH, KEY_ALL_ACCESS};
  }
  auto found = machine.handles.find(value);
  if (found == machine.handles.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::string HandleName(HKEY handle) {
  if (handle == nullptr) {
    return "NULL";
  }
  if (reinterpret_cast<uintptr_t>(handle) == LOCAL_MACHINE) {
    return "HKEY_LOCAL_MACHINE";
  }
  if (reinterpret_cast<uintptr_t>(handle) == CURRENT_USER) {
    return "HKEY_CURRENT_USER";
  }
  std::optional<OpenKey> key = KeyOf(handle);
  if (!key) {
    return "<closed " +
           Hex(static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle))) + ">";
  }
  auto found = machine.keys.find(key->path);
  return KeyName(found == machine.keys.end() ? key->path : found->second.path);
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// A value as a call stores it: a wide call's text in UTF-16, as given; an
// ANSI call's in the machine's UTF-8, converted from its code page.
Value Stored(DWORD type, const char *bytes, DWORD size) {
  std::string data(bytes, size);
  bool wide = wideCall != nullptr && wideCall->Ansi == Operation::RegSetValueExA;
  if (IsText(type) && !wide && machine.codePage != 0) {
    std::string text = data.substr(0, data.find('\0'));
    data = FromAnsi(text.c_str()) + data.substr(text.size());
  }
  return Value{type, data, wide && IsText(type)};
}

// A value's bytes as a query gives them: a text in the caller's form (a
// wide call's UTF-16, an ANSI call's code page), anything else as stored.
std::string Given(const Value &value) {
  if (!IsText(value.type)) {
    return value.data;
  }
  bool wide = wideCall != nullptr &&
              wideCall->Ansi == Operation::RegQueryValueExA;
  if (wide && value.wide) {
    return value.data;
  }
  if (!wide && !value.wide) {
    std::string body = value.data.substr(0, value.data.find('\0'));
    return ToAnsi(body) + value.data.substr(body.size());
  }
  if (wide) {
    std::u16string units = Utf16Of(value.data);
    std::string bytes;
    for (char16_t unit : units) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
  }
  std::u16string units;
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(value.data[i]) |
                                   static_cast<unsigned char>(value.data[i + 1])
                                       << 8);
  }
  std::string text = Utf8Of(reinterpret_cast<const WCHAR *>(units.data()),
                            units.size());
  std::string body = text.substr(0, text.find('\0'));
  return ToAnsi(body) + text.substr(body.size());
}

// A handle value that names no open key: one the machine hands out and
// closes at once.
HKEY StaleHandle() {
  uintptr_t value = machine.nextHandle;
  machine.nextHandle += 4;
  return reinterpret_cast<HKEY>(value);
}

HKEY NewHandle(const std::string &path, REGSAM access) {
  uintptr_t value = machine.nextHandle;
  machine.nextHandle += 4;
  machine.handles[value] = OpenKey{path, access};
  return reinterpret_cast<HKEY>(value);
}

std::string JoinKey(const std::string &parent, const std::string &subkey) {
  if (parent.empty()) {
    return subkey;
  }
  return subkey.empty() ? parent : parent + "\\" + subkey;
}

std::string TrimSlashes(const std::string &subkey) {
  size_t first = subkey.find_first_not_of('\\');
  if (first == std::string::npos) {
    return "";
  }
  size_t last = subkey.find_last_not_of('\\');
  return subkey.substr(first, last - first + 1);
}

// What a failed open or create leaves in *result. Beneath a null parent it
// is left as it was; a key missing beneath a real one, or any parent handle
// that names no open key, gives a null key, as the system gives it. What any
// other failure leaves is not promised, so a failure made on request leaves
// a handle of a closed key: only the program's own nulling then makes the
// later calls fail beneath a null key rather than beneath that handle.
void LeaveFailedKey(bool injected, HKEY parent, PHKEY result) {
  if (injected) {
    *result = StaleHandle();
  } else if (parent != nullptr) {
    *result = nullptr;
  }
}

}  // namespace
}  // namespace sim

using sim::Operation;
using namespace sim;

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY parent, LPCSTR subkey, DWORD options,
                          REGSAM access, PHKEY result) {
  std::optional<DWORD> fault = Fails(Operation::RegOpenKeyExA);
  SIM_ANSI_ARGUMENT(subkey)
  std::string line = "RegOpenKeyExA(" + HandleName(parent) + ", " +
                     Quote(subkey) + ", " + std::to_string(options) + ", " +
                     Hex(access) + ")";
  std::optional<OpenKey> key = KeyOf(parent);
  LONG status = ERROR_SUCCESS;
  std::string path;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else {
    path =
        Upper(JoinKey(key->path, TrimSlashes(subkey == nullptr ? "" : subkey)));
    if (machine.keys.count(path) == 0 && !path.empty()) {
      status = ERROR_FILE_NOT_FOUND;
    }
  }
  if (status == ERROR_SUCCESS) {
    *result = NewHandle(path, access);
  } else {
    LeaveFailedKey(fault.has_value(), parent, result);
  }
  Record(Operation::RegOpenKeyExA, line + " = " + std::to_string(status));
  return status;
}

LONG WINAPI RegCreateKeyExA(HKEY parent, LPCSTR subkey, DWORD reserved,
                            LPSTR keyClass, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition) {
  std::optional<DWORD> fault = Fails(Operation::RegCreateKeyExA);
  SIM_ANSI_ARGUMENT(subkey)
  SIM_ANSI_ARGUMENT(keyClass)
  std::string line = "RegCreateKeyExA(" + HandleName(parent) + ", " +
                     Quote(subkey) + ", " + std::to_string(reserved) + ", " +
                     Quote(keyClass) + ", " + Hex(options) + ", " +
                     Hex(access) + ", " +
                     (security == nullptr ? "NULL" : "security") + ")";
  std::optional<OpenKey> key = KeyOf(parent);
  LONG status = ERROR_SUCCESS;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else if (subkey == nullptr) {
    status = ERROR_INVALID_PARAMETER;
  } else {
    auto parentKey = machine.keys.find(key->path);
    std::string parentPath =
        parentKey == machine.keys.end() ? key->path : parentKey->second.path;
    std::string path = JoinKey(parentPath, TrimSlashes(subkey));
    bool created = CreateKeyPath(path, keyClass == nullptr ? "" : keyClass);
    *result = NewHandle(Upper(path), access);
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
  }
  if (status != ERROR_SUCCESS) {
    LeaveFailedKey(fault.has_value(), parent, result);
  }
  Record(Operation::RegCreateKeyExA, line + " = " + std::to_string(status));
  return status;
}

// Stores the bytes exactly as given; the key must allow setting values.
LONG WINAPI RegSetValueExA(HKEY handle, LPCSTR name, DWORD reserved, DWORD type,
                           const BYTE *data, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::RegSetValueExA);
  SIM_ANSI_ARGUMENT(name)
  const char *bytes = reinterpret_cast<const char *>(data);
  std::string line = "RegSetValueExA(" + HandleName(handle) + ", " +
                     Quote(name) + ", " + std::to_string(reserved) + ", " +
                     std::to_string(type) + ", " +
                     (bytes == nullptr ? "NULL" : Quote(bytes, size)) + ", " +
                     std::to_string(size) + ")";
  std::optional<OpenKey> key = KeyOf(handle);
  LONG status = ERROR_SUCCESS;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else if ((key->access & KEY_SET_VALUE) == 0) {
    status = ERROR_ACCESS_DENIED;
  } else {
    std::string valueName = name == nullptr ? "" : name;
    Key &stored = machine.keys[key->path];
    std::string upper = Upper(valueName);
    if (stored.values.count(upper) == 0) {
      stored.valueOrder.push_back(valueName);
    }
    stored.values[upper] = Stored(type, bytes, size);
  }
  Record(Operation::RegSetValueExA, line + " = " + std::to_string(status));
  return status;
}

LONG WINAPI RegCloseKey(HKEY handle) {
  std::optional<DWORD> fault = Fails(Operation::RegCloseKey);
  std::string line = "RegCloseKey(" + HandleName(handle) + ")";
  LONG status = ERROR_SUCCESS;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (reinterpret_cast<uintptr_t>(handle) == LOCAL_MACHINE ||
             reinterpret_cast<uintptr_t>(handle) == CURRENT_USER) {
    status = ERROR_SUCCESS;
  } else if (machine.handles.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
    status = ERROR_INVALID_HANDLE;
  }
  Record(Operation::RegCloseKey, line + " = " + std::to_string(status));
  return status;
}

// Deletes a key: on the NT family only one that has no subkeys, on the 95
// family the key with every key beneath it, as each family does. An empty
// or NULL subkey names the handle's own key. A missing key is
// ERROR_FILE_NOT_FOUND.
LONG WINAPI RegDeleteKeyA(HKEY handle, LPCSTR subkey) {
  std::optional<DWORD> fault = Fails(Operation::RegDeleteKeyA);
  SIM_ANSI_ARGUMENT(subkey)
  std::string line =
      "RegDeleteKeyA(" + HandleName(handle) + ", " + Quote(subkey) + ")";
  std::optional<OpenKey> key = KeyOf(handle);
  LONG status = ERROR_SUCCESS;
  std::string path;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else {
    path =
        Upper(JoinKey(key->path, TrimSlashes(subkey == nullptr ? "" : subkey)));
    if (path.empty() || path == CURRENT_USER_PATH) {
      status = ERROR_ACCESS_DENIED;  // a root key
    } else if (machine.keys.count(path) == 0) {
      status = ERROR_FILE_NOT_FOUND;
    } else {
      std::string prefix = path + "\\";
      for (auto entry = machine.keys.begin(); entry != machine.keys.end();) {
        bool beneath = entry->first.compare(0, prefix.size(), prefix) == 0;
        if (beneath && machine.platformId == VER_PLATFORM_WIN32_NT) {
          status = ERROR_ACCESS_DENIED;
        }
        entry = beneath && machine.platformId != VER_PLATFORM_WIN32_NT
                    ? machine.keys.erase(entry)
                    : std::next(entry);
      }
    }
  }
  if (status == ERROR_SUCCESS) {
    machine.keys.erase(path);
  }
  Record(Operation::RegDeleteKeyA, line + " = " + std::to_string(status));
  return status;
}

// Deletes one value; the key must allow setting values.
LONG WINAPI RegDeleteValueA(HKEY handle, LPCSTR name) {
  std::optional<DWORD> fault = Fails(Operation::RegDeleteValueA);
  SIM_ANSI_ARGUMENT(name)
  std::string line =
      "RegDeleteValueA(" + HandleName(handle) + ", " + Quote(name) + ")";
  std::optional<OpenKey> key = KeyOf(handle);
  LONG status = ERROR_SUCCESS;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else if ((key->access & KEY_SET_VALUE) == 0) {
    status = ERROR_ACCESS_DENIED;
  } else {
    Key &stored = machine.keys[key->path];
    std::string upper = Upper(name == nullptr ? "" : name);
    if (stored.values.erase(upper) == 0) {
      status = ERROR_FILE_NOT_FOUND;
    } else {
      stored.valueOrder.erase(
          std::remove_if(stored.valueOrder.begin(), stored.valueOrder.end(),
                         [&upper](const std::string &valueName) {
                           return Upper(valueName) == upper;
                         }),
          stored.valueOrder.end());
    }
  }
  Record(Operation::RegDeleteValueA, line + " = " + std::to_string(status));
  return status;
}

// A value's type and bytes; the key must allow querying. With no data
// buffer only the type and size are given; with one too small for the
// bytes, ERROR_MORE_DATA, the size needed and the type, the buffer left as
// it was.
LONG WINAPI RegQueryValueExA(HKEY handle, LPCSTR name, LPDWORD reserved,
                             LPDWORD type, BYTE *data, LPDWORD size) {
  std::optional<DWORD> fault = Fails(Operation::RegQueryValueExA);
  SIM_ANSI_ARGUMENT(name)
  std::string line = "RegQueryValueExA(" + HandleName(handle) + ", " +
                     Quote(name) + ", " +
                     (size == nullptr ? "NULL" : std::to_string(*size)) + ")";
  std::optional<OpenKey> key = KeyOf(handle);
  LONG status = ERROR_SUCCESS;
  const Value *found = nullptr;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else if (reserved != nullptr || (data != nullptr && size == nullptr)) {
    status = ERROR_INVALID_PARAMETER;
  } else if ((key->access & KEY_QUERY_VALUE) == 0) {
    status = ERROR_ACCESS_DENIED;
  } else {
    const Key &stored = machine.keys[key->path];
    auto value = stored.values.find(Upper(name == nullptr ? "" : name));
    if (value == stored.values.end()) {
      status = ERROR_FILE_NOT_FOUND;
    } else {
      found = &value->second;
    }
  }
  std::string shown;
  if (found != nullptr) {
    std::string given = Given(*found);
    DWORD needed = static_cast<DWORD>(given.size());
    if (data != nullptr && *size < needed) {
      status = ERROR_MORE_DATA;
    } else if (data != nullptr) {
      given.copy(reinterpret_cast<char *>(data), needed);
    }
    if (type != nullptr) {
      *type = found->type;
    }
    if (size != nullptr) {
      *size = needed;
    }
    shown = ", type " + std::to_string(found->type) + ", " +
            std::to_string(needed) + " bytes";
  }
  Record(Operation::RegQueryValueExA,
         line + " = " + std::to_string(status) + shown);
  return status;
}

// The name of the key's subkey at `index`, in the order the machine keeps
// them; the key must allow enumerating. Past the last one,
// ERROR_NO_MORE_ITEMS; a name (with its NUL) longer than `size`,
// ERROR_MORE_DATA, the buffer left as it was.
LONG WINAPI RegEnumKeyA(HKEY handle, DWORD index, LPSTR name, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::RegEnumKeyA);
  std::string line = "RegEnumKeyA(" + HandleName(handle) + ", " +
                     std::to_string(index) + ", " + std::to_string(size) + ")";
  std::optional<OpenKey> key = KeyOf(handle);
  LONG status = ERROR_NO_MORE_ITEMS;
  std::string shown;
  if (fault) {
    status = static_cast<LONG>(*fault);
  } else if (!key) {
    status = ERROR_INVALID_HANDLE;
  } else if ((key->access & KEY_ENUMERATE_SUB_KEYS) == 0) {
    status = ERROR_ACCESS_DENIED;
  } else {
    std::string prefix = key->path.empty() ? "" : key->path + "\\";
    DWORD seen = 0;
    for (const auto &entry : machine.keys) {
      if (entry.first.compare(0, prefix.size(), prefix) != 0 ||
          entry.first.size() == prefix.size() ||
          entry.first.find('\\', prefix.size()) != std::string::npos) {
        continue;
      }
      if (seen++ == index) {
        std::string own = ToAnsi(entry.second.path.substr(prefix.size()));
        status = own.size() + 1 > size ? ERROR_MORE_DATA : ERROR_SUCCESS;
        if (status == ERROR_SUCCESS) {
          own.copy(name, own.size());
          name[own.size()] = '\0';
          shown = ", " + Quote(own.c_str());
        }
        break;
      }
    }
  }
  Record(Operation::RegEnumKeyA, line + " = " + std::to_string(status) + shown);
  return status;
}

}  // extern "C"

// The wide calls: names in UTF-16, and text values stored and given in
// UTF-16 (Value::wide); the sizes of values are in bytes, as for the ANSI
// calls.
extern "C" {

LONG WINAPI RegOpenKeyExW(HKEY parent, const WCHAR *subkey, DWORD options,
                          REGSAM access, PHKEY result) {
  WideCall call(Operation::RegOpenKeyExA, Operation::RegOpenKeyExW,
                "RegOpenKeyExA", "RegOpenKeyExW");
  std::string name = Utf8Of(subkey);
  return RegOpenKeyExA(parent, subkey == nullptr ? nullptr : name.c_str(),
                       options, access, result);
}

LONG WINAPI RegCreateKeyExW(HKEY parent, const WCHAR *subkey, DWORD reserved,
                            WCHAR *keyClass, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition) {
  WideCall call(Operation::RegCreateKeyExA, Operation::RegCreateKeyExW,
                "RegCreateKeyExA", "RegCreateKeyExW");
  std::string name = Utf8Of(subkey);
  std::string className = Utf8Of(keyClass);
  return RegCreateKeyExA(parent, subkey == nullptr ? nullptr : name.c_str(),
                         reserved,
                         keyClass == nullptr ? nullptr : className.data(),
                         options, access, security, result, disposition);
}

LONG WINAPI RegSetValueExW(HKEY handle, const WCHAR *name, DWORD reserved,
                           DWORD type, const BYTE *data, DWORD size) {
  WideCall call(Operation::RegSetValueExA, Operation::RegSetValueExW,
                "RegSetValueExA", "RegSetValueExW");
  std::string valueName = Utf8Of(name);
  return RegSetValueExA(handle, name == nullptr ? nullptr : valueName.c_str(),
                        reserved, type, data, size);
}

LONG WINAPI RegQueryValueExW(HKEY handle, const WCHAR *name, LPDWORD reserved,
                             LPDWORD type, BYTE *data, LPDWORD size) {
  WideCall call(Operation::RegQueryValueExA, Operation::RegQueryValueExW,
                "RegQueryValueExA", "RegQueryValueExW");
  std::string valueName = Utf8Of(name);
  return RegQueryValueExA(handle,
                          name == nullptr ? nullptr : valueName.c_str(),
                          reserved, type, data, size);
}

LONG WINAPI RegDeleteKeyW(HKEY handle, const WCHAR *subkey) {
  WideCall call(Operation::RegDeleteKeyA, Operation::RegDeleteKeyW,
                "RegDeleteKeyA", "RegDeleteKeyW");
  std::string name = Utf8Of(subkey);
  return RegDeleteKeyA(handle, subkey == nullptr ? nullptr : name.c_str());
}

LONG WINAPI RegDeleteValueW(HKEY handle, const WCHAR *name) {
  WideCall call(Operation::RegDeleteValueA, Operation::RegDeleteValueW,
                "RegDeleteValueA", "RegDeleteValueW");
  std::string valueName = Utf8Of(name);
  return RegDeleteValueA(handle,
                         name == nullptr ? nullptr : valueName.c_str());
}

// `size` in units: a name that does not fit with its NUL, ERROR_MORE_DATA.
LONG WINAPI RegEnumKeyW(HKEY handle, DWORD index, WCHAR *name, DWORD size) {
  char found[1024];
  LONG status;
  {
    WideCall call(Operation::RegEnumKeyA, Operation::RegEnumKeyW,
                  "RegEnumKeyA", "RegEnumKeyW", true);
    status = RegEnumKeyA(handle, index, found, sizeof found);
  }
  std::string shown;
  if (status == ERROR_SUCCESS) {
    std::u16string wide = Utf16Of(found);
    if (wide.size() + 1 > size) {
      status = ERROR_MORE_DATA;
    } else {
      std::copy(wide.begin(), wide.end(), name);
      name[wide.size()] = 0;
      shown = ", " + Quote(found);
    }
  }
  Record(Operation::RegEnumKeyW, "RegEnumKeyW(" + HandleName(handle) + ", " +
                                     std::to_string(index) + ", " +
                                     std::to_string(size) + ") = " +
                                     std::to_string(status) + shown);
  return status;
}

}  // extern "C"
