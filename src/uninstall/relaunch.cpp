// The uninstaller's way out of the Windows folder. A running program's file
// cannot be deleted, and the uninstaller that the list of removable programs
// starts is the one in the Windows folder. On the NT family it renames its
// own file, once the removal is done, into a folder of its own beneath the
// system's temporary folder, and leaves only that file and folder to the
// next restart: no second process, and the program that was started ends
// with the removal's result. The 95 family cannot rename a running
// program's file: there a copy in such a folder, started before anything is
// removed, waits for the uninstaller to end and deletes its file then, never
// later. Nothing in the Windows folder is scheduled by either, so a saver
// installed again before that restart stays installed.
#include "uninstall.h"

// HexText, AppendFolderDigits and StartCopy are called once each: kept out
// of line (noinline), since GCC's copies of them inlined into the folder's
// loop and branches cost the image more bytes than the calls.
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
// original's handle follows it, and nothing after that.
static const char REMOVAL_MARKER[] = "*removal-copy* ";
enum { REMOVAL_MARKER_LENGTH = sizeof REMOVAL_MARKER - 1 };
// The copy's command line: its quoted path, a space, the marker and the
// handle.
enum { COMMAND_LINE_SIZE = TEXT_BUFFER_SIZE + 4 + REMOVAL_MARKER_LENGTH + 9 };
// How often, and how many milliseconds apart, the copy tries to delete the
// installed uninstaller once its process has ended (the system may let go
// of a program's file a moment after its end): two seconds in all.
enum { DELETE_RETRIES = 20, DELETE_RETRY_MS = 100 };

typedef BOOL(WINAPI *MoveFileExCall)(LPCSTR existingName, LPCSTR newName,
                                     DWORD flags);

// An elevated program started from a folder that a program of the same
// user, unelevated, may write to would load whatever DLL that program put
// beside it; a file renamed into a folder that user may write to could be
// swapped before its restart. A self-relative security descriptor, so that it is plain data:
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
// which is all the copy needs to wait for it.
__attribute__((noinline)) static bool StartCopy(const char *copy,
                                                const char *folder) {
  HANDLE original = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION,
                                TRUE, GetCurrentProcessId());
  if (original == NULL) {
    return false;
  }
  char commandLine[COMMAND_LINE_SIZE];
  char originalDigits[9];
  FormatText(commandLine, sizeof commandLine, "\"%s\" %s%s", copy,
             REMOVAL_MARKER,
             HexText(originalDigits,
                     static_cast<DWORD>(reinterpret_cast<UINT_PTR>(original))));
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

// The installed uninstaller's name in the removal folder.
static bool ComposeOwnInFolder(const RemovalRun &run, char *path) {
  return ComposePath(path, run.RemovalFolder, "\\", run.SaverName,
                     "uninstall.exe");
}

// Nothing has been removed when this fails: the box names the folder last
// tried, or the copy in it, and what was made is taken away again. The 95
// family's copy takes the read-only attribute of an uninstaller installed
// from a read-only disk: it is made writable, so that its restart deletes
// it.
bool PrepareWayOut(RemovalRun &run) {
  char copy[TEXT_BUFFER_SIZE];
  bool made = MakeRemovalFolder(run, run.RemovalFolder);
  bool named = made && ComposeOwnInFolder(run, copy);
  bool nt = run.Platform == VER_PLATFORM_WIN32_NT;
  bool written = named && !nt &&
                 CopyFileA(run.Paths[SAVER_UNINSTALLER], copy, TRUE) != 0;
  bool ready =
      named && (nt || (written &&
                       SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL) != 0 &&
                       StartCopy(copy, run.RemovalFolder)));
  if (!ready) {
    if (written) {
      DeleteFileA(copy);
    }
    if (made) {
      RemoveDirectoryA(run.RemovalFolder);
    }
    ShowBox(run, named ? copy : run.RemovalFolder,
            OwnText(TEXT_START_FAILED, "Error Starting Uninstall:"),
            MB_ICONERROR);
  }
  return ready;
}

// What the list holds under the saver's name now (FOUND_...), the key's
// survey taken again (run.KeyFound says it from then on): where an entry
// of the saver still names the installed uninstaller, or one that could not
// be read might, its file stays with it.
static int KeyNow(RemovalRun &run) {
  SurveyUninstallKey(run);
  return run.KeyFound;
}

static bool StillNamed(int keyNow) {
  return keyNow == FOUND_SAVERS || keyNow == FOUND_UNREADABLE;
}

