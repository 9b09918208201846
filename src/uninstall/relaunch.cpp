// The uninstaller's way out of the Windows folder. A running program's file
// cannot be deleted, so the uninstaller that the list of removable programs
// starts there copies itself into a folder of its own beneath the system's
// temporary folder, starts the copy with a handle to itself, and ends. The
// copy waits for that handle, asks and removes as any copy of the uninstaller does,
// its original included, and leaves its own file and folder to the next
// restart. Nothing is scheduled in the Windows folder, so a saver installed
// again before that restart stays installed.
#include "uninstall.h"

// HexText, AppendFolderDigits and StartCopy are called once or twice each:
// kept out of line (noinline), since GCC's copies of them inlined into
// StartRemovalCopy's loop and branches cost the image more bytes than the
// calls.
//
// How many folder names are tried before the removal gives up. Each name
// is new and cannot be foreseen: it is taken only by chance, or by an
// earlier removal's folder still waiting for its restart.
enum { FOLDER_ATTEMPTS = 64 };
// A removal folder's name after "uninstall-": this many hexadecimal digits
// (upper case) of a SHA-256.
enum { FOLDER_DIGITS = 16 };
// What the copy's command line begins with after its quoted path: no user
// types it and no launcher passes it (no file name holds a '*'). The
// original's handle follows it.
static const char REMOVAL_MARKER[] = "*removal-copy* ";
enum { REMOVAL_MARKER_LENGTH = sizeof REMOVAL_MARKER - 1 };
// What a silent hand-over's tail ends with, after the pipe's handle.
static const char SILENT_END[] = " /S";
// The copy's command line: its quoted path, a space, the marker and the
// handle; for a silent run a space, the pipe's handle and " /S".
enum {
  COMMAND_LINE_SIZE = TEXT_BUFFER_SIZE + 4 + REMOVAL_MARKER_LENGTH + 9 + 9 +
                      sizeof SILENT_END
};

// An elevated program started from a folder that a program of the same
// user, unelevated, may write to would load whatever DLL that program put
// beside it. A self-relative security descriptor, so that it is plain data:
// no call builds it.
alignas(4) const BYTE REMOVAL_FOLDER_SECURITY[REMOVAL_FOLDER_SECURITY_SIZE] = {
    // Revision 1; SE_SELF_RELATIVE | SE_DACL_PROTECTED | SE_DACL_PRESENT; no
    // owner (the creator's, as the system assigns it), no group, no SACL;
    // the DACL at byte 20.
    0x01, 0x00, 0x04, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    // The DACL: revision 2, 52 bytes, two entries.
    0x02, 0x00, 0x34, 0x00, 0x02, 0x00, 0x00, 0x00,
    // Allowed, inherited by files and folders, 24 bytes: FILE_ALL_ACCESS
    // for BUILTIN\Administrators (S-1-5-32-544).
    0x00, 0x03, 0x18, 0x00, 0xFF, 0x01, 0x1F, 0x00, 0x01, 0x02, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,
    // The same, 20 bytes, for the system (S-1-5-18).
    0x00, 0x03, 0x14, 0x00, 0xFF, 0x01, 0x1F, 0x00, 0x01, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00};

