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

// The text names both paths; two long ones are shown cut at the buffer.
static void ReportCopyFailure(SetupRun &run) {
  FormatText(run.CopyFailureText, TEXT_BUFFER_SIZE, "%s to %s", run.SourcePath,
             run.DestinationPath);
  MessageBoxA(NULL, run.CopyFailureText, "Error Copying File:", MB_ICONERROR);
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

// An installed copy that is not the build's file must not stay: it is made
// writable (a copy of a read-only file is read-only too) and deleted. If the
// system refuses, the copy has been reported as failed all the same.
static void RemoveCopy(const char *path) {
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path);
}

// A pair of paths that could not be composed whole is never copied: it
// counts as a failed copy, as does a copy that is not the build's file.
// Every failed copy clears InstallOk.
bool InstallFile(SetupRun &run, const char *fileSuffix, const BYTE *digest) {
  bool copied = ComposeInstallPaths(run, fileSuffix) &&
                CopyFileA(run.SourcePath, run.DestinationPath, FALSE) != 0;
  if (copied && !CopyHasDigest(run.DestinationPath, digest, run.Compress)) {
    RemoveCopy(run.DestinationPath);
    copied = false;
  }
  if (!copied) {
    run.InstallOk = 0;
    ReportCopyFailure(run);
  }
  return copied;
}

// A run without its uninstaller fails, whatever else it installed. The
// hash routine of the read-backs is chosen once, before the first copy.
bool InstallSaverFiles(SetupRun &run) {
  run.Compress = ChooseSha256Compress();
  InstallFile(run, ".scr", PAYLOAD_DIGESTS[0]);
  InstallFile(run, ".dat", PAYLOAD_DIGESTS[1]);
  if (!InstallFile(run, "uninstall.exe", PAYLOAD_DIGESTS[2])) {
    MessageBoxA(NULL, "This screen saver will not have an uninstall.",
                run.SaverName, MB_ICONINFORMATION);
    return false;
  }
  RegisterUninstall(run.SaverName, run.DestinationPath);
  return run.InstallOk != 0;
}
