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
// initialised data, zeros and all. Before the read-back it holds the list of
// the copy's streams, whose entries are aligned to 8 bytes.
enum { READ_BUFFER_SIZE = 65536 };
static BYTE ReadBuffer[READ_BUFFER_SIZE]
    __attribute__((section(".bss"), aligned(8)));

// The texts of this stage that .text has no room for lie in the import
// tables' block (.lookup), read like any other; its caption in .spare,
// which each toolchain's link puts in whichever of the two blocks has room.
static const char COPY_FAILURE_FORMAT[] __attribute__((section(".lookup"))) =
    "%s to %s";
static const char COPY_FAILURE_CAPTION[] __attribute__((section(".spare"))) =
    "Error Copying File:";

// The text names both paths whole: its buffer holds two of the longest.
static void ReportCopyFailure(SetupRun &run) {
  FormatText(run.CopyFailureText, COPY_FAILURE_TEXT_SIZE,
             OwnText(TEXT_COPY_FAILURE, COPY_FAILURE_FORMAT), run.SourcePath,
             run.DestinationPath);
  ShowBox(run, run.CopyFailureText,
          OwnText(TEXT_COPY_FAILURE_CAPTION, COPY_FAILURE_CAPTION),
          MB_ICONERROR);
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
  bool matches = Sha256FinishMatches(hash, digest);
  return read != 0 && matches;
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
// while the copy is good, holds the stream's path.
static const char ZONE_MARK_FORMAT[] __attribute__((section(".lookup"))) =
    "%s:Zone.Identifier";

static void RemoveZoneMark(SetupRun &run) {
  FormatText(run.CopyFailureText, COPY_FAILURE_TEXT_SIZE, ZONE_MARK_FORMAT,
             run.DestinationPath);
  DeleteFileA(run.CopyFailureText);
}

// NTDLL's query of a file's facts, which lists the file's streams
// (FileStreamInformation) on every NT release from NT 4.0 on, as the stream
// listing of Vista and later does behind its calls; looked up by name, as
// the 95 family has no such export. DeleteFileW too: the 95 family's is a
// stub, and a stream's name may not fit the ANSI code page.
typedef LONG(WINAPI *QueryFileCall)(HANDLE file, ULONG_PTR *status,
                                    void *found, DWORD size, int kind);
typedef BOOL(WINAPI *DeleteFileWCall)(const WCHAR *path);
static const char NTDLL[] __attribute__((section(".lookup"))) = "ntdll.dll";
static const char QUERY_FILE[] __attribute__((section(".lookup"))) =
    "NtQueryInformationFile";
static const char DELETE_FILE_W[] __attribute__((section(".lookup"))) =
    "DeleteFileW";
enum { FILE_STREAM_INFORMATION = 22 };

// One stream in the list: the offset of the next one (0 after the last),
// the length of the name in bytes, the stream's size and room (two 64-bit
// numbers, as four words: no frame need be aligned to 8 bytes for them)
// and its name, ":NAME:$DATA" ("::$DATA" for the file's content), with no
// NUL after it.
struct FoundStream {
  DWORD Next;
  DWORD NameBytes;
  DWORD Sizes[4];
  WCHAR Name[1];
};

// No alternate data stream is the saver's: whatever the source carried
// (the zone mark, a browser's or a synchronising tool's marks, a Mac's
// resource fork) goes from the installed copy, which every user may read.
// On the NT family the copy's streams are listed into the read buffer,
// which the read-back only uses later, and each named one is deleted; where
// they cannot be listed (the 95 family, FAT, or Wine, which answers that it
// cannot), the zone mark alone goes, by name. The stream's path is the
// copy's own, in UTF-16 as DeleteFileW takes it, with the stream's name
// after it: the two fit the buffer whole, as neither is longer than its
// longest (a name that would not is passed over). A stream that stays
// counts for nothing: it is no part of the copy, which the read-back checks
// whole.
static void RemoveStreams(SetupRun &run) {
  QueryFileCall query = reinterpret_cast<QueryFileCall>(
      reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleA(NTDLL), QUERY_FILE)));
  LONG listed = -1;
  ULONG_PTR status[2];  // the outcome, and how many bytes the answer holds
  HANDLE file;
  if (query != NULL &&
      (file = CreateFileA(run.DestinationPath, GENERIC_READ, FILE_SHARE_READ,
                          NULL, OPEN_EXISTING, 0, NULL)) !=
          INVALID_HANDLE_VALUE) {
    listed = query(file, status, ReadBuffer, sizeof ReadBuffer,
                   FILE_STREAM_INFORMATION);
    CloseHandle(file);
  }
  WCHAR path[TEXT_BUFFER_SIZE + MAX_PATH + 36];
  int length;
  if (listed != 0 || status[1] > sizeof ReadBuffer ||
      (length = MultiByteToWideChar(CP_ACP, 0, run.DestinationPath, -1, path,
                                    TEXT_BUFFER_SIZE)) == 0) {
    RemoveZoneMark(run);
    return;
  }
  DeleteFileWCall deleteFile = reinterpret_cast<DeleteFileWCall>(
      reinterpret_cast<void (*)()>(FindKernelCall(DELETE_FILE_W)));
  // Only what the answer holds is read, entry by entry: an entry whose
  // facts or name run past the answer's byte count, and whatever the
  // buffer held before the answer, are never taken for a stream. An empty
  // answer lists nothing.
  DWORD count = static_cast<DWORD>(status[1]);
  DWORD offset = 0;
  while (count - offset >= offsetof(FoundStream, Name)) {
    const FoundStream *stream =
        reinterpret_cast<const FoundStream *>(ReadBuffer + offset);
    DWORD units = stream->NameBytes / sizeof(WCHAR);
    if (stream->NameBytes <= count - offset - offsetof(FoundStream, Name) &&
        units > 1 && stream->Name[1] != ':' && units < MAX_PATH + 36) {
      WCHAR *end = path + length - 1;
      for (DWORD i = 0; i < units; ++i) {
        end[i] = stream->Name[i];
      }
      end[units] = 0;
      deleteFile(path);
    }
    DWORD next = stream->Next;
    if (next == 0 || next > count - offset) {
      break;
    }
    offset += next;
  }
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
// a source that is a link, nor a destination that is one or lies in a
// folder that is one (the elevated copy would write through it, into
// whatever it names): each counts as a failed copy, as does a copy that
// is not the build's file, which is deleted again (already writable). Every
// failed copy clears InstallOk.
bool InstallFile(SetupRun &run, const char *fileSuffix, const BYTE *digest) {
  bool copied = ComposeInstallPaths(run, fileSuffix) &&
                !IsReparsePoint(run.SourcePath) &&
                !IsReparsePoint(run.WindowsFolder) &&
                !IsReparsePoint(run.DestinationPath) && CopySource(run);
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

const char *const FILE_SUFFIXES[3] = {".scr", ".dat", "uninstall.exe"};

// Inlined into WinMain where the optimiser likes: the run lies at a fixed
// address there (driver.cpp), which reaches each field as cheaply as a
// register holding its address.
int InstallSaverFiles(SetupRun &run) {
  run.Compress = ChooseSha256Compress();
  bool copied = false;
#pragma GCC unroll 1
  for (int i = 0; i < 3; ++i) {
    copied = InstallFile(run, FILE_SUFFIXES[i], PAYLOAD_DIGESTS[i]);
    run.Checked[i] = copied;
  }
  if (!copied) {
    ShowBox(run, OwnText(TEXT_NO_UNINSTALL, NO_UNINSTALL_TEXT), run.SaverName,
            MB_ICONINFORMATION);
    return EXIT_COPY_FAILED;
  }
  RegisterUninstall(run);
  return run.InstallOk == 0                 ? EXIT_COPY_FAILED
         : run.Registered && run.Described ? EXIT_INSTALLED
                                           : EXIT_NOT_REGISTERED;
}