// `value` in hexadecimal digits, without leading zeros, written at the end
// of `digits`: where they start.
__attribute__((noinline)) static const char *HexText(char (&digits)[9],
                                                    DWORD value) {
  int first = 8;
  digits[8] = '\0';
  do {
    digits[--first] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return digits + first;
}

// Whether `text` is `expected`, byte for byte.
static bool IsText(const char *text, const char *expected) {
  while (*text != '\0' && *text == *expected) {
    ++text;
    ++expected;
  }
  return *text == *expected;
}

static bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Reads 1 to 8 hexadecimal digits, up to the end of the text or a space
// (where `text` then points), and nothing else.
static bool ReadHex(const char *&text, DWORD *value) {
  DWORD read = 0;
  int count = 0;
  for (; *text != '\0' && *text != ' '; ++text, ++count) {
    char c = *text;
    DWORD digit = c <= '9' ? static_cast<DWORD>(c - '0')
                           : static_cast<DWORD>(c - 'A' + 10);
    if (!IsHexDigit(c) || count == 8) {
      return false;
    }
    read = read << 4 | digit;
  }
  *value = read;
  return count != 0;
}

bool IsInstalledUninstaller(const RemovalRun &run) {
  char own[TEXT_BUFFER_SIZE];
  char ownShort[TEXT_BUFFER_SIZE];
  char installedShort[TEXT_BUFFER_SIZE];
  DWORD length = GetModuleFileNameA(NULL, own, sizeof own);
  return run.PathUsable[SAVER_UNINSTALLER] && length != 0 &&
         length < sizeof own && ShortPathOf(own, ownShort) &&
         ShortPathOf(run.Paths[SAVER_UNINSTALLER], installedShort) &&
         lstrcmpiA(ownShort, installedShort) == 0;
}

// The start of every removal folder's path: the Windows folder's Temp and
// "uninstall-".
static bool ComposeFolderStart(const RemovalRun &run, char *folder) {
  return ComposePath(folder, run.WindowsFolder, "\\Temp\\", "uninstall-",
                     "");
}

// Appends a new folder name's digits: the SHA-256 of what this moment and
// this process are (the tick count, the system time, the performance
// counter, which counts in well under a microsecond, the process and
// thread ids and the attempt), so that nobody can make the folder first: whoever would
// have to foresee the counter to the tick.
__attribute__((noinline)) static bool AppendFolderDigits(char *folder,
                                                         DWORD attempt) {
  // 32 bytes without padding: every byte hashed is set.
  struct {
    LARGE_INTEGER Counter;
    FILETIME Time;
    DWORD Tick;
    DWORD ProcessId;
    DWORD ThreadId;
    DWORD Attempt;
  } seed;
  seed.Counter.QuadPart = 0;  // a system without a counter leaves it
  QueryPerformanceCounter(&seed.Counter);
  GetSystemTimeAsFileTime(&seed.Time);
  seed.Tick = GetTickCount();
  seed.ProcessId = GetCurrentProcessId();
  seed.ThreadId = GetCurrentThreadId();
  seed.Attempt = attempt;
  Sha256 hash;
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Start(hash, Sha256CompressPortable);
  Sha256Add(hash, reinterpret_cast<const BYTE *>(&seed), sizeof seed);
  Sha256Finish(hash, digest);
  char digits[FOLDER_DIGITS + 1];
  for (int i = 0; i < FOLDER_DIGITS; ++i) {
    digits[i] = "0123456789ABCDEF"[digest[i / 2] >> (i % 2 == 0 ? 4 : 0) & 0xF];
  }
  digits[FOLDER_DIGITS] = '\0';
  return AppendText(folder, TEXT_BUFFER_SIZE, digits);
}

// A new folder in the system's temporary folder, the Windows folder's Temp,
// with a name nobody can foresee. Not the user's temporary folder: a program of
// the user, unelevated, may delete or rename whatever is in that one (the
// user owns it), and so put a folder of its own, writable, in the place of
// the one made here, between its making and the copy. In the system's
// temporary folder users may only add. A name already taken is passed over;
// the 95 family may report it as refused rather than as existing, so what
// decides is whether something is there. `folder` holds the last name
// tried.
static bool MakeRemovalFolder(const RemovalRun &run, char *folder) {
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor =
      const_cast<BYTE *>(REMOVAL_FOLDER_SECURITY);
  attributes.bInheritHandle = FALSE;
  for (DWORD attempt = 0; attempt < FOLDER_ATTEMPTS; ++attempt) {
    bool fits = ComposeFolderStart(run, folder) &&
                AppendFolderDigits(folder, attempt);
    if (!fits) {
      return false;
    }
    if (CreateDirectoryA(folder, &attributes)) {
      return true;
    }
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
      return false;
    }
  }
  return false;
}

// Starts the copy in its folder with an inheritable handle to this process,
// which is all the copy needs to wait for it; a silent run's copy gets the
// pipe's write end `pipe` too.
__attribute__((noinline)) static bool StartCopy(const char *copy,
                                                const char *folder,
                                                HANDLE pipe) {
  HANDLE original = OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId());
  if (original == NULL) {
    return false;
  }
  char commandLine[COMMAND_LINE_SIZE];
  char originalDigits[9];
  char pipeDigits[9];
  // Without a pipe the format ends after the original's handle, and the
  // texts after it are not read.
  FormatText(commandLine, sizeof commandLine,
             pipe != NULL ? "\"%s\" %s%s %s%s" : "\"%s\" %s%s", copy,
             REMOVAL_MARKER,
             HexText(originalDigits,
                     static_cast<DWORD>(reinterpret_cast<UINT_PTR>(original))),
             HexText(pipeDigits,
                     static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pipe))),
             SILENT_END);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  BOOL started = CreateProcessA(copy, commandLine, NULL, NULL, TRUE, 0, NULL,
                                folder, &startup, &process);
  CloseHandle(original);
  if (started) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return started != 0;
}

