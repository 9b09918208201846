// The simulated Windows' KERNEL32, its profile side: the calls on INI files,
// which are files of the machine like any other (a bare name is one in the
// Windows folder, as SYSTEM.INI and WININIT.INI are), and lstrcmpiA.
//
// A file is read as lines: "[section]" starts a section, and within one
// each line is an entry "key=value" (spaces around either trimmed when read)
// or a line without "=" that only a whole section's read gives back. Lines
// the calls do not change are written back as they were, CR LF ended.
#include <algorithm>
#include <cstring>

#include "machine.h"

using sim::Operation;
using namespace sim;

namespace {

struct Section {
  std::string header;  // the line that started it; empty before the first
  std::string name;
  std::vector<std::string> lines;
};

std::string Trim(const std::string &text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The file's name as given, a bare one in the Windows folder.
std::string ProfileName(const char *fileName) {
  std::string name = fileName;
  bool bare = name.find_first_of("\\/:") == std::string::npos;
  return bare ? machine.windowsFolder + "\\" + name : name;
}

std::string ProfilePath(const char *fileName) {
  return FullPath(ProfileName(fileName));
}

std::vector<Section> Parse(const std::string &contents) {
  std::vector<Section> sections(1);
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) {
      end = contents.size();
    }
    std::string line = contents.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') {
      size_t close = trimmed.find(']');
      sections.push_back(Section{
          line,
          Trim(trimmed.substr(
              1, close == std::string::npos ? std::string::npos : close - 1)),
          {}});
    } else if (!trimmed.empty()) {
      sections.back().lines.push_back(line);
    }
    start = end + 1;
  }
  return sections;
}

std::string Serialize(const std::vector<Section> &sections) {
  std::string contents;
  for (const Section &section : sections) {
    if (!section.header.empty()) {
      contents += section.header + "\r\n";
    }
    for (const std::string &line : section.lines) {
      contents += line + "\r\n";
    }
  }
  return contents;
}

// The entry's key, and its value (empty for a line without "=").
std::string KeyOf(const std::string &line) {
  return Trim(line.substr(0, line.find('=')));
}

std::string ValueOf(const std::string &line) {
  size_t equals = line.find('=');
  return equals == std::string::npos ? "" : Trim(line.substr(equals + 1));
}

Section *Find(std::vector<Section> &sections, const std::string &name) {
  for (size_t i = 1; i < sections.size(); ++i) {
    if (Upper(sections[i].name) == Upper(name)) {
      return &sections[i];
    }
  }
  return nullptr;
}

std::vector<Section> Read(const std::string &path) {
  auto found = machine.files.find(path);
  return Parse(found == machine.files.end() ? "" : found->second.contents);
}

// Why the file cannot be written, or ERROR_SUCCESS.
DWORD WriteError(const std::string &path) {
  auto found = machine.files.find(path);
  if (found == machine.files.end()) {
    return FolderExists(ParentFolder(path)) ? ERROR_SUCCESS
                                            : ERROR_PATH_NOT_FOUND;
  }
  return found->second.readOnly ? ERROR_ACCESS_DENIED
         : found->second.locked ? ERROR_SHARING_VIOLATION
                                : ERROR_SUCCESS;
}

void Write(const std::string &path, const char *fileName,
           const std::vector<Section> &sections) {
  File &file = machine.files[path];
  if (file.name.empty()) {
    file.name = ProfileName(fileName);
  }
  file.contents = Serialize(sections);
}

// A section's lines as GetPrivateProfileSectionA gives them: entries as
// "key=value", trimmed, each NUL-terminated.
std::string SectionText(const Section &section) {
  std::string text;
  for (const std::string &line : section.lines) {
    text += line.find('=') == std::string::npos
                ? Trim(line)
                : KeyOf(line) + "=" + ValueOf(line);
    text += '\0';
  }
  return text;
}

