// What the setup program and the saver's uninstaller rely on from each
// Windows operation, checked
// the same way against the real system (under Wine) and against the
// simulated Windows of the unit tests. A difference between the two runs is
// a fault of the simulation. A check that cannot be made here says so and
// makes the run report itself skipped (exit code 77) unless another failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "strings.h"

namespace {

int failures = 0;
int skipped = 0;
const char *current = "";

void Check(bool condition, const char *what, long got = 0, long want = 0) {
  if (!condition) {
    ++failures;
    std::printf("FAIL %s: %s (got %ld, expected %ld)\n", current, what, got,
                want);
  }
}

void CheckEqual(long got, long want, const char *what) {
  Check(got == want, what, got, want);
}

void CheckText(const std::string &got, const std::string &want,
               const char *what) {
  if (got != want) {
    ++failures;
    std::printf("FAIL %s: %s (got \"%s\", expected \"%s\")\n", current, what,
                got.c_str(), want.c_str());
  }
}

void Skip(const char *why) {
  ++skipped;
  std::printf("SKIPPED %s: %s\n", current, why);
}

typedef void (*CheckFunction)();

std::string In(const char *name) {
  return fixture::Folder() + "\\" + name;
}

// A copy that must fail, with the system's error code for the reason.
void CheckCopyFails(const std::string &source, const std::string &destination,
                    BOOL failIfExists, DWORD error) {
  SetLastError(0);
  CheckEqual(CopyFileA(source.c_str(), destination.c_str(), failIfExists), 0,
             "CopyFileA fails");
  CheckEqual(static_cast<long>(GetLastError()), static_cast<long>(error),
             "error code");
}

// --- CopyFileA ---------------------------------------------------------

void CopyReplacesAnExistingFile() {
  fixture::WriteFile(In("new.scr"), "new contents");
  fixture::WriteFile(In("old.scr"), "old");
  CheckEqual(
      CopyFileA(In("new.scr").c_str(), In("old.scr").c_str(), FALSE) != 0, 1,
      "CopyFileA succeeds");
  CheckText(fixture::ReadFile(In("old.scr")), "new contents",
            "the destination holds the source's bytes");
  CheckText(fixture::ReadFile(In("new.scr")), "new contents",
            "the source is unchanged");
}

void CopyCreatesAMissingFile() {
  fixture::WriteFile(In("a.dat"), std::string("a\0b\xff", 4));
  CheckEqual(CopyFileA(In("a.dat").c_str(), In("b.dat").c_str(), FALSE) != 0, 1,
             "CopyFileA succeeds");
  CheckText(fixture::ReadFile(In("b.dat")), std::string("a\0b\xff", 4),
            "every byte is copied");
}

void CopyKeepsAnExistingFileWhenAskedTo() {
  fixture::WriteFile(In("new.scr"), "new");
  fixture::WriteFile(In("old.scr"), "old");
  CheckCopyFails(In("new.scr"), In("old.scr"), TRUE, ERROR_FILE_EXISTS);
  CheckText(fixture::ReadFile(In("old.scr")), "old", "destination untouched");
}

void CopyOntoAReadOnlyFileFails() {
  std::string old = fixture::ReadOnlyFile();
  if (old.empty()) {
    Skip("Wine run as root replaces read-only files, and no immutable file "
         "could be made on this file system");
    return;
  }
  fixture::WriteFile(In("new.scr"), "new");
  CheckCopyFails(In("new.scr"), old, FALSE, ERROR_ACCESS_DENIED);
  CheckText(fixture::ReadFile(old), "old", "destination untouched");
}

void CopyTakesTheReadOnlyAttribute() {
  fixture::WriteFile(In("cd.scr"), "from a read-only disk");
  fixture::SetReadOnly(In("cd.scr"));
  CheckEqual(
      CopyFileA(In("cd.scr").c_str(), In("copy.scr").c_str(), FALSE) != 0, 1,
      "CopyFileA succeeds");
  CheckEqual(fixture::IsReadOnly(In("copy.scr")), 1,
             "the copy of a read-only file is read-only");
  fixture::WriteFile(In("plain.scr"), "plain");
  CheckEqual(
      CopyFileA(In("plain.scr").c_str(), In("copy2.scr").c_str(), FALSE) != 0,
      1, "CopyFileA succeeds");
  CheckEqual(fixture::IsReadOnly(In("copy2.scr")), 0,
             "the copy of a plain file is not read-only");
}

void CopyOntoALockedFileFails() {
  fixture::WriteFile(In("new.dat"), "new");
  fixture::WriteFile(In("old.dat"), "old");
  fixture::Lock(In("old.dat"));
  CheckCopyFails(In("new.dat"), In("old.dat"), FALSE, ERROR_SHARING_VIOLATION);
}

void CopyFromAMissingFileFails() {
  fixture::WriteFile(In("old.scr"), "old");
  CheckCopyFails(In("gone.scr"), In("old.scr"), FALSE, ERROR_FILE_NOT_FOUND);
  CheckText(fixture::ReadFile(In("old.scr")), "old", "destination untouched");
  CheckEqual(CopyFileA(In("gone.scr").c_str(), In("new.scr").c_str(), FALSE), 0,
             "CopyFileA fails");
  CheckEqual(fixture::FileExists(In("new.scr")), 0,
             "no destination is created");
}

void CopyFromAMissingFolderFails() {
  CheckCopyFails(In("no such folder\\a.scr"), In("a.scr"), FALSE,
                 ERROR_PATH_NOT_FOUND);
}

void CopyIntoAMissingFolderFails() {
  fixture::WriteFile(In("a.scr"), "a");
  CheckCopyFails(In("a.scr"), In("no such folder\\a.scr"), FALSE,
                 ERROR_PATH_NOT_FOUND);
}

void CopyOntoItselfFails() {
  // setup.exe started from the Windows folder copies each file onto itself.
  fixture::WriteFile(In("same.scr"), "contents");
  CheckCopyFails(In("same.scr"), In("same.scr"), FALSE,
                 ERROR_SHARING_VIOLATION);
  CheckText(fixture::ReadFile(In("same.scr")), "contents",
            "the file keeps its contents");
}

void CopyOntoAFolderFails() {
  // A folder in the Windows folder may bear an installed file's name, or a
  // destination may name a folder above its source.
  fixture::WriteFile(In("a.scr"), "a");
  CheckEqual(CreateDirectoryA(In("folder.scr").c_str(), NULL) != 0, 1,
             "CreateDirectoryA succeeds");
  CheckCopyFails(In("a.scr"), In("folder.scr"), FALSE, ERROR_ACCESS_DENIED);
  CheckEqual(static_cast<long>(GetFileAttributesA(In("folder.scr").c_str()) &
                               FILE_ATTRIBUTE_DIRECTORY),
             FILE_ATTRIBUTE_DIRECTORY, "the folder is still a folder");
  CheckEqual(RemoveDirectoryA(In("folder.scr").c_str()) != 0, 1,
             "the folder is still empty");
}

void CopyFromAFolderFails() {
  CheckEqual(CreateDirectoryA(In("folder.dat").c_str(), NULL) != 0, 1,
             "CreateDirectoryA succeeds");
  CheckCopyFails(In("folder.dat"), In("b.dat"), FALSE, ERROR_ACCESS_DENIED);
  CheckEqual(fixture::FileExists(In("b.dat")), 0, "no destination is created");
}

// --- Reading a copy back, and removing it -----------------------------------

// Opens a file as the program opens an installed copy to read it back.
HANDLE OpenForReading(const std::string &path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
}

void OpenFails(const std::string &path, DWORD error) {
  SetLastError(0);
  Check(OpenForReading(path) == INVALID_HANDLE_VALUE, "CreateFileA fails");
  CheckEqual(static_cast<long>(GetLastError()), static_cast<long>(error),
             "error code");
}

void ReadToTheEndInPieces() {
  std::string contents;
  for (int i = 0; i < 5000; ++i) {
    contents += static_cast<char>(i * 7);
  }
  fixture::WriteFile(In("read.dat"), contents);
  HANDLE file = OpenForReading(In("read.dat"));
  Check(file != INVALID_HANDLE_VALUE, "CreateFileA opens the file");
  std::string read;
  long pieces[4] = {-1, -1, -1, -1};
  for (long &piece : pieces) {
    char buffer[2048];
    DWORD count = 0xFFFF;
    CheckEqual(ReadFile(file, buffer, sizeof buffer, &count, NULL) != 0, 1,
               "ReadFile succeeds");
    piece = static_cast<long>(count);
    read.append(buffer, count);
  }
  CheckEqual(pieces[0], 2048, "the first read fills the buffer");
  CheckEqual(pieces[1], 2048, "the second read fills the buffer");
  CheckEqual(pieces[2], 904, "the third read delivers the rest");
  CheckEqual(pieces[3], 0, "at the end, a read succeeds with 0 bytes");
  CheckText(read, contents, "the pieces are the file");
  CheckEqual(CloseHandle(file) != 0, 1, "CloseHandle succeeds");
}

void OpenMissingFileFails() {
  OpenFails(In("gone.scr"), ERROR_FILE_NOT_FOUND);
  OpenFails(In("no such folder\\a.scr"), ERROR_PATH_NOT_FOUND);
}

void OpenLockedFileFails() {
  fixture::WriteFile(In("held.dat"), "held");
  fixture::Lock(In("held.dat"));
  OpenFails(In("held.dat"), ERROR_SHARING_VIOLATION);
}

void DeleteReadOnlyFileOnceWritable() {
  fixture::WriteFile(In("cd.scr"), "from a read-only disk");
  fixture::SetReadOnly(In("cd.scr"));
  SetLastError(0);
  CheckEqual(DeleteFileA(In("cd.scr").c_str()), 0,
             "DeleteFileA refuses a read-only file");
  CheckEqual(static_cast<long>(GetLastError()), ERROR_ACCESS_DENIED,
             "error code");
  CheckEqual(fixture::FileExists(In("cd.scr")), 1, "the file is still there");
  CheckEqual(
      SetFileAttributesA(In("cd.scr").c_str(), FILE_ATTRIBUTE_NORMAL) != 0, 1,
      "SetFileAttributesA makes it writable");
  CheckEqual(fixture::IsReadOnly(In("cd.scr")), 0, "it is no longer read-only");
  CheckEqual(DeleteFileA(In("cd.scr").c_str()) != 0, 1,
             "DeleteFileA then deletes it");
  CheckEqual(fixture::FileExists(In("cd.scr")), 0, "the file is gone");
}

void DeleteMissingOrOpenFileFails() {
  SetLastError(0);
  CheckEqual(DeleteFileA(In("gone.scr").c_str()), 0, "a missing file");
  CheckEqual(static_cast<long>(GetLastError()), ERROR_FILE_NOT_FOUND,
             "error code");
  SetLastError(0);
  CheckEqual(SetFileAttributesA(In("gone.scr").c_str(), FILE_ATTRIBUTE_NORMAL),
             0, "SetFileAttributesA of a missing file fails");
  CheckEqual(static_cast<long>(GetLastError()), ERROR_FILE_NOT_FOUND,
             "error code");
  fixture::WriteFile(In("open.dat"), "open");
  HANDLE file = OpenForReading(In("open.dat"));
  SetLastError(0);
  CheckEqual(DeleteFileA(In("open.dat").c_str()), 0,
             "a file open for reading without delete sharing");
  CheckEqual(static_cast<long>(GetLastError()), ERROR_SHARING_VIOLATION,
             "error code");
  CloseHandle(file);
  CheckEqual(fixture::FileExists(In("open.dat")), 1, "the file is still there");
}

// --- GetVersionExA ---------------------------------------------------------

void VersionQuery() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = 148;
  CheckEqual(GetVersionExA(&version) != 0, 1, "succeeds with size 148");
  Check(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ||
            version.dwPlatformId == VER_PLATFORM_WIN32_NT,
        "a platform of the 95 or NT family", version.dwPlatformId);
  // A failed query leaves the record as it was.
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = 100;
  version.dwPlatformId = 99;
  SetLastError(0);
  CheckEqual(GetVersionExA(&version), 0, "fails with another size");
  CheckEqual(static_cast<long>(GetLastError()), ERROR_INSUFFICIENT_BUFFER,
             "error code");
  CheckEqual(static_cast<long>(version.dwPlatformId), 99,
             "the platform is left as it was");
}

