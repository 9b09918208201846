// The copy stage: the saver's three files into the Windows folder, always all
// three and in this order, each failure reported as it happens. A copy counts
// only once the file in the Windows folder has been read back and found to be
// the one the build carried.
#include "setup.h"

// The piece of a file read at a time: large, so that a read-back takes few
// calls of the system (80 for a 5 MiB install). It lies outside the stack,
// whose every frame must stay below one page, as uninitialised data, which
// takes room in memory only and no byte of the file. Named into .bss, since
// mingw-w64's compiler gives each datum its own section (-fdata-sections) as
// initialised data, zeros and all.
enum { READ_BUFFER_SIZE = 65536 };
static BYTE ReadBuffer[READ_BUFFER_SIZE] __attribute__((section(".bss")));

// The text names both paths whole: its buffer holds two of the longest.
static void ReportCopyFailure(SetupRun &run) {
  FormatText(run.CopyFailureText, COPY_FAILURE_TEXT_SIZE, "%s to %s",
             run.SourcePath, run.DestinationPath);
  ShowBox(run, run.CopyFailureText, "Error Copying File:", MB_ICONERROR);
}

static bool SameDigest(const BYTE *a, const BYTE *b) {
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// Reads the installed copy to its end and tells whether it has `digest`. A
// copy that cannot be opened or read to its end does not have it. Others may
// read the file meanwhile, but none may write it.
static bool CopyHasDigest(const char *path, const BYTE *digest,
                          Sha256Compress *compress) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  Sha256 hash;
  Sha256Start(hash, compress);
  DWORD count;
  BOOL read;
  while ((read = ReadFile(file, ReadBuffer, sizeof ReadBuffer, &count, NULL)) !=
             0 &&
         count != 0) {
    Sha256Add(hash, ReadBuffer, count);
  }
  CloseHandle(file);
  BYTE found[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, found);
  return read != 0 && SameDigest(found, digest);
}

