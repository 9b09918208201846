// The saver's files in the Windows folder: where they are, whether they are
// the saver's, and their removal, now or at the next restart.
#include <file_text.h>

#include "uninstall.h"

static const char *const FILE_SUFFIXES[SAVER_FILES] = {".scr", ".dat",
                                                       "uninstall.exe"};

// How often, and how many milliseconds apart, the installed uninstaller's
// deletion is tried again: two seconds in all.
enum { DELETE_RETRIES = 20, DELETE_RETRY_MS = 100 };

// The bytes that one read moves: of a file whose digest is taken, and of
// WININIT.INI while a line is inserted.
enum { READ_BLOCK_SIZE = 0x10000 };
static const DWORD WININIT_BLOCK_SIZE = 512;

// The header of the section whose lines the 95 family's restart carries
// out, in lower case, and its length.
static const char RENAME_HEADER[] = "[rename]";
enum { RENAME_HEADER_LENGTH = sizeof RENAME_HEADER - 1 };

// One "NUL=" line with its line end; and with the section's header and a
// line end before it, where the file needs them.
enum { WININIT_LINE_SIZE = TEXT_BUFFER_SIZE + 8, WININIT_TEXT_SIZE =
       WININIT_LINE_SIZE + 16 };

typedef BOOL(WINAPI *MoveFileExCall)(LPCSTR existingName, LPCSTR newName,
                                     DWORD flags);

// Room for the blocks of the files that are read: not on the stack.
static BYTE readBlock[READ_BLOCK_SIZE] __attribute__((section(".bss")));

void FindSaverFiles(RemovalRun &run) {
  run.FolderUsable = GetWindowsFolder(run.WindowsFolder);
  for (int file = 0; file < SAVER_FILES; ++file) {
    bool fits = ComposePath(run.Paths[file], run.WindowsFolder, "\\",
                            run.SaverName, FILE_SUFFIXES[file]);
    run.PathUsable[file] =
        run.FolderUsable && fits && run.SaverName[0] != '\0';
    run.OnRecord[file] = false;
  }
  run.KeptChanged = false;
}

// Reads the file at `path` to its end into its SHA-256: FOUND_SAVERS when
// it was read whole, FOUND_NONE when there is no such file, and
// FOUND_UNREADABLE when it could not be opened or read (a folder of that
// name among them). A running program's file, which its process holds for
// reading, can be read.
static int DigestOfFile(const char *path, Sha256Compress *compress,
                        BYTE *digest) {
  HANDLE file = CreateFileA(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? FOUND_NONE
               : FOUND_UNREADABLE;
  }
  Sha256 hash;
  Sha256Start(hash, compress);
  DWORD read;
  BOOL readable;
  while ((readable = ReadFile(file, readBlock, sizeof readBlock, &read,
                              NULL)) != 0 &&
         read != 0) {
    Sha256Add(hash, readBlock, read);
  }
  CloseHandle(file);
  Sha256Finish(hash, digest);
  return readable != 0 ? FOUND_SAVERS : FOUND_UNREADABLE;
}