// --- GetWindowsDirectoryA ------------------------------------------------

void WindowsFolderFits() {
  char folder[256];
  std::memset(folder, 'X', sizeof folder);
  UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  Check(length > 2 && length < sizeof folder, "length of the folder", length);
  CheckEqual(static_cast<long>(std::strlen(folder)), length,
             "the count is the text's length, without its NUL");
  CheckEqual(folder[1], ':', "a drive letter");
  // Exactly the room it needs, its NUL included.
  char exact[256];
  CheckEqual(GetWindowsDirectoryA(exact, length + 1), length,
             "fits in length + 1 bytes");
  CheckText(exact, folder, "the same folder");
}

void WindowsFolderBufferTooSmall() {
  char folder[256];
  UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  const UINT sizes[] = {length, 1};
  for (UINT size : sizes) {
    char small[256];
    std::memset(small, 'X', sizeof small);
    CheckEqual(GetWindowsDirectoryA(small, size), length + 1,
               "returns the size it needs, with the NUL");
    Check(small[0] == 'X' && small[size - 1] == 'X' && small[size] == 'X',
          "the buffer is left as it was", size);
  }
}

// --- LoadStringA ---------------------------------------------------------

void LoadStringFits() {
  char text[256];
  CheckEqual(LoadStringA(fixture::Module(), 1, text, sizeof text), 8,
             "count of bytes, without the NUL");
  CheckText(text, CONFORMANCE_NAME, "string 1");
  char exact[9];
  CheckEqual(LoadStringA(fixture::Module(), 1, exact, sizeof exact), 8,
             "fits in length + 1");
  CheckText(exact, CONFORMANCE_NAME, "string 1");
}

void LoadStringLongerThanBuffer() {
  char text[20];
  std::memset(text, 'X', sizeof text);
  CheckEqual(LoadStringA(fixture::Module(), 2, text, 16), 15,
             "cut to the buffer less one");
  CheckText(text, std::string(CONFORMANCE_FORTY).substr(0, 15),
            "the head of the string, NUL-terminated");
  CheckEqual(text[16], 'X', "nothing written past the buffer");
  char buffer[257];
  buffer[256] = 'X';
  CheckEqual(LoadStringA(fixture::Module(), 3, buffer, 256), 255,
             "a 300-byte string in 256 bytes");
  CheckText(buffer, std::string(CONFORMANCE_LONG).substr(0, 255),
            "its first 255 bytes");
  CheckEqual(buffer[256], 'X', "nothing written past the buffer");
}

void LoadStringMissing() {
  const UINT ids[] = {7, 500};  // in a block that exists; in none
  for (UINT id : ids) {
    char text[16];
    std::memset(text, 'X', sizeof text);
    CheckEqual(LoadStringA(fixture::Module(), id, text, sizeof text), 0,
               "count 0");
    CheckEqual(text[0], '\0', "an empty text");
  }
}

// A string that only another language's table holds is found by its number
// alone, whatever the thread's or the user's language: the build's
// languages each have strings of their own, which LoadStringA loads
// without being told the language.
void LoadStringOfAnotherLanguage() {
  char text[16];
  CheckEqual(LoadStringA(fixture::Module(), CONFORMANCE_OTHER_ID, text,
                         sizeof text),
             6, "count of bytes of the French table's string");
  CheckText(text, CONFORMANCE_OTHER, "the French table's string");
}

