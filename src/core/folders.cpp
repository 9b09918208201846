// The Windows folder, and the paths of the saver's files in a folder.
#include "core.h"

// The system returns 0 when it cannot say, or the size it needs when the
// folder does not fit; in both cases it leaves the buffer as it was.
bool GetWindowsFolder(char *windowsFolder) {
  windowsFolder[0] = '\0';
  UINT length = GetWindowsDirectoryA(windowsFolder, TEXT_BUFFER_SIZE);
  return length != 0 && length < TEXT_BUFFER_SIZE;
}

bool ComposePath(char *path, const char *folder, const char *separator,
                 const char *saverName, const char *fileSuffix) {
  return FormatText(path, TEXT_BUFFER_SIZE, "%s%s%s%s", folder, separator,
                    saverName, fileSuffix);
}