// A link, a junction or any other reparse point is never copied through:
// the elevated copy would carry whatever it names into the Windows folder,
// which every user may read. A path that is not there is no link (the copy
// then fails on its own). Windows 95 sets no such attribute.
static bool IsReparsePoint(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The download's zone mark, the one alternate data stream that a copy of a
// downloaded file carries as a rule, is not the saver's: it goes. Where
// there is none (or no streams at all, as on FAT and the 95 family), the
// call fails and nothing changes. The copy failure text's buffer, unused
// while the copy is good, holds the stream's path. This stage's texts that
// .text has no room for lie in the import tables' block (.lookup), read
// like any other.
static const char ZONE_MARK_FORMAT[] __attribute__((section(".lookup"))) =
    "%s:Zone.Identifier";

static void RemoveZoneMark(SetupRun &run) {
  FormatText(run.CopyFailureText, COPY_FAILURE_TEXT_SIZE, ZONE_MARK_FORMAT,
             run.DestinationPath);
  DeleteFileA(run.CopyFailureText);
}

// The stream calls of Windows Vista and later, looked up by name: KERNEL32
// has no such export before.
typedef HANDLE(WINAPI *FindFirstStreamCall)(const WCHAR *path, int level,
                                            void *found, DWORD flags);
typedef BOOL(WINAPI *FindNextStreamCall)(HANDLE find, void *found);
typedef BOOL(WINAPI *DeleteFileWCall)(const WCHAR *path);
static const char FIND_FIRST_STREAM[] __attribute__((section(".lookup"))) =
    "FindFirstStreamW";
static const char FIND_NEXT_STREAM[] __attribute__((section(".lookup"))) =
    "FindNextStreamW";
static const char DELETE_FILE_W[] __attribute__((section(".lookup"))) =
    "DeleteFileW";

// One stream as FindFirstStreamW reports it (FindStreamInfoStandard): its
// size (a 64-bit number, as two words: no stack frame need be aligned to
// 8 bytes for it) and its name, ":NAME:$DATA", "::$DATA" for the file's
// content.
struct FoundStream {
  DWORD Size[2];
  WCHAR Name[MAX_PATH + 36];
};

template <typename Call> static Call KernelCall(const char *name) {
  // Through the generic function type, which any call type converts to.
  return reinterpret_cast<Call>(
      reinterpret_cast<void (*)()>(FindKernelCall(name)));
}

// No alternate data stream is the saver's: whatever the source carried
// (the zone mark, a browser's or a synchronising tool's marks, a Mac's
// resource fork) goes from the installed copy, which every user may read.
// Where the system lists a file's streams (Vista and later), each named one
// is deleted; where it cannot (before Vista, or a listing that fails, as
// Wine's always does), the zone mark alone, by name. The stream's path is
// the copy's own, in UTF-16 as the call takes it, with the stream's name
// after it: the two fit the buffer whole, as neither is longer than its
// longest. A stream that stays counts for nothing: it is no part of the
// copy, which the read-back checks whole.
static void RemoveStreams(SetupRun &run) {
  FindFirstStreamCall findFirst =
      KernelCall<FindFirstStreamCall>(FIND_FIRST_STREAM);
  WCHAR path[TEXT_BUFFER_SIZE + MAX_PATH + 36];
  FoundStream found;
  int length;
  HANDLE find;
  if (findFirst == NULL ||
      (length = MultiByteToWideChar(CP_ACP, 0, run.DestinationPath, -1, path,
                                    TEXT_BUFFER_SIZE)) == 0 ||
      (find = findFirst(path, 0, &found, 0)) == INVALID_HANDLE_VALUE) {
    RemoveZoneMark(run);
    return;
  }
  FindNextStreamCall findNext = KernelCall<FindNextStreamCall>(FIND_NEXT_STREAM);
  DeleteFileWCall deleteFile = KernelCall<DeleteFileWCall>(DELETE_FILE_W);
  do {
    if (found.Name[1] != ':') {
      WCHAR *end = path + length - 1;
      for (const WCHAR *name = found.Name; (*end++ = *name++) != 0;) {
      }
      deleteFile(path);
    }
  } while (findNext(find, &found));
  FindClose(find);
}

// Copies the source over the installed file. An installed copy may be
// read-only (installed from a CD by an earlier version, say): it is the
// saver's file that this copy replaces, so it is made writable first. The
// new copy takes the source's attributes, read-only among them, and is made
// writable too, so that an update and the removal can replace and delete it.
static bool CopySource(SetupRun &run) {
  SetFileAttributesA(run.DestinationPath, FILE_ATTRIBUTE_NORMAL);
  if (CopyFileA(run.SourcePath, run.DestinationPath, FALSE) == 0) {
    return false;
  }
  SetFileAttributesA(run.DestinationPath, FILE_ATTRIBUTE_NORMAL);
  RemoveStreams(run);
  return true;
}

// A pair of paths that could not be composed whole is never copied, nor is
// a source that is a link: each counts as a failed copy, as does a copy that
// is not the build's file, which is deleted again (already writable). Every
// failed copy clears InstallOk.
bool InstallFile(SetupRun &run, const char *fileSuffix, const BYTE *digest) {
  bool copied = ComposeInstallPaths(run, fileSuffix) &&
                !IsReparsePoint(run.SourcePath) && CopySource(run);
  if (copied && !CopyHasDigest(run.DestinationPath, digest, run.Compress)) {
    DeleteFileA(run.DestinationPath);
    copied = false;
  }
  if (!copied) {
    run.InstallOk = 0;
    ReportCopyFailure(run);
  }
  return copied;
}

// A run without its uninstaller fails, whatever else it installed, and so
// does a run whose registration failed: the saver could not be removed
// through the list of programs. The hash routine of the read-backs is
// chosen once, before the first copy.
static const char NO_UNINSTALL_TEXT[] __attribute__((section(".lookup"))) =
    "This screen saver will not have an uninstall.";

int InstallSaverFiles(SetupRun &run) {
  static const char *const SUFFIXES[] = {".scr", ".dat", "uninstall.exe"};
  run.Compress = ChooseSha256Compress();
  bool copied = false;
#pragma GCC unroll 1
  for (int i = 0; i < 3; ++i) {
    copied = InstallFile(run, SUFFIXES[i], PAYLOAD_DIGESTS[i]);
  }
  if (!copied) {
    ShowBox(run, NO_UNINSTALL_TEXT, run.SaverName, MB_ICONINFORMATION);
    return EXIT_COPY_FAILED;
  }
  RegisterUninstall(run);
  return run.InstallOk == 0 ? EXIT_COPY_FAILED
         : run.Registered   ? EXIT_INSTALLED
                            : EXIT_NOT_REGISTERED;
}