// The user's interface language is looked up by name in KERNEL32 (Windows
// 2000 and later have it; so do Wine and the simulation's fresh machine).
void UserInterfaceLanguageCall() {
  Check(GetProcAddress(GetModuleHandleA("kernel32.dll"),
                       "GetUserDefaultUILanguage") != NULL,
        "GetUserDefaultUILanguage found by name");
}

// --- Registry --------------------------------------------------------------

long Handle(HKEY key) {
  return static_cast<long>(reinterpret_cast<uintptr_t>(key));
}

HKEY const SENTINEL = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x5A5A0));

void OpenBeneathNullKey() {
  HKEY key = SENTINEL;
  CheckEqual(RegOpenKeyExA(NULL, "SOFTWARE", 0, KEY_READ, &key),
             ERROR_INVALID_HANDLE, "RegOpenKeyExA beneath a null key");
  // Not a null key: the program nulls its key itself after a failure.
  CheckEqual(Handle(key), Handle(SENTINEL), "the out-key is left as it was");
}

void OpenMissingThenBeneathIt() {
  HKEY key = SENTINEL;
  CheckEqual(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\NoSuchKeyHere", 0,
                           KEY_READ, &key),
             ERROR_FILE_NOT_FOUND, "a missing key");
  CheckEqual(Handle(key), 0, "the out-key is null after the failure");
  // The program carries that value on as the parent of the next level.
  HKEY next = SENTINEL;
  CheckEqual(RegOpenKeyExA(key, "Windows", 0, KEY_READ, &next),
             ERROR_INVALID_HANDLE, "beneath the failed key");
  CheckEqual(Handle(next), Handle(SENTINEL), "the out-key is left as it was");
  char keyClass[] = "String";
  DWORD disposition = 0;
  CheckEqual(
      RegCreateKeyExA(key, "Quillaby", 0, keyClass, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, NULL, &next, &disposition),
      ERROR_INVALID_HANDLE, "create beneath the failed key");
}

// What a program meets that carries a closed key on as the parent.
void OpenAndCreateBeneathAClosedKey() {
  HKEY software = NULL;
  CheckEqual(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software),
      ERROR_SUCCESS, "open SOFTWARE");
  CheckEqual(RegCloseKey(software), ERROR_SUCCESS, "close it");
  HKEY key = SENTINEL;
  CheckEqual(RegOpenKeyExA(software, "Microsoft", 0, KEY_READ, &key),
             ERROR_INVALID_HANDLE, "open beneath the closed key");
  CheckEqual(Handle(key), 0, "the out-key is null after the open");
  key = SENTINEL;
  char keyClass[] = "String";
  DWORD disposition = 12345;
  CheckEqual(RegCreateKeyExA(software, "ConformanceCheck", 0, keyClass,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                             &key, &disposition),
             ERROR_INVALID_HANDLE, "create beneath the closed key");
  CheckEqual(Handle(key), 0, "the out-key is null after the create");
}

void CreateBeneathNullKey() {
  HKEY key = SENTINEL;
  char keyClass[] = "String";
  DWORD disposition = 12345;
  CheckEqual(
      RegCreateKeyExA(NULL, "Quillaby", 0, keyClass, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, NULL, &key, &disposition),
      ERROR_INVALID_HANDLE, "RegCreateKeyExA beneath a null key");
  CheckEqual(Handle(key), Handle(SENTINEL), "the out-key is left as it was");
  CheckEqual(static_cast<long>(disposition), 12345,
             "the disposition is left as it was");
}

// Opens SOFTWARE, creates the test key beneath it as the program creates its
// key beneath Uninstall: through a parent opened with KEY_READ.
HKEY CreateTestKey(DWORD *disposition) {
  HKEY software = NULL;
  CheckEqual(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software),
      ERROR_SUCCESS, "open SOFTWARE");
  Check(software != NULL, "a key");
  HKEY key = NULL;
  char keyClass[] = "String";
  CheckEqual(RegCreateKeyExA(software, "ConformanceCheck", 0, keyClass,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                             &key, disposition),
             ERROR_SUCCESS, "create beneath a parent opened with KEY_READ");
  RegCloseKey(software);
  return key;
}

void OpenTheUninstallLevels() {
  const char *levels[] = {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion",
                          "Uninstall"};
  HKEY key = HKEY_LOCAL_MACHINE;
  for (const char *level : levels) {
    HKEY parent = key;
    CheckEqual(RegOpenKeyExA(parent, level, 0, KEY_READ, &key), ERROR_SUCCESS,
               level);
    Check(key != NULL && key != parent, "a new key");
  }
}

void CreateNewThenExisting() {
  DWORD disposition = 0;
  HKEY key = CreateTestKey(&disposition);
  CheckEqual(static_cast<long>(disposition), REG_CREATED_NEW_KEY,
             "first create: a new key");
  RegCloseKey(key);
  key = CreateTestKey(&disposition);
  CheckEqual(static_cast<long>(disposition), REG_OPENED_EXISTING_KEY,
             "second create: the existing key");
  RegCloseKey(key);
}

void SetValueWithItsNul() {
  DWORD disposition = 0;
  HKEY key = CreateTestKey(&disposition);
  const char *texts[] = {"Quillaby", "\"C:\\windows\\Night Skyuninstall.exe\"",
                         ""};
  for (const char *text : texts) {
    DWORD length = static_cast<DWORD>(std::strlen(text));
    CheckEqual(RegSetValueExA(key, "UninstallString", 0, REG_SZ,
                              reinterpret_cast<const BYTE *>(text), length + 1),
               ERROR_SUCCESS, "RegSetValueExA");
    DWORD type = 0;
    std::string bytes;
    Check(fixture::ReadValue("SOFTWARE\\ConformanceCheck", "UninstallString",
                             &type, &bytes),
          "the value is there");
    CheckEqual(static_cast<long>(type), REG_SZ, "type REG_SZ");
    CheckEqual(static_cast<long>(bytes.size()), length + 1,
               "length + 1 bytes stored");
    CheckText(bytes, std::string(text, length + 1), "the text and its NUL");
  }
  RegCloseKey(key);
}

void SetValueNeedsWriteAccess() {
  DWORD disposition = 0;
  RegCloseKey(CreateTestKey(&disposition));
  HKEY key = NULL;
  CheckEqual(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ConformanceCheck", 0,
                           KEY_READ, &key),
             ERROR_SUCCESS, "open");
  CheckEqual(RegSetValueExA(key, "DisplayName", 0, REG_SZ,
                            reinterpret_cast<const BYTE *>("x"), 2),
             ERROR_ACCESS_DENIED, "set through a key opened with KEY_READ");
  RegCloseKey(key);
  CheckEqual(RegSetValueExA(NULL, "DisplayName", 0, REG_SZ,
                            reinterpret_cast<const BYTE *>("x"), 2),
             ERROR_INVALID_HANDLE, "set through a null key");
}

// --- MessageBoxA -----------------------------------------------------------

void MessageBoxResults() {
  struct {
    UINT style;
    int button;
  } const cases[] = {
      {MB_YESNO, IDYES},    {MB_YESNO, IDNO},       {MB_OK, IDOK},
      {MB_ICONERROR, IDOK}, {MB_ICONWARNING, IDOK}, {MB_ICONINFORMATION, IDOK},
  };
  for (const auto &c : cases) {
    fixture::AnswerNextBox(c.button);
    CheckEqual(MessageBoxA(NULL, "Conformance", "Check", c.style), c.button,
               "the button pressed");
  }
}

// --- GetModuleHandleA, GetProcAddress, SetDefaultDllDirectories ------------
// As a system that has SetDefaultDllDirectories (Windows 8 and later, and
// Wine) answers the start-up's look-up and call.

typedef BOOL(WINAPI *SetDefaultDllDirectoriesCall)(DWORD directoryFlags);