// The lines of a section as given: NUL-terminated, the last followed by a
// second NUL.
std::vector<std::string> LinesOf(const char *data) {
  std::vector<std::string> lines;
  while (*data != '\0') {
    lines.push_back(data);
    data += lines.back().size() + 1;
  }
  return lines;
}

std::string QuoteLines(const char *data) {
  if (data == nullptr) {
    return "NULL";
  }
  const char *end = data;
  while (*end != '\0') {
    end += std::strlen(end) + 1;
  }
  return Quote(data, static_cast<size_t>(end - data));
}

}  // namespace

extern "C" {

// The entry's value, or the default where the file, the section or the key
// is missing; a value in double or single quotes loses them. Cut to the buffer
// less one; returns the length copied.
DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key,
                                      LPCSTR defaultValue, LPSTR buffer,
                                      DWORD size, LPCSTR fileName) {
  std::optional<DWORD> fault = Fails(Operation::GetPrivateProfileStringA);
  SIM_ANSI_ARGUMENT(section)
  SIM_ANSI_ARGUMENT(key)
  SIM_ANSI_ARGUMENT(defaultValue)
  SIM_ANSI_ARGUMENT(fileName)
  std::string line = "GetPrivateProfileStringA(" + Quote(section) + ", " +
                     Quote(key) + ", " + Quote(defaultValue) + ", " +
                     std::to_string(size) + ", " + Quote(fileName) + ")";
  DWORD result = 0;
  std::string shown;
  if (fault) {
    machine.lastError = *fault;
  } else if (section == nullptr || key == nullptr || fileName == nullptr ||
             size == 0) {
    // Lists of sections and keys are not modelled.
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else {
    std::string value = defaultValue == nullptr ? "" : defaultValue;
    std::vector<Section> sections = Read(ProfilePath(fileName));
    if (Section *found = Find(sections, section)) {
      for (const std::string &entry : found->lines) {
        if (entry.find('=') != std::string::npos &&
            Upper(KeyOf(entry)) == Upper(key)) {
          value = ValueOf(entry);
          if (value.size() >= 2 && value.front() == value.back() &&
              (value.front() == '"' || value.front() == '\'')) {
            value = value.substr(1, value.size() - 2);
          }
          break;
        }
      }
    }
    value = ToAnsi(value);
    result = static_cast<DWORD>(std::min<size_t>(value.size(), size - 1));
    value.copy(buffer, result);
    buffer[result] = '\0';
    shown = ", " + Quote(buffer);
  }
  Record(Operation::GetPrivateProfileStringA,
         line + " = " + std::to_string(result) + shown);
  return result;
}

// Sets the entry (the first of its key, or a new one at the end of its
// section, a new section at the end of the file); a NULL value removes the
// entry, a NULL key the whole section. All three NULL flushes the 95
// family's cache of the file: the simulation keeps none, so nothing changes.
BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                       LPCSTR fileName) {
  std::optional<DWORD> fault = Fails(Operation::WritePrivateProfileStringA);
  SIM_ANSI_ARGUMENT(section)
  SIM_ANSI_ARGUMENT(key)
  SIM_ANSI_ARGUMENT(value)
  SIM_ANSI_ARGUMENT(fileName)
  DWORD error = ERROR_SUCCESS;
  std::string path;
  bool flush = section == nullptr && key == nullptr && value == nullptr &&
               fileName != nullptr;
  if (fault) {
    error = *fault;
  } else if (flush) {
  } else if (section == nullptr || fileName == nullptr) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    path = ProfilePath(fileName);
    error = WriteError(path);
  }
  if (error == ERROR_SUCCESS && !flush) {
    std::vector<Section> sections = Read(path);
    Section *found = Find(sections, section);
    if (key == nullptr) {
      if (found != nullptr) {
        sections.erase(sections.begin() + (found - sections.data()));
      }
    } else {
      if (found == nullptr && value != nullptr) {
        sections.push_back(
            Section{"[" + std::string(section) + "]", section, {}});
        found = &sections.back();
      }
      if (found != nullptr) {
        auto entry =
            std::find_if(found->lines.begin(), found->lines.end(),
                         [key](const std::string &line) {
                           return line.find('=') != std::string::npos &&
                                  Upper(KeyOf(line)) == Upper(key);
                         });
        if (value == nullptr) {
          if (entry != found->lines.end()) {
            found->lines.erase(entry);
          }
        } else if (entry != found->lines.end()) {
          *entry = std::string(key) + "=" + value;
        } else {
          found->lines.push_back(std::string(key) + "=" + value);
        }
      }
    }
    Write(path, fileName, sections);
  } else if (error != ERROR_SUCCESS) {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::WritePrivateProfileStringA,
         "WritePrivateProfileStringA(" + Quote(section) + ", " + Quote(key) +
             ", " + Quote(value) + ", " + Quote(fileName) +
             ") = " + std::to_string(result));
  return result;
}