// MoveFileExA is looked up by name, as for the restart's deletions (the 95
// family's KERNEL32 need not have it). Renamed within its volume, a running
// program's file keeps running; the Windows folder's Temp is on the Windows
// folder's volume. Not a copy: nothing of the saver may stay behind.
//
// A key that could not be read again tells nothing: the file stays, and is
// reported as not removed. One that still names it (its deletion failed,
// and was reported) keeps it without a further box.
void LeaveWindowsFolder(RemovalRun &run) {
  if (run.Platform != VER_PLATFORM_WIN32_NT) {
    return;
  }
  int keyNow = KeyNow(run);
  char moved[TEXT_BUFFER_SIZE];
  FARPROC found = FindKernelCall("MoveFileExA");
  bool renamed =
      !StillNamed(keyNow) && ComposeOwnInFolder(run, moved) && found != NULL &&
      reinterpret_cast<MoveFileExCall>(reinterpret_cast<void (*)()>(found))(
          run.Paths[SAVER_UNINSTALLER], moved, 0) != 0;
  if (keyNow == FOUND_SAVERS) {
    RemoveDirectoryA(run.RemovalFolder);
    return;
  }
  if (!renamed) {
    RemoveDirectoryA(run.RemovalFolder);
    run.Failed = true;
    ShowBox(run, run.Paths[SAVER_UNINSTALLER],
            OwnText(TEXT_REMOVE_FILE_FAILED, "Error Removing File:"),
            MB_ICONERROR);
    return;
  }
  // Made writable (an uninstaller installed from a read-only disk is
  // read-only), so that the restart deletes it; the file first, so that the
  // folder is empty when its turn comes.
  SetFileAttributesA(moved, FILE_ATTRIBUTE_NORMAL);
  ScheduleDeletion(run.Platform, moved);
  ScheduleDeletion(run.Platform, run.RemovalFolder);
}

// Whether `own`, this program's path, is a removal copy's: in a folder of
// the form that MakeRemovalFolder makes, beneath this Windows folder's
// Temp, under the uninstaller's name. `folder` then holds that folder.
static bool IsRemovalCopyPath(RemovalRun &run, const char *own,
                              char *folder) {
  if (!run.PathUsable[SAVER_UNINSTALLER] || !ComposeFolderStart(run, folder)) {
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
    folder[i] = own[i];
  }
  folder[end] = '\0';
  // The whole path as the original would have made it with those digits.
  CopyText(run.RemovalFolder, TEXT_BUFFER_SIZE, folder);
  char expected[TEXT_BUFFER_SIZE];
  return ComposeOwnInFolder(run, expected) && lstrcmpiA(own, expected) == 0;
}

// A handle is a multiple of 4; the pseudo handles of the process and the
// thread, which a wait on would never end, are not. Reads one from `text`:
// a process's, which the system gives an exit code for (never for 0), and
// nothing after it.
static bool ReadProcessHandle(const char *text, HANDLE *handle) {
  DWORD value = 0;
  DWORD code;
  bool read = ReadHex(text, &value) && *text == '\0' && (value & 3) == 0;
  *handle = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
  return read && GetExitCodeProcess(*handle, &code) != 0;
}

// The installed uninstaller is deleted only where it is still this
// program's bytes (a new install's file of another build is not) and no
// entry of the saver names it (a new install of this build has written
// one, or the removal kept the key and so its uninstaller): the removal's
// survey, taken again now that the original has ended, and again before
// each try, as the system may hold the file a moment after the process's
// end. It is never scheduled: a late deletion of a file in the Windows
// folder could meet a new install's.
static void DeleteOriginalsFile(RemovalRun &run) {
  const char *path = run.Paths[SAVER_UNINSTALLER];
  for (int retries = DELETE_RETRIES;; --retries) {
    // The key first, as the removal's survey takes it.
    int keyNow = KeyNow(run);
    SurveySaverFiles(run);
    int found = run.Found[SAVER_UNINSTALLER];
    if ((found != FOUND_SAVERS && found != FOUND_UNREADABLE) ||
        StillNamed(keyNow)) {
      return;
    }
    if (found == FOUND_SAVERS) {
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileA(path)) {
        return;
      }
    }
    if (retries == 0) {
      return;
    }
    Sleep(DELETE_RETRY_MS);
  }
}

// Only the 95 family hands over; anywhere else, and for any other tail, the
// program is an ordinary uninstaller, which asks before it removes.
int FinishOriginalsRemoval(RemovalRun &run, const char *commandTail) {
  char own[TEXT_BUFFER_SIZE];
  char folder[TEXT_BUFFER_SIZE];
  for (int i = 0; i < REMOVAL_MARKER_LENGTH; ++i) {
    if (commandTail[i] != REMOVAL_MARKER[i]) {
      return NOT_A_HAND_OVER;
    }
  }
  HANDLE original;
  DWORD length = GetModuleFileNameA(NULL, own, TEXT_BUFFER_SIZE);
  if (run.Platform == VER_PLATFORM_WIN32_NT || length == 0 ||
      length >= TEXT_BUFFER_SIZE || !IsRemovalCopyPath(run, own, folder) ||
      !ReadProcessHandle(commandTail + REMOVAL_MARKER_LENGTH, &original)) {
    return NOT_A_HAND_OVER;
  }
  DWORD waited = WaitForSingleObject(original, INFINITE);
  CloseHandle(original);
  if (waited != WAIT_OBJECT_0) {
    return EXIT_PARTS_REMAIN;
  }
  DeleteOriginalsFile(run);
  // The 95 family's restart deletes only files: the empty folder stays.
  ScheduleDeletion(run.Platform, own);
  return 0;
}