void DllSearchLookUpAndCall() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  Check(kernel != NULL, "KERNEL32 is found by its name");
  SetLastError(0);
  Check(GetProcAddress(kernel, "NoSuchExportOfKernel32") == NULL,
        "a name KERNEL32 does not export is not found");
  CheckEqual(static_cast<long>(GetLastError()), ERROR_PROC_NOT_FOUND,
             "the error of a name not found");
  FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
  Check(found != NULL, "SetDefaultDllDirectories is found");
  if (found == NULL) {
    return;
  }
  SetDefaultDllDirectoriesCall call =
      reinterpret_cast<SetDefaultDllDirectoriesCall>(
          reinterpret_cast<void (*)()>(found));
  SetLastError(0);
  CheckEqual(call(0), FALSE, "no search at all is refused");
  CheckEqual(static_cast<long>(GetLastError()), ERROR_INVALID_PARAMETER,
             "the error of a refused search");
  CheckEqual(call(0x10000), FALSE, "an unknown flag is refused");
  CheckEqual(call(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0, 1,
             "the system folder alone is taken");
}

// --- The uninstaller's files and folders -----------------------------------

void ExpectError(DWORD error, const char *what) {
  CheckEqual(static_cast<long>(GetLastError()), static_cast<long>(error), what);
}

void DeleteMissingFileOrFolder() {
  SetLastError(0);
  CheckEqual(DeleteFileA(In("gone.scr").c_str()), 0, "a missing file");
  ExpectError(ERROR_FILE_NOT_FOUND, "error code of a missing file");
  SetLastError(0);
  CheckEqual(DeleteFileA(In("no such folder\\gone.scr").c_str()), 0,
             "a file in a missing folder");
  ExpectError(ERROR_PATH_NOT_FOUND, "error code of a missing folder");
}