// Every line of the section, each NUL-terminated, and a second NUL after
// the last; returns the count without that last NUL. Where they do not fit,
// as many bytes as do and size - 2.
DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size,
                                       LPCSTR fileName) {
  std::optional<DWORD> fault = Fails(Operation::GetPrivateProfileSectionA);
  DWORD result = 0;
  if (fault) {
    machine.lastError = *fault;
  } else if (section == nullptr || fileName == nullptr || size < 2) {
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else {
    std::vector<Section> sections = Read(ProfilePath(fileName));
    Section *found = Find(sections, section);
    std::string text = found == nullptr ? "" : SectionText(*found);
    if (text.size() + 1 > size) {
      text = text.substr(0, size - 2);
      text += '\0';
      result = size - 2;
    } else {
      result = static_cast<DWORD>(text.size());
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    if (result == 0) {
      buffer[1] = '\0';
    }
  }
  Record(Operation::GetPrivateProfileSectionA,
         "GetPrivateProfileSectionA(" + Quote(section) + ", " +
             std::to_string(size) + ", " + Quote(fileName) +
             ") = " + std::to_string(result));
  return result;
}

// Replaces the section's lines with the ones given, each as it is, repeated
// keys included (a new section at the end of the file); NULL lines remove
// the section.
BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR data,
                                        LPCSTR fileName) {
  std::optional<DWORD> fault = Fails(Operation::WritePrivateProfileSectionA);
  DWORD error = ERROR_SUCCESS;
  std::string path;
  if (fault) {
    error = *fault;
  } else if (section == nullptr || fileName == nullptr) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    path = ProfilePath(fileName);
    error = WriteError(path);
  }
  if (error == ERROR_SUCCESS) {
    std::vector<Section> sections = Read(path);
    Section *found = Find(sections, section);
    if (data == nullptr) {
      if (found != nullptr) {
        sections.erase(sections.begin() + (found - sections.data()));
      }
    } else {
      if (found == nullptr) {
        sections.push_back(
            Section{"[" + std::string(section) + "]", section, {}});
        found = &sections.back();
      }
      found->lines = LinesOf(data);
    }
    Write(path, fileName, sections);
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::WritePrivateProfileSectionA,
         "WritePrivateProfileSectionA(" + Quote(section) + ", " +
             QuoteLines(data) + ", " + Quote(fileName) +
             ") = " + std::to_string(result));
  return result;
}

// Compares without regard to the case of ASCII letters: less than 0, 0 or
// more than 0 as the first text sorts before, with or after the second.
int WINAPI lstrcmpiA(LPCSTR first, LPCSTR second) {
  std::optional<DWORD> fault = Fails(Operation::lstrcmpiA);
  SIM_ANSI_ARGUMENT(first)
  SIM_ANSI_ARGUMENT(second)
  std::string a = Upper(first == nullptr ? "" : first);
  std::string b = Upper(second == nullptr ? "" : second);
  int result = fault ? 1 : a < b ? -1 : a > b ? 1 : 0;
  Record(Operation::lstrcmpiA, "lstrcmpiA(" + Quote(first) + ", " +
                                   Quote(second) +
                                   ") = " + std::to_string(result));
  return result;
}

}  // extern "C"