// Nothing has been removed when this fails: the box names the copy, or the
// folder it was to go in, and what was made is taken away again. The copy
// takes the read-only attribute of an uninstaller installed from a
// read-only disk: it is made writable, so that its restart deletes it.
// A silent run's pipe: both ends made inheritable by CreatePipe, the read
// end kept here; once the copy has its write end, this process closes its
// own, so that the copy's end alone holds the pipe open and a copy that
// dies breaks it.
bool StartRemovalCopy(const RemovalRun &run, HANDLE *result) {
  char folder[TEXT_BUFFER_SIZE];
  char copy[TEXT_BUFFER_SIZE];
  HANDLE pipe = NULL;
  if (result != NULL) {
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = NULL;
    attributes.bInheritHandle = TRUE;
    if (!CreatePipe(result, &pipe, &attributes, 0)) {
      return false;
    }
  }
  bool made = MakeRemovalFolder(run, folder);
  bool named = made && ComposePath(copy, folder, "\\", run.SaverName,
                                   "uninstall.exe");
  bool written =
      named && CopyFileA(run.Paths[SAVER_UNINSTALLER], copy, TRUE) != 0;
  bool copied =
      written && SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL) != 0;
  bool started = copied && StartCopy(copy, folder, pipe);
  if (pipe != NULL) {
    CloseHandle(pipe);
    if (!started) {
      CloseHandle(*result);
    }
  }
  if (!started) {
    if (written) {
      DeleteFileA(copy);
    }
    if (made) {
      RemoveDirectoryA(folder);
    }
    ShowBox(run, named ? copy : folder, "Error Starting Uninstall:",
            MB_ICONERROR);
  }
  return started;
}

// Whether `own`, this program's path, is a removal copy's: in a folder of
// the form that MakeRemovalFolder makes, beneath the system's temporary
// folder, under the uninstaller's name. `folder` then holds that folder.
static bool IsRemovalCopyPath(const RemovalRun &run, const char *own,
                              char *folder) {
  char name[TEXT_BUFFER_SIZE];
  if (!run.PathUsable[SAVER_UNINSTALLER] || !ComposeFolderStart(run, folder) ||
      !ComposePath(name, "", "\\", run.SaverName, "uninstall.exe")) {
    return false;
  }
  size_t start = TextLength(folder);
  size_t end = start + FOLDER_DIGITS;
  if (TextLength(own) <= end) {
    return false;
  }
  for (size_t i = start; i < end; ++i) {
    if (!IsHexDigit(own[i])) {
      return false;
    }
  }
  char ownStart[TEXT_BUFFER_SIZE];
  CopyText(ownStart, sizeof ownStart, own);
  ownStart[start] = '\0';
  if (lstrcmpiA(ownStart, folder) != 0 || lstrcmpiA(own + end, name) != 0) {
    return false;
  }
  CopyText(folder, TEXT_BUFFER_SIZE, own);
  folder[end] = '\0';
  return true;
}

// A handle is a multiple of 4; the pseudo handles of the process and the
// thread, which a wait on would never end, are not. Reads one from `text`.
static bool ReadHandle(const char *&text, HANDLE *handle) {
  DWORD value = 0;
  bool read = ReadHex(text, &value) && value != 0 && (value & 3) == 0;
  *handle = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
  return read;
}

// Only a command tail that is the marker and a handle (and for a silent run
// the pipe's handle and /S), in a copy that runs from a removal folder, is
// a hand-over; anything else is an ordinary run.
bool OutliveOriginal(RemovalRun &run, const char *commandTail, char *own,
                     char *folder) {
  for (int i = 0; i < REMOVAL_MARKER_LENGTH; ++i) {
    if (commandTail[i] != REMOVAL_MARKER[i]) {
      return false;
    }
  }
  const char *tail = commandTail + REMOVAL_MARKER_LENGTH;
  HANDLE original;
  HANDLE pipe = NULL;
  bool read = ReadHandle(tail, &original);
  if (read && *tail == ' ') {
    ++tail;
    read = ReadHandle(tail, &pipe) && IsText(tail, SILENT_END);
    tail = "";
  }
  DWORD length = GetModuleFileNameA(NULL, own, TEXT_BUFFER_SIZE);
  if (!read || *tail != '\0' || length == 0 || length >= TEXT_BUFFER_SIZE ||
      !IsRemovalCopyPath(run, own, folder)) {
    return false;
  }
  if (pipe != NULL) {
    run.Silent = true;
    run.Original = original;
    run.ResultPipe = pipe;
    return true;
  }
  if (WaitForSingleObject(original, INFINITE) != WAIT_OBJECT_0) {
    return false;
  }
  CloseHandle(original);
  return true;
}

// The file first, then its folder, which the NT family deletes at the
// restart once it is empty; the 95 family deletes only files at its
// restart, so there the empty folder stays in the temporary folder.
void ScheduleOwnRemoval(DWORD platform, const char *own, const char *folder) {
  ScheduleDeletion(platform, own);
  if (platform == VER_PLATFORM_WIN32_NT) {
    ScheduleDeletion(platform, folder);
  }
}