void FileAttributes() {
  SetLastError(0);
  CheckEqual(static_cast<long>(GetFileAttributesA(In("gone.scr").c_str())),
             static_cast<long>(INVALID_FILE_ATTRIBUTES), "a missing file");
  ExpectError(ERROR_FILE_NOT_FOUND, "error code of a missing file");
  SetLastError(0);
  CheckEqual(static_cast<long>(
                 GetFileAttributesA(In("no such folder\\a.scr").c_str())),
             static_cast<long>(INVALID_FILE_ATTRIBUTES),
             "a file in a missing folder");
  ExpectError(ERROR_PATH_NOT_FOUND, "error code of a missing folder");
  fixture::WriteFile(In("a.scr"), "a");
  DWORD plain = GetFileAttributesA(In("a.scr").c_str());
  Check(plain != INVALID_FILE_ATTRIBUTES &&
            (plain & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0,
        "a plain file: neither folder nor read-only", static_cast<long>(plain));
  fixture::SetReadOnly(In("a.scr"));
  DWORD readOnly = GetFileAttributesA(In("a.scr").c_str());
  Check(readOnly != INVALID_FILE_ATTRIBUTES &&
            (readOnly & FILE_ATTRIBUTE_READONLY) != 0,
        "a read-only file", static_cast<long>(readOnly));
  DWORD folder = GetFileAttributesA(fixture::Folder().c_str());
  Check(folder != INVALID_FILE_ATTRIBUTES &&
            (folder & FILE_ATTRIBUTE_DIRECTORY) != 0,
        "a folder", static_cast<long>(folder));
}

// The last name of a path.
std::string LastName(const std::string &path) {
  return path.substr(path.rfind('\\') + 1);
}

// Whether a name is an 8.3 name: one to eight characters, and at most one
// full stop followed by one to three.
bool IsShortName(const std::string &name) {
  size_t dot = name.find('.');
  size_t base = dot == std::string::npos ? name.size() : dot;
  size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
  return base >= 1 && base <= 8 && extension <= 3 &&
         (dot == std::string::npos ||
          name.find('.', dot + 1) == std::string::npos) &&
         name.find(' ') == std::string::npos;
}

// The alias of a long name differs: the simulation makes QUILLA~1.EXE, as
// Windows does, and Wine makes one of its own. What the uninstaller relies
// on is held here: an 8.3 name keeps its name, a long one gets an 8.3 name
// that names the same file and is the same each time, a missing file has
// none, and a buffer too small is told the size it needs.
void ShortPathNames() {
  fixture::WriteFile(In("Quillaby.scr"), "screen saver");
  fixture::WriteFile(In("Quillabyuninstall.exe"), "uninstaller");
  char shortPath[256];
  DWORD length = GetShortPathNameA(In("Quillaby.scr").c_str(), shortPath,
                                   sizeof shortPath);
  Check(length > 0 && length < sizeof shortPath, "an 8.3 name", length);
  CheckEqual(static_cast<long>(std::strlen(shortPath)), length,
             "the count is the text's length");
  CheckText(LastName(shortPath), "Quillaby.scr",
            "an 8.3 name keeps its name, as typed");

  length = GetShortPathNameA(In("Quillabyuninstall.exe").c_str(), shortPath,
                             sizeof shortPath);
  Check(length > 0 && length < sizeof shortPath, "a long name", length);
  std::string alias = LastName(shortPath);
  Check(IsShortName(alias), "the long name's alias is an 8.3 name");
  Check(alias.find('~') != std::string::npos, "with a tilde");
  CheckEqual(static_cast<long>(GetFileAttributesA(shortPath) !=
                               INVALID_FILE_ATTRIBUTES),
             1, "the short path names the file");
  char again[256];
  GetShortPathNameA(In("Quillabyuninstall.exe").c_str(), again, sizeof again);
  CheckEqual(lstrcmpiA(again, shortPath), 0, "the same short path each time");
  GetShortPathNameA(shortPath, again, sizeof again);
  CheckEqual(lstrcmpiA(again, shortPath), 0,
             "the short path's own short form is itself");

  // Too small: the size it needs, with the NUL.
  char small[256];
  std::memset(small, 'X', sizeof small);
  CheckEqual(static_cast<long>(GetShortPathNameA(
                 In("Quillabyuninstall.exe").c_str(), small, length)),
             static_cast<long>(length + 1), "one byte short: the size needed");
  CheckEqual(static_cast<long>(GetShortPathNameA(
                 In("Quillabyuninstall.exe").c_str(), small, length + 1)),
             static_cast<long>(length), "exactly its size: it fits");

  SetLastError(0);
  CheckEqual(static_cast<long>(GetShortPathNameA(In("gone.exe").c_str(),
                                                 shortPath, sizeof shortPath)),
             0, "a missing file");
  ExpectError(ERROR_FILE_NOT_FOUND, "error code of a missing file");
  SetLastError(0);
  CheckEqual(static_cast<long>(GetShortPathNameA(
                 In("no such folder\\gone.exe").c_str(), shortPath,
                 sizeof shortPath)),
             0, "a file in a missing folder");
  // Not the missing folder's error, as other calls give: the search for the
  // names finds nothing. Windows documents neither; this is Wine's.
  ExpectError(ERROR_FILE_NOT_FOUND, "error code of a missing folder");
}

void CreateAndRemoveFolders() {
  SetLastError(0);
  CheckEqual(CreateDirectoryA(fixture::Folder().c_str(), NULL), 0,
             "an existing folder");
  ExpectError(ERROR_ALREADY_EXISTS, "error code of an existing folder");
  fixture::WriteFile(In("taken"), "a file");
  SetLastError(0);
  CheckEqual(CreateDirectoryA(In("taken").c_str(), NULL), 0,
             "the name of a file");
  ExpectError(ERROR_ALREADY_EXISTS, "error code of a file's name");
  SetLastError(0);
  CheckEqual(CreateDirectoryA(In("no such folder\\new").c_str(), NULL), 0,
             "in a missing folder");
  ExpectError(ERROR_PATH_NOT_FOUND, "error code of a missing parent");

  CheckEqual(CreateDirectoryA(In("full").c_str(), NULL) != 0, 1,
             "a new folder");
  Check(
      (GetFileAttributesA(In("full").c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0,
      "it is a folder");
  fixture::WriteFile(In("full\\a.exe"), "a");
  SetLastError(0);
  CheckEqual(RemoveDirectoryA(In("full").c_str()), 0, "a folder with a file");
  ExpectError(ERROR_DIR_NOT_EMPTY, "error code of a folder not empty");
  CheckEqual(DeleteFileA(In("full\\a.exe").c_str()) != 0, 1, "its file goes");
  CheckEqual(RemoveDirectoryA(In("full").c_str()) != 0, 1,
             "then the empty folder goes");
  SetLastError(0);
  CheckEqual(RemoveDirectoryA(In("full").c_str()), 0, "a missing folder");
  ExpectError(ERROR_FILE_NOT_FOUND, "error code of a missing folder");
}

// The self-relative security descriptor that the uninstaller gives the
// folder of its copy is taken.
void CreateFolderWithAccessList() {
  alignas(4) static const BYTE ADMINISTRATORS_AND_SYSTEM[] = {
      0x01, 0x00, 0x04, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x02, 0x00, 0x34, 0x00,
      0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x18, 0x00, 0xFF, 0x01, 0x1F, 0x00,
      0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00,
      0x20, 0x02, 0x00, 0x00, 0x00, 0x03, 0x14, 0x00, 0xFF, 0x01, 0x1F, 0x00,
      0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00};
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor =
      const_cast<BYTE *>(ADMINISTRATORS_AND_SYSTEM);
  attributes.bInheritHandle = FALSE;
  CheckEqual(CreateDirectoryA(In("own").c_str(), &attributes) != 0, 1,
             "a folder with the access list");
  // The list at byte 20: 52 bytes, two entries.
  std::string given(
      reinterpret_cast<const char *>(ADMINISTRATORS_AND_SYSTEM) + 20, 52);
  std::string kept = fixture::FolderAccessList(In("own"));
  if (fixture::KeepsFolderSecurity()) {
    CheckText(kept, given, "the folder keeps exactly that access list");
  } else {
    std::printf(
        "NOTE %s: this system does not keep a folder's access list; "
        "it has a list of its own\n",
        current);
    Check(!kept.empty() && kept != given,
          "Wine's departure: a list of its own, not the one given");
  }
  fixture::WriteFile(In("own\\copy.exe"), "the copy");
  CheckText(fixture::ReadFile(In("own\\copy.exe")), "the copy",
            "the administrator running this can write in it");
  DeleteFileA(In("own\\copy.exe").c_str());
  CheckEqual(RemoveDirectoryA(In("own").c_str()) != 0, 1, "and remove it");
}

// --- Profile files ---------------------------------------------------------

const char INI_FILE[] = "profile.ini";

std::string Section(const char *section, const std::string &file,
                    DWORD size = 1024, DWORD *count = NULL) {
  char buffer[1024];
  std::memset(buffer, 'X', sizeof buffer);
  DWORD length = GetPrivateProfileSectionA(section, buffer, size, file.c_str());
  if (count != NULL) {
    *count = length;
  }
  return std::string(buffer, length + 1 <= size ? length + 1 : size);
}

std::string ProfileString(const char *section, const char *key,
                          const std::string &file, DWORD size = 256) {
  char buffer[256];
  std::memset(buffer, 'X', sizeof buffer);
  DWORD length = GetPrivateProfileStringA(section, key, "default", buffer, size,
                                          file.c_str());
  CheckEqual(static_cast<long>(std::strlen(buffer)), length,
             "the count is the text's length");
  return buffer;
}

void ProfileStrings() {
  std::string file = In(INI_FILE);
  CheckText(ProfileString("boot", "SCRNSAVE.EXE", file), "default",
            "a missing file gives the default");
  fixture::WriteFile(file,
                     "[boot]\r\nshell=Explorer.exe\r\n"
                     "SCRNSAVE.EXE = C:\\WINDOWS\\QUILLA~1.SCR \r\n"
                     "double=\"C:\\A B.SCR\"\r\nsingle='C:\\A B.SCR'\r\n"
                     "[386Enh]\r\nother=1\r\n");
  CheckText(ProfileString("boot", "SCRNSAVE.EXE", file),
            "C:\\WINDOWS\\QUILLA~1.SCR", "the value, without spaces around it");
  CheckText(ProfileString("BOOT", "scrnsave.exe", file),
            "C:\\WINDOWS\\QUILLA~1.SCR", "section and key in any case");
  CheckText(ProfileString("boot", "double", file), "C:\\A B.SCR",
            "a value in double quotes loses them");
  CheckText(ProfileString("boot", "single", file), "C:\\A B.SCR",
            "a value in single quotes loses them");
  CheckText(ProfileString("boot", "missing", file), "default",
            "a missing key gives the default");
  CheckText(ProfileString("missing", "SCRNSAVE.EXE", file), "default",
            "a missing section gives the default");
  CheckText(ProfileString("boot", "SCRNSAVE.EXE", file, 8), "C:\\WIND",
            "cut to the buffer less one");
  // Writing no value removes the line; the others stay.
  CheckEqual(WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", NULL,
                                        file.c_str()) != 0,
             1, "WritePrivateProfileStringA with NULL succeeds");
  CheckText(ProfileString("boot", "SCRNSAVE.EXE", file), "default",
            "the line is gone");
  CheckText(ProfileString("boot", "shell", file), "Explorer.exe",
            "the line before it stays");
  CheckText(ProfileString("386Enh", "other", file), "1",
            "the next section stays");
  Check(fixture::ReadFile(file).find("SCRNSAVE") == std::string::npos,
        "the file holds the line no more");
}

void ProfileSections() {
  std::string file = In(INI_FILE);
  fixture::WriteFile(file,
                     "[rename]\r\nNUL=C:\\A.TMP\r\nNUL=C:\\B.TMP\r\n"
                     "C:\\WINDOWS\\A.DLL=C:\\WINDOWS\\A.NEW\r\n"
                     "[other]\r\nkept=1\r\n");
  DWORD count = 0;
  // Each line NUL-terminated, and the literal's own NUL after the last.
  static const char LINES[] =
      "NUL=C:\\A.TMP\0NUL=C:\\B.TMP\0C:\\WINDOWS\\A.DLL=C:\\WINDOWS\\A.NEW\0";
  std::string lines(LINES, sizeof LINES);
  CheckText(Section("rename", file, 1024, &count), lines,
            "every line, NUL-terminated, and a NUL after the last");
  CheckEqual(static_cast<long>(count), static_cast<long>(sizeof LINES - 1),
             "the count without the last NUL");
  CheckText(Section("missing", file, 1024, &count), std::string("\0", 1),
            "a missing section: nothing");
  CheckEqual(static_cast<long>(count), 0, "count 0");
  // Too small: size - 2.
  Section("rename", file, 20, &count);
  CheckEqual(static_cast<long>(count), 18, "too small a buffer: its size - 2");

  // Written back with a line more, repeated keys and all.
  std::string written =
      lines.substr(0, sizeof LINES - 1) + "NUL=C:\\C.TMP" + '\0' + '\0';
  CheckEqual(
      WritePrivateProfileSectionA("rename", written.data(), file.c_str()) != 0,
      1, "WritePrivateProfileSectionA succeeds");
  CheckText(Section("rename", file, 1024, &count), written,
            "the section as written, duplicate NUL= lines kept");
  CheckText(ProfileString("other", "kept", file), "1",
            "the other section stays");
  std::string contents = fixture::ReadFile(file);
  Check(contents.find("NUL=C:\\A.TMP") != std::string::npos &&
            contents.find("NUL=C:\\B.TMP") != std::string::npos &&
            contents.find("NUL=C:\\C.TMP") != std::string::npos,
        "the file holds every NUL= line");
  // A section that is not there yet is added.
  std::string fresh = std::string("NUL=C:\\D.TMP\0\0", 14);
  CheckEqual(
      WritePrivateProfileSectionA("fresh", fresh.data(), file.c_str()) != 0, 1,
      "a new section");
  CheckText(Section("fresh", file), fresh, "the new section");
  // WININIT.INI need not be there yet: a read finds nothing, a write makes
  // the file.
  std::string missing = In("wininit.ini");
  CheckText(Section("rename", missing, 1024, &count), std::string("\0", 1),
            "a missing file: nothing");
  CheckEqual(static_cast<long>(count), 0, "count 0");
  CheckEqual(WritePrivateProfileSectionA("rename", fresh.data(),
                                         missing.c_str()) != 0,
             1, "a section into a file not there yet");
  CheckText(Section("rename", missing), fresh, "the file holds it");
}

// A bare file name is the Windows folder's, as SYSTEM.INI and WININIT.INI
// are named.
void ProfileBareNameIsInTheWindowsFolder() {
  char windows[256];
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  Check(length > 0 && length < sizeof windows, "the Windows folder");
  char name[64];
  std::snprintf(name, sizeof name, "conformance-%lu.ini",
                static_cast<unsigned long>(GetCurrentProcessId()));
  std::string path = std::string(windows) + "\\" + name;
  CheckEqual(WritePrivateProfileStringA("boot", "key", "value", name) != 0, 1,
             "written by its bare name");
  CheckEqual(fixture::FileExists(path), 1, "it is in the Windows folder");
  CheckText(ProfileString("boot", "key", path), "value", "read by its path");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

void CompareIgnoringCase() {
  CheckEqual(
      lstrcmpiA("C:\\WINDOWS\\QUILLA~1.EXE", "c:\\windows\\quilla~1.exe"), 0,
      "equal but for case");
  Check(lstrcmpiA("C:\\WINDOWS\\Quillaby.scr", "C:\\WINDOWS\\Quillaby.sc") > 0,
        "a longer text sorts after");
  Check(lstrcmpiA("a", "B") < 0, "a before B");
  Check(lstrcmpiA("", "C:\\WINDOWS\\Quillaby.scr") < 0, "empty first");
}

// --- The program's path and the temporary folder -------------------------

void OwnPathAndSystemTemporaryFolder() {
  char own[256];
  DWORD length = GetModuleFileNameA(NULL, own, sizeof own);
  Check(length > 0 && length < sizeof own, "the program's path", length);
  CheckEqual(static_cast<long>(std::strlen(own)), length,
             "the count is the text's length");
  CheckEqual(fixture::FileExists(own), 1, "it names the program's file");
  char small[256];
  std::memset(small, 'X', sizeof small);
  CheckEqual(static_cast<long>(GetModuleFileNameA(NULL, small, 5)), 5,
             "too small a buffer: its size, so that it is told apart");

  // The system's temporary folder, where the uninstaller makes the folder
  // of its copy.
  char windows[256];
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string temp = std::string(windows) + "\\Temp";
  DWORD attributes = GetFileAttributesA(temp.c_str());
  Check(attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
        "the Windows folder's Temp is a folder that is there");
}

// The two wide calls by which setup.exe makes its own folder the current
// one where the ANSI command line lost characters of it: the program's path
// in UTF-16, the same as the ANSI one for a path of ASCII, and the buffer's
// size for one cut short; the current folder set to a folder that is there,
// from which a bare name is found, and refused, with the reason, for a
// missing folder, a folder beneath a missing one and a file.
void WideOwnPathAndCurrentFolder() {
  char own[256];
  DWORD length = GetModuleFileNameA(NULL, own, sizeof own);
  WCHAR wide[256];
  DWORD units = GetModuleFileNameW(NULL, wide, 256);
  bool ascii = length > 0 && length < sizeof own;
  for (DWORD i = 0; ascii && i < length; ++i) {
    ascii = static_cast<unsigned char>(own[i]) < 0x80;
  }
  if (!ascii) {
    Skip("the program's path is not ASCII here");
  } else {
    CheckEqual(static_cast<long>(units), static_cast<long>(length),
               "the wide path's length is the ANSI one's");
    bool same = units == length;
    for (DWORD i = 0; same && i < length; ++i) {
      same = wide[i] == static_cast<WCHAR>(own[i]);
    }
    Check(same, "the same path");
  }
  WCHAR small[8];
  CheckEqual(static_cast<long>(GetModuleFileNameW(NULL, small, 5)), 5,
             "too small a buffer: its size");

  fixture::WriteFile(In("bare.dat"), "bare");
  fixture::WriteFile(In("file.dat"), "a file");
  struct Refusal {
    std::string folder;
    DWORD error;
  };
  const Refusal refusals[] = {{In("missing"), ERROR_FILE_NOT_FOUND},
                              {In("missing\\deeper"), ERROR_PATH_NOT_FOUND},
                              {In("file.dat"), ERROR_DIRECTORY}};
  for (const Refusal &refusal : refusals) {
    std::vector<WCHAR> name(refusal.folder.begin(), refusal.folder.end());
    name.push_back(0);
    SetLastError(0);
    CheckEqual(SetCurrentDirectoryW(name.data()), 0,
               "SetCurrentDirectoryW refuses it");
    CheckEqual(static_cast<long>(GetLastError()),
               static_cast<long>(refusal.error), "error code");
  }
  std::string folder = fixture::Folder() + "\\";
  std::vector<WCHAR> name(folder.begin(), folder.end());
  name.push_back(0);
  CheckEqual(SetCurrentDirectoryW(name.data()) != 0, 1,
             "SetCurrentDirectoryW takes a folder that is there");
  CheckEqual(GetFileAttributesA("bare.dat") != INVALID_FILE_ATTRIBUTES, 1,
             "a bare name is found there");
  // Out of the check's folder again, so that it can be removed.
  WCHAR windows[256];
  GetWindowsDirectoryW(windows, 256);
  CheckEqual(SetCurrentDirectoryW(windows) != 0, 1,
             "and the Windows folder after it");
  CheckEqual(GetFileAttributesA("bare.dat") == INVALID_FILE_ATTRIBUTES, 1,
             "where the bare name is not");
}

// --- Processes ---------------------------------------------------------------

void WaitForAnEndedProcess() {
  HANDLE ended = fixture::EndedProcess();
  Check(ended != NULL, "a process that has ended");
  CheckEqual(static_cast<long>(WaitForSingleObject(ended, INFINITE)),
             static_cast<long>(WAIT_OBJECT_0), "the wait ends at once");
  CheckEqual(static_cast<long>(WaitForSingleObject(ended, 0)),
             static_cast<long>(WAIT_OBJECT_0), "and again, without waiting");
  CheckEqual(CloseHandle(ended) != 0, 1, "CloseHandle succeeds");
}

// The handle the uninstaller hands its copy: to itself, by its own id, for
// waiting, inheritable; a real handle, which the copy tells from the pseudo
// handles by its being a multiple of 4.
void OpenOwnProcess() {
  HANDLE own = OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId());
  long value = static_cast<long>(reinterpret_cast<uintptr_t>(own));
  Check(value != 0 && (value & 3) == 0, "a real handle: a multiple of 4",
        value);
  CheckEqual(static_cast<long>(WaitForSingleObject(own, 0)),
             static_cast<long>(WAIT_TIMEOUT),
             "a wait on a running process does not end");
  CheckEqual(CloseHandle(own) != 0, 1, "CloseHandle succeeds");
}

// The 95 family's removal copy checks that the handle it was given is a
// process's: the system gives an exit code for a process's handle (still
// running, or ended) and refuses one for a file's.
void ExitCodeOnlyOfAProcess() {
  HANDLE own = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE,
                           GetCurrentProcessId());
  DWORD code = 0xDEADBEEF;
  CheckEqual(GetExitCodeProcess(own, &code) != 0, 1, "a running process");
  CheckEqual(static_cast<long>(code), static_cast<long>(STILL_ACTIVE),
             "which is still active");
  CloseHandle(own);
  HANDLE ended = fixture::EndedProcess();
  code = 0xDEADBEEF;
  CheckEqual(GetExitCodeProcess(ended, &code) != 0, 1, "an ended process");
  CheckEqual(static_cast<long>(code), 0, "with its exit code");
  CloseHandle(ended);
  fixture::WriteFile(In("file.txt"), "a file");
  HANDLE file = CreateFileA(In("file.txt").c_str(), GENERIC_READ, 0, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  Check(file != INVALID_HANDLE_VALUE, "the file opens");
  CheckEqual(GetExitCodeProcess(file, &code) != 0, 0, "a file's handle");
  CloseHandle(file);
}

typedef BOOL(WINAPI *MoveFileExCall)(LPCSTR existingName, LPCSTR newName,
                                     DWORD flags);

// The NT family's uninstaller renames its own file into its removal folder
// with MoveFileExA and no flags: the file keeps its bytes under the new
// name, an existing name is refused, and so is a file that is not there.
void RenameAtOnce() {
  FARPROC found =
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "MoveFileExA");
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || found == NULL) {
    Skip("the 95 family's uninstaller renames nothing");
    return;
  }
  MoveFileExCall moveFile =
      reinterpret_cast<MoveFileExCall>(reinterpret_cast<void (*)()>(found));
  fixture::WriteFile(In("own.exe"), "the program");
  fixture::WriteFile(In("taken.exe"), "another file");
  CreateDirectoryA(In("removal").c_str(), NULL);
  CheckEqual(moveFile(In("own.exe").c_str(), In("removal\\own.exe").c_str(),
                      0) != 0,
             1, "renamed into a folder");
  CheckEqual(fixture::FileExists(In("own.exe")), 0, "gone from the old name");
  CheckText(fixture::ReadFile(In("removal\\own.exe")), "the program",
            "its bytes under the new one");
  SetLastError(0);
  CheckEqual(moveFile(In("removal\\own.exe").c_str(), In("taken.exe").c_str(),
                      0) != 0,
             0, "onto an existing name");
  ExpectError(ERROR_ALREADY_EXISTS, "an existing name");
  CheckText(fixture::ReadFile(In("taken.exe")), "another file",
            "which keeps its bytes");
  SetLastError(0);
  CheckEqual(moveFile(In("missing.exe").c_str(), In("removal\\m.exe").c_str(),
                      0) != 0,
             0, "a missing file");
  ExpectError(ERROR_FILE_NOT_FOUND, "a missing file");
}

