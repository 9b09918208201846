// Forced into every stage's compilation of a build whose saver name holds
// characters beyond ASCII (-include), and only there: each ANSI call of the
// programs that carries a text names the wide layer's routine instead, with
// the same arguments, as the system's header maps a plain name onto its A
// or W form. The stages' source stays as it is.
#ifndef WIDE_NAMES_H
#define WIDE_NAMES_H

#include "wide.h"

#define GetVersionExA WideGetVersionExA
#define CopyFileA WideCopyFileA
#define CreateFileA WideCreateFileA
#define DeleteFileA WideDeleteFileA
#define GetFileAttributesA WideGetFileAttributesA
#define SetFileAttributesA WideSetFileAttributesA
#define CreateDirectoryA WideCreateDirectoryA
#define RemoveDirectoryA WideRemoveDirectoryA
#define GetCommandLineA WideGetCommandLineA
#define GetModuleFileNameA WideGetModuleFileNameA
#define GetWindowsDirectoryA WideGetWindowsDirectoryA
#define GetShortPathNameA WideGetShortPathNameA
#define ExpandEnvironmentStringsA WideExpandEnvironmentStringsA
#define GetPrivateProfileStringA WideGetPrivateProfileStringA
#define WritePrivateProfileStringA WideWritePrivateProfileStringA
#define lstrcmpiA WideLstrcmpiA
#define CreateProcessA WideCreateProcessA
#define MultiByteToWideChar WideMultiByteToWideChar
#define GetProcAddress WideGetProcAddress
#define LoadStringA WideLoadStringA
#define MessageBoxA WideMessageBoxA
#define RegOpenKeyExA WideRegOpenKeyExA
#define RegCreateKeyExA WideRegCreateKeyExA
#define RegSetValueExA WideRegSetValueExA
#define RegQueryValueExA WideRegQueryValueExA
#define RegDeleteKeyA WideRegDeleteKeyA
#define RegDeleteValueA WideRegDeleteValueA
#define RegEnumKeyA WideRegEnumKeyA

#endif