static bool SameDigest(const BYTE *a, const BYTE *b) {
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// The install record first, this build's own digest (`expected`) second.
// `expected` NULL: the build's own is not known; a file off the record then
// has nothing to compare with, so nothing tells whose it is.
static int FoundAt(const RemovalRun &run, int file, Sha256Compress *compress,
                   const BYTE *expected) {
  if (!run.PathUsable[file]) {
    return FOUND_NONE;
  }
  BYTE digest[SHA256_DIGEST_SIZE];
  int found = DigestOfFile(run.Paths[file], compress, digest);
  if (found != FOUND_SAVERS) {
    return found;
  }
  bool onRecord = run.OnRecord[file];
  return (onRecord && SameDigest(digest, run.Record[file])) ||
                 (expected != NULL && SameDigest(digest, expected))
             ? FOUND_SAVERS
         : onRecord         ? FOUND_CHANGED
         : expected == NULL ? FOUND_UNREADABLE
                            : FOUND_OTHER;
}

// The uninstaller is compared with this program's own file, which is the
// installed one's copy or, started by hand, the build's uninstaller. The
// portable routine alone: the saver's files are small, and the fast one
// with its processor checks would cost the uninstaller more bytes than the
// time it saves.
void SurveySaverFiles(RemovalRun &run) {
  Sha256Compress *compress = Sha256CompressPortable;
  char own[TEXT_BUFFER_SIZE];
  BYTE ownDigest[SHA256_DIGEST_SIZE];
  DWORD length = GetModuleFileNameA(NULL, own, sizeof own);
  bool ownKnown = length != 0 && length < sizeof own &&
                  DigestOfFile(own, compress, ownDigest) == FOUND_SAVERS;
  for (int file = 0; file < SAVER_FILES; ++file) {
    const BYTE *expected = file == SAVER_UNINSTALLER
                               ? (ownKnown ? ownDigest : NULL)
                               : REMOVAL_DIGESTS[file];
    run.Found[file] = FoundAt(run, file, compress, expected);
  }
}

bool ShortPathOf(const char *path, char *shortPath) {
  DWORD length = GetShortPathNameA(path, shortPath, TEXT_BUFFER_SIZE);
  return length != 0 && length < TEXT_BUFFER_SIZE;
}

// MoveFileExA is looked up by name: the 95 family's KERNEL32 need not have
// it, and a program that imports it might not start there.
static bool ScheduleOnNt(const char *path) {
  FARPROC found = FindKernelCall("MoveFileExA");
  return found != NULL &&
         reinterpret_cast<MoveFileExCall>(reinterpret_cast<void (*)()>(
             found))(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// Reads `size` bytes at `offset`; false unless all of them came.
static bool ReadAt(HANDLE file, DWORD offset, BYTE *bytes, DWORD size) {
  DWORD read;
  return SetFilePointer(file, static_cast<LONG>(offset), NULL, FILE_BEGIN) ==
             offset &&
         ReadFile(file, bytes, size, &read, NULL) != 0 && read == size;
}

static bool WriteAt(HANDLE file, DWORD offset, const void *bytes,
                    DWORD size) {
  DWORD written;
  return SetFilePointer(file, static_cast<LONG>(offset), NULL, FILE_BEGIN) ==
             offset &&
         WriteFile(file, bytes, size, &written, NULL) != 0 && written == size;
}

// Where the line goes: the offset just after the first line that is a
// [rename] header (blanks around it allowed, any case), or the file's end,
// with `found` telling which. `lastByte` is the file's last byte (0 for an
// empty file), which tells whether it ends with a line end.
static bool FindRenameSection(HANDLE file, DWORD size, DWORD *offset,
                              bool *found, BYTE *lastByte) {
  // At a line's start: 0; then the header's bytes matched so far; past a
  // line that is not the header: -1.
  int matched = 0;
  *found = false;
  *lastByte = 0;
  for (DWORD at = 0; at < size;) {
    DWORD count = size - at < WININIT_BLOCK_SIZE ? size - at
                                                 : WININIT_BLOCK_SIZE;
    if (!ReadAt(file, at, readBlock, count)) {
      return false;
    }
    for (DWORD i = 0; i < count; ++i) {
      BYTE c = readBlock[i];
      BYTE lower = c >= 'A' && c <= 'Z' ? static_cast<BYTE>(c + 32) : c;
      bool blank = c == ' ' || c == '\t' || c == '\r';
      if (c == '\n') {
        if (matched == RENAME_HEADER_LENGTH) {
          *offset = at + i + 1;
          *found = true;
          return true;
        }
        matched = 0;
      } else if (matched < 0 || (blank && (matched == 0 ||
                                           matched == RENAME_HEADER_LENGTH))) {
        // Another line's bytes, or blanks around the header.
      } else if (matched < RENAME_HEADER_LENGTH &&
                 lower == static_cast<BYTE>(RENAME_HEADER[matched])) {
        ++matched;
      } else {
        matched = -1;
      }
    }
    at += count;
    *lastByte = readBlock[count - 1];
  }
  // A header on the last line, with no line end after it.
  *found = matched == RENAME_HEADER_LENGTH;
  *offset = size;
  return true;
}

// Moves the bytes from `from` to the end `size` of the file `shift` bytes
// further, from the end backwards, so that no byte is overwritten before it
// was moved.
static bool ShiftTail(HANDLE file, DWORD from, DWORD size, DWORD shift) {
  for (DWORD end = size; end > from;) {
    DWORD count = end - from < WININIT_BLOCK_SIZE ? end - from
                                                  : WININIT_BLOCK_SIZE;
    end -= count;
    if (!ReadAt(file, end, readBlock, count) ||
        !WriteAt(file, end + shift, readBlock, count)) {
      return false;
    }
  }
  return true;
}

// The 95 family may cache a profile file that a program wrote through the
// profile calls: the cache is written out first, so that the file read here
// is the file as it stands.
bool AddWininitLine(const char *windowsFolder, const char *line) {
  char path[TEXT_BUFFER_SIZE];
  char text[WININIT_TEXT_SIZE];
  if (!ComposePath(path, windowsFolder, "\\", "wininit", ".ini")) {
    return false;
  }
  WritePrivateProfileStringA(NULL, NULL, NULL, "wininit.ini");
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD size = SetFilePointer(file, 0, NULL, FILE_END);
  DWORD offset = 0;
  bool found = false;
  BYTE lastByte = 0;
  bool done = size != INVALID_SET_FILE_POINTER &&
              FindRenameSection(file, size, &offset, &found, &lastByte);
  if (done) {
    bool ended = offset != size || size == 0 || lastByte == '\n';
    done = FormatText(text, sizeof text, "%s%s%s", ended ? "" : "\r\n",
                      found ? "" : "[rename]\r\n", line);
    DWORD length = static_cast<DWORD>(TextLength(text));
    done = done && ShiftTail(file, offset, size, length) &&
           WriteAt(file, offset, text, length);
  }
  CloseHandle(file);
  return done;
}

// The 95 family's restart reads short (8.3) paths only, in the system's
// code page (FileText: the program's texts may be another form of them).
static bool ScheduleOn95(const char *path) {
  char shortPath[TEXT_BUFFER_SIZE];
  char ansiPath[TEXT_BUFFER_SIZE];
  char line[WININIT_LINE_SIZE];
  char windowsFolder[TEXT_BUFFER_SIZE];
  const char *written;
  return ShortPathOf(path, shortPath) &&
         (written = FileText(shortPath, ansiPath)) != NULL &&
         GetWindowsFolder(windowsFolder) &&
         FormatText(line, sizeof line, "NUL=%s\r\n", written) &&
         AddWininitLine(windowsFolder, line);
}

bool ScheduleDeletion(DWORD platform, const char *path) {
  return platform == VER_PLATFORM_WIN32_NT ? ScheduleOnNt(path)
                                           : ScheduleOn95(path);
}

// Deletes the saver's own file. The installed uninstaller may be the
// program that started this one, just ended: the system may let go of its
// file a moment after its end. It is tried again for a while before it
// counts as held.
static void DeleteSaverFile(RemovalRun &run, int file) {
  const char *path = run.Paths[file];
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  int retries = file == SAVER_UNINSTALLER ? DELETE_RETRIES : 0;
  DWORD error;
  for (;;) {
    if (DeleteFileA(path)) {
      return;
    }
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return;
    }
    if (retries-- == 0) {
      break;
    }
    Sleep(DELETE_RETRY_MS);
  }
  if (ScheduleDeletion(run.Platform, path)) {
    run.RestartNeeded = true;
    return;
  }
  // The file stays: for the installed uninstaller, so does the key.
  run.Found[file] = FOUND_UNREADABLE;
  run.Failed = true;
  ShowBox(run, path, OwnText(TEXT_REMOVE_FILE_FAILED, "Error Removing File:"),
          MB_ICONERROR);
}

void RemoveSaverFile(RemovalRun &run, int file) {
  switch (run.Found[file]) {
  case FOUND_SAVERS:
    DeleteSaverFile(run, file);
    break;
  case FOUND_OTHER:
    run.Kept = true;
    ShowBox(run, run.Paths[file],
            OwnText(TEXT_FILE_KEPT_OTHER,
                    "File Left in Place, Not This Screen Saver's:"),
            MB_ICONWARNING);
    break;
  case FOUND_UNREADABLE:
    run.Failed = true;
    ShowBox(run, run.Paths[file],
            OwnText(TEXT_REMOVE_FILE_FAILED, "Error Removing File:"),
            MB_ICONERROR);
    break;
  case FOUND_CHANGED:
    run.KeptChanged = true;
    ShowBox(run, run.Paths[file],
            OwnText(TEXT_FILE_KEPT_CHANGED,
                    "File Left in Place, Changed Since It Was Installed:"),
            MB_ICONWARNING);
    break;
  default:
    break;
  }
}