// Found by its name on the NT family, as the uninstaller looks for it, and
// a deletion at the next restart is recorded where the system keeps it.
void DeletionAtTheNextRestart() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  FARPROC found =
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "MoveFileExA");
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    Skip("the 95 family schedules deletions in WININIT.INI instead");
    return;
  }
  Check(found != NULL, "MoveFileExA is found on the NT family");
  if (found == NULL) {
    return;
  }
  MoveFileExCall moveFile =
      reinterpret_cast<MoveFileExCall>(reinterpret_cast<void (*)()>(found));
  fixture::WriteFile(In("copy.exe"), "the copy");
  CreateDirectoryA(In("own").c_str(), NULL);
  CheckEqual(
      moveFile(In("copy.exe").c_str(), NULL, MOVEFILE_DELAY_UNTIL_REBOOT) != 0,
      1, "a file");
  CheckEqual(
      moveFile(In("own").c_str(), NULL, MOVEFILE_DELAY_UNTIL_REBOOT) != 0, 1,
      "a folder");
  std::vector<std::string> pending = fixture::PendingDeletions();
  int seen = 0;
  for (const std::string &path : pending) {
    seen += path == In("copy.exe") ? 1 : path == In("own") ? 2 : 0;
  }
  CheckEqual(seen, 3, "both are scheduled");
  CheckEqual(fixture::FileExists(In("copy.exe")), 1,
             "the file stays until the restart");
}

// --- The uninstaller's registry calls ------------------------------------

// Opens the test key beneath SOFTWARE with this access.
HKEY OpenTestKey(REGSAM access) {
  HKEY key = NULL;
  CheckEqual(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ConformanceCheck", 0,
                           access, &key),
             ERROR_SUCCESS, "open the test key");
  return key;
}

void DeleteKeys() {
  DWORD disposition = 0;
  HKEY key = CreateTestKey(&disposition);
  HKEY sub = NULL;
  char keyClass[] = "";
  CheckEqual(RegCreateKeyExA(key, "Sub", 0, keyClass, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, NULL, &sub, &disposition),
             ERROR_SUCCESS, "a subkey");
  RegCloseKey(sub);
  RegCloseKey(key);
  // Through the parent opened for reading, as the uninstaller opens the
  // list of removable programs.
  HKEY software = NULL;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software);
  CheckEqual(RegDeleteKeyA(software, "ConformanceCheck\\Missing"),
             ERROR_FILE_NOT_FOUND, "a missing key");
  CheckEqual(RegDeleteKeyA(software, "ConformanceCheck"), ERROR_ACCESS_DENIED,
             "a key with a subkey is refused");
  HKEY still = NULL;
  CheckEqual(
      RegOpenKeyExA(software, "ConformanceCheck\\Sub", 0, KEY_READ, &still),
      ERROR_SUCCESS, "the key and its subkey stay");
  RegCloseKey(still);
  CheckEqual(RegDeleteKeyA(software, "ConformanceCheck\\Sub"), ERROR_SUCCESS,
             "the subkey goes");
  CheckEqual(RegDeleteKeyA(software, "ConformanceCheck"), ERROR_SUCCESS,
             "then the key");
  CheckEqual(RegOpenKeyExA(software, "ConformanceCheck", 0, KEY_READ, &still),
             ERROR_FILE_NOT_FOUND, "it is gone");
  CheckEqual(RegDeleteKeyA(NULL, "ConformanceCheck"), ERROR_INVALID_HANDLE,
             "beneath a null key");
  RegCloseKey(software);
}

void QueryAndDeleteValues() {
  DWORD disposition = 0;
  HKEY key = CreateTestKey(&disposition);
  const char text[] = "C:\\WINDOWS\\Quillaby.scr";
  RegSetValueExA(key, "SCRNSAVE.EXE", 0, REG_SZ,
                 reinterpret_cast<const BYTE *>(text), sizeof text);
  RegCloseKey(key);
  // As the uninstaller opens the user's desktop settings.
  key = OpenTestKey(KEY_QUERY_VALUE | KEY_SET_VALUE);
  char data[256];
  DWORD type = 0;
  DWORD size = sizeof data;
  CheckEqual(RegQueryValueExA(key, "scrnsave.exe", NULL, &type,
                              reinterpret_cast<BYTE *>(data), &size),
             ERROR_SUCCESS, "the value, its name in any case");
  CheckEqual(static_cast<long>(type), REG_SZ, "its type");
  CheckEqual(static_cast<long>(size), sizeof text, "its size, with the NUL");
  CheckText(data, text, "its text");
  type = 0;
  size = 5;
  CheckEqual(RegQueryValueExA(key, "SCRNSAVE.EXE", NULL, &type,
                              reinterpret_cast<BYTE *>(data), &size),
             ERROR_MORE_DATA, "too small a buffer");
  CheckEqual(static_cast<long>(size), sizeof text, "the size it needs");
  CheckEqual(static_cast<long>(type), REG_SZ, "the type all the same");
  size = sizeof data;
  CheckEqual(RegQueryValueExA(key, "Missing", NULL, &type,
                              reinterpret_cast<BYTE *>(data), &size),
             ERROR_FILE_NOT_FOUND, "a missing value");
  CheckEqual(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND,
             "delete a missing value");
  CheckEqual(RegDeleteValueA(key, "SCRNSAVE.EXE"), ERROR_SUCCESS,
             "delete the value");
  DWORD got = 0;
  std::string bytes;
  CheckEqual(fixture::ReadValue("SOFTWARE\\ConformanceCheck", "SCRNSAVE.EXE",
                                &got, &bytes),
             0, "it is gone");
  RegCloseKey(key);
  key = OpenTestKey(KEY_READ);
  RegCloseKey(key);
  key = OpenTestKey(KEY_QUERY_VALUE);
  CheckEqual(RegDeleteValueA(key, "SCRNSAVE.EXE"), ERROR_ACCESS_DENIED,
             "a key opened only for queries deletes no value");
  RegCloseKey(key);
}

// As the uninstaller asks whether the saver's key has subkeys: the first
// one by index, through a key opened with KEY_READ.
void ListSubkeys() {
  DWORD disposition = 0;
  HKEY key = CreateTestKey(&disposition);
  RegCloseKey(key);
  key = OpenTestKey(KEY_READ);
  char name[256] = "sentinel";
  CheckEqual(RegEnumKeyA(key, 0, name, sizeof name), ERROR_NO_MORE_ITEMS,
             "no subkey");
  HKEY sub = NULL;
  char keyClass[] = "";
  HKEY writable = OpenTestKey(KEY_ALL_ACCESS);
  CheckEqual(RegCreateKeyExA(writable, "Sub", 0, keyClass,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                             &sub, &disposition),
             ERROR_SUCCESS, "a subkey");
  RegCloseKey(sub);
  CheckEqual(RegEnumKeyA(key, 0, name, sizeof name), ERROR_SUCCESS,
             "the first subkey");
  CheckText(name, "Sub", "its name");
  CheckEqual(RegEnumKeyA(key, 1, name, sizeof name), ERROR_NO_MORE_ITEMS,
             "past the last");
  CheckEqual(RegEnumKeyA(key, 0, name, 3), ERROR_MORE_DATA,
             "a buffer without room for the NUL");
  RegCloseKey(key);
  key = OpenTestKey(KEY_QUERY_VALUE);
  CheckEqual(RegEnumKeyA(key, 0, name, sizeof name), ERROR_ACCESS_DENIED,
             "a key opened only for queries lists nothing");
  RegCloseKey(key);
  CheckEqual(RegDeleteKeyA(writable, "Sub"), ERROR_SUCCESS, "the subkey goes");
  RegCloseKey(writable);
  HKEY software = NULL;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software);
  CheckEqual(RegDeleteKeyA(software, "ConformanceCheck"), ERROR_SUCCESS,
             "then the key");
  RegCloseKey(software);
}

void CurrentUserDesktopKey() {
  HKEY desktop = NULL;
  CheckEqual(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0,
                           KEY_QUERY_VALUE | KEY_SET_VALUE, &desktop),
             ERROR_SUCCESS, "the user's desktop settings are there");
  CheckEqual(RegCloseKey(desktop), ERROR_SUCCESS, "close it");
}

struct Entry {
  const char *name;
  CheckFunction function;
};

const Entry CHECKS[] = {
    {"CopyReplacesAnExistingFile", CopyReplacesAnExistingFile},
    {"CopyCreatesAMissingFile", CopyCreatesAMissingFile},
    {"CopyKeepsAnExistingFileWhenAskedTo", CopyKeepsAnExistingFileWhenAskedTo},
    {"CopyOntoAReadOnlyFileFails", CopyOntoAReadOnlyFileFails},
    {"CopyTakesTheReadOnlyAttribute", CopyTakesTheReadOnlyAttribute},
    {"CopyOntoALockedFileFails", CopyOntoALockedFileFails},
    {"CopyFromAMissingFileFails", CopyFromAMissingFileFails},
    {"CopyFromAMissingFolderFails", CopyFromAMissingFolderFails},
    {"CopyIntoAMissingFolderFails", CopyIntoAMissingFolderFails},
    {"CopyOntoItselfFails", CopyOntoItselfFails},
    {"CopyOntoAFolderFails", CopyOntoAFolderFails},
    {"CopyFromAFolderFails", CopyFromAFolderFails},
    {"ReadToTheEndInPieces", ReadToTheEndInPieces},
    {"OpenMissingFileFails", OpenMissingFileFails},
    {"OpenLockedFileFails", OpenLockedFileFails},
    {"DeleteReadOnlyFileOnceWritable", DeleteReadOnlyFileOnceWritable},
    {"DeleteMissingOrOpenFileFails", DeleteMissingOrOpenFileFails},
    {"VersionQuery", VersionQuery},
    {"WindowsFolderFits", WindowsFolderFits},
    {"WindowsFolderBufferTooSmall", WindowsFolderBufferTooSmall},
    {"LoadStringFits", LoadStringFits},
    {"LoadStringLongerThanBuffer", LoadStringLongerThanBuffer},
    {"LoadStringMissing", LoadStringMissing},
    {"LoadStringOfAnotherLanguage", LoadStringOfAnotherLanguage},
    {"UserInterfaceLanguageCall", UserInterfaceLanguageCall},
    {"OpenBeneathNullKey", OpenBeneathNullKey},
    {"OpenMissingThenBeneathIt", OpenMissingThenBeneathIt},
    {"OpenAndCreateBeneathAClosedKey", OpenAndCreateBeneathAClosedKey},
    {"CreateBeneathNullKey", CreateBeneathNullKey},
    {"OpenTheUninstallLevels", OpenTheUninstallLevels},
    {"CreateNewThenExisting", CreateNewThenExisting},
    {"SetValueWithItsNul", SetValueWithItsNul},
    {"SetValueNeedsWriteAccess", SetValueNeedsWriteAccess},
    {"MessageBoxResults", MessageBoxResults},
    {"DllSearchLookUpAndCall", DllSearchLookUpAndCall},
    {"DeleteMissingFileOrFolder", DeleteMissingFileOrFolder},
    {"FileAttributes", FileAttributes},
    {"ShortPathNames", ShortPathNames},
    {"CreateAndRemoveFolders", CreateAndRemoveFolders},
    {"CreateFolderWithAccessList", CreateFolderWithAccessList},
    {"ProfileStrings", ProfileStrings},
    {"ProfileSections", ProfileSections},
    {"ProfileBareNameIsInTheWindowsFolder",
     ProfileBareNameIsInTheWindowsFolder},
    {"CompareIgnoringCase", CompareIgnoringCase},
    {"OwnPathAndSystemTemporaryFolder", OwnPathAndSystemTemporaryFolder},
    {"WaitForAnEndedProcess", WaitForAnEndedProcess},
    {"OpenOwnProcess", OpenOwnProcess},
    {"DeletionAtTheNextRestart", DeletionAtTheNextRestart},
    {"ExitCodeOnlyOfAProcess", ExitCodeOnlyOfAProcess},
    {"RenameAtOnce", RenameAtOnce},
    {"DeleteKeys", DeleteKeys},
    {"QueryAndDeleteValues", QueryAndDeleteValues},
    {"ListSubkeys", ListSubkeys},
    {"CurrentUserDesktopKey", CurrentUserDesktopKey},
    {"WideOwnPathAndCurrentFolder", WideOwnPathAndCurrentFolder},
};

}  // namespace

int main(int argc, char **argv) {
  // The process that EndedProcess starts and waits for.
  if (argc > 1 && std::strcmp(argv[1], "exit-at-once") == 0) {
    return 0;
  }
  for (const Entry &entry : CHECKS) {
    current = entry.name;
    int failuresBefore = failures;
    int skippedBefore = skipped;
    fixture::Begin();
    entry.function();
    fixture::End();
    const char *outcome = failures != failuresBefore  ? "FAIL"
                          : skipped != skippedBefore ? "skip"
                                                     : "ok  ";
    std::printf("%s %s\n", outcome, entry.name);
  }
  std::printf("%d failure(s), %d check(s) skipped\n", failures, skipped);
  const int SKIPPED_EXIT_CODE = 77;
  return failures != 0 ? 1 : skipped != 0 ? SKIPPED_EXIT_CODE : 0;
}
