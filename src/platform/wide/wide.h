// The wide layer of a build whose saver name holds characters beyond
// ASCII. Inside such a build every text (the name, paths, box texts) is
// UTF-8, in the core's buffers and through its text routines; the system
// is reached only through the routines here, which take the ANSI calls'
// arguments and keep their contracts. On the NT family each converts its
// texts to UTF-16 and makes the wide call of the same name (values of type
// REG_SZ and REG_EXPAND_SZ both ways; other values pass as they are); on
// the 95 family it converts them to the system's ANSI code page, exactly
// or not at all, and makes the ANSI call.
//
// The stages call the ANSI names; names.h, forced into their compilation
// in this build only, maps each onto the routine here. The layer's own
// files are compiled without it, so there each ANSI name is the system's.
//
// Bounded: a text takes at most WIDE_TEXT_UNITS UTF-16 units with its NUL
// (no buffer of the programs holds a longer one). A text that does not fit,
// that is not UTF-8, or that the 95 family's code page cannot hold exactly,
// fails the call as the system fails one with a path too long
// (ERROR_FILENAME_EXCED_RANGE): nothing is ever cut, nothing named by
// another text. No heap: the buffers are on the stack, and the command
// line's in uninitialised data.
#ifndef WIDE_H
#define WIDE_H

#include <windows.h>

#include "core.h"

enum { WIDE_TEXT_UNITS = 2 * TEXT_BUFFER_SIZE + 8 };
// The registry calls' status for a name that cannot be given.
const LONG NAME_TOO_LONG = static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);

// UTF-8 and UTF-16, the layer's own code (the 95 family has no CP_UTF8).
// Utf8ToUtf16 converts `text` and its NUL into `wide` (`room` units) and
// returns the units that takes, NUL included; 0 when the text is not UTF-8
// or does not fit. Utf16ToUtf8 converts the `units` units at `wide` (its
// NUL included where it is among them) into `text` (`size` bytes) and
// returns the bytes they need; it writes them only where they fit. A lone
// surrogate (which a file name on the NT family may hold) becomes its three
// bytes, and comes back from them, so that a path read from the system
// names its file again. WideLength counts the units before the NUL.
int Utf8ToUtf16(const char *text, WCHAR *wide, int room);
int Utf16ToUtf8(const WCHAR *wide, int units, char *text, int size);
int WideLength(const WCHAR *wide);

// Which family the layer speaks to: decided once, from the version query,
// as CheckPlatform reads it.
bool WideOnNt();
// Forgets what the layer decided and read once (the family, the command
// line), as a new process starts without it: for the tests' new machines.
void WideForget();
void WideForgetCommandLine();

// The 95 family's ANSI code page, exactly. AnsiOf converts UTF-8 `text`
// into `ansi` (`size` bytes, NUL included) and fails where the text does
// not fit or the code page cannot hold every character of it (the text
// converted back must be the text itself). Utf8OfAnsi converts an ANSI
// text into UTF-8 and returns the bytes written before the NUL, -1 where
// it did not fit.
__attribute__((noinline)) bool AnsiOf(const char *text, char *ansi,
                                      int size);
__attribute__((noinline)) int Utf8OfAnsi(const char *ansi, char *text,
                                         int size);

// The routines' shared steps. ToWide and ToAnsi put a text (NULL stays
// NULL, and passes) in the family's form, false where it cannot be one;
// WideOrNull and AnsiOrNull give the converted text, or NULL for NULL.
// Refuse fails a call as the system fails one with a path too long.
// GiveText (`units` UTF-16 units, the NUL among them) and GiveAnsi give a
// text the system returned into the caller's `size` bytes: the bytes before
// the NUL, or where it does not fit a size larger than `size`, the buffer
// then empty. GiveSized does the same for the calls that tell the size
// they need (`got`, what the wide or the ANSI call returned into the
// layer's buffer, `wide` or `ansi`). IsTextType: REG_SZ or REG_EXPAND_SZ.
// WideOnePath makes a call of one path and nothing else (DeleteFileA,
// RemoveDirectoryA) through the family's own call, `wide` or `ansi`.
bool ToWide(const char *text, WCHAR *wide);
bool ToAnsi(const char *text, char *ansi);
const WCHAR *WideOrNull(const char *text, const WCHAR *wide);
const char *AnsiOrNull(const char *text, const char *ansi);
BOOL Refuse();
DWORD GiveText(const WCHAR *wide, int units, char *text, DWORD size);
DWORD GiveAnsi(const char *ansi, char *text, DWORD size);
DWORD GiveSized(const WCHAR *wide, const char *ansi, DWORD got, char *text,
                DWORD size);
bool IsTextType(DWORD type);
BOOL WideOnePath(LPCSTR name, BOOL(WINAPI *wide)(const WCHAR *),
                 BOOL(WINAPI *ansi)(LPCSTR));

// The code pages of the 95 family that hold the saver's name exactly, as
// the build found them, ending in 0; and whether `codePage` is one.
extern const UINT NAME_CODE_PAGES[];
bool CodePageHoldsName(UINT codePage, const UINT *codePages);
// The caption of the 95 family's refusal, setup.exe's or the uninstaller's
// ("%s Setup", "%s Uninstall"), each program linking its own, with its key
// among that program's own texts (OwnText: TEXT_SETUP_CAPTION,
// TEXT_UNINSTALL_CAPTION).
extern const char NAME_REFUSAL_CAPTION[];
extern const UINT NAME_REFUSAL_CAPTION_KEY;
extern const char NAME_REFUSAL_TEXT[];

// Whether the running system can show a text of the code page: on the NT
// family always (the boxes are wide), on the 95 family where it is the
// system's own.
bool SystemShowsCodePage(UINT codePage);

// The version query, which on the 95 family refuses a run whose name the
// system's code page cannot hold (start.cpp): a box unless the run is
// silent, then no platform.
__attribute__((noinline)) BOOL WINAPI WideGetVersionExA(LPOSVERSIONINFOA version);

// The layer's routines, one for each ANSI call of the programs that
// carries a text; each keeps that call's contract. None is inlined: each
// holds its texts' buffers in a frame of its own, which inlined would add
// up in its caller's (WinMain's past the page that the stack may grow by
// at a time). Those that only one
// program makes are in files of their own (registration.cpp, setup.exe's;
// removal.cpp, the uninstaller's), so that the other imports none of the
// system calls behind them.
__attribute__((noinline)) BOOL WINAPI WideCopyFileA(LPCSTR existingName, LPCSTR newName,
                          BOOL failIfExists);
__attribute__((noinline)) HANDLE WINAPI WideCreateFileA(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags,
                              HANDLE templateFile);
__attribute__((noinline)) BOOL WINAPI WideDeleteFileA(LPCSTR name);
__attribute__((noinline)) DWORD WINAPI WideGetFileAttributesA(LPCSTR name);
__attribute__((noinline)) BOOL WINAPI WideSetFileAttributesA(LPCSTR name, DWORD attributes);
__attribute__((noinline)) BOOL WINAPI WideCreateDirectoryA(LPCSTR name,
                                 LPSECURITY_ATTRIBUTES security);
__attribute__((noinline)) BOOL WINAPI WideRemoveDirectoryA(LPCSTR name);
__attribute__((noinline)) LPSTR WINAPI WideGetCommandLineA(void);
__attribute__((noinline)) DWORD WINAPI WideGetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);
__attribute__((noinline)) UINT WINAPI WideGetWindowsDirectoryA(LPSTR folder, UINT size);
__attribute__((noinline)) DWORD WINAPI WideGetShortPathNameA(LPCSTR longPath, LPSTR shortPath,
                                   DWORD size);
__attribute__((noinline)) DWORD WINAPI WideExpandEnvironmentStringsA(LPCSTR text, LPSTR expanded,
                                           DWORD size);
__attribute__((noinline)) DWORD WINAPI WideGetPrivateProfileStringA(LPCSTR section, LPCSTR key,
                                          LPCSTR fallback, LPSTR found,
                                          DWORD size, LPCSTR file);
__attribute__((noinline)) BOOL WINAPI WideWritePrivateProfileStringA(LPCSTR section, LPCSTR key,
                                           LPCSTR text, LPCSTR file);
__attribute__((noinline)) int WINAPI WideLstrcmpiA(LPCSTR a, LPCSTR b);
__attribute__((noinline)) BOOL WINAPI WideCreateProcessA(LPCSTR application, LPSTR commandLine,
                               LPSECURITY_ATTRIBUTES processSecurity,
                               LPSECURITY_ATTRIBUTES threadSecurity,
                               BOOL inheritHandles, DWORD creationFlags,
                               LPVOID environment, LPCSTR currentFolder,
                               LPSTARTUPINFOA startup,
                               LPPROCESS_INFORMATION process);
// The program's own texts are UTF-8: whatever the code page asked for,
// this converts UTF-8 (the stream path of the copy stage).
__attribute__((noinline)) int WINAPI WideMultiByteToWideChar(UINT codePage, DWORD flags,
                                   LPCSTR text, int length, WCHAR *wide,
                                   int room);
// GetProcAddress, but for "MoveFileExA", which the programs look up by
// name: where the system has the call (MoveFileExW on the NT family), the
// layer's routine that keeps MoveFileExA's contract.
__attribute__((noinline)) FARPROC WINAPI WideGetProcAddress(HMODULE module, LPCSTR name);
__attribute__((noinline)) BOOL WINAPI WideMoveFileExA(LPCSTR existingName, LPCSTR newName,
                            DWORD flags);

__attribute__((noinline)) int WINAPI WideLoadStringA(HINSTANCE instance, UINT id, LPSTR text,
                           int size);
__attribute__((noinline)) int WINAPI WideMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption,
                           UINT style);

__attribute__((noinline)) LONG WINAPI WideRegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options,
                              REGSAM access, PHKEY result);
__attribute__((noinline)) LONG WINAPI WideRegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved,
                                LPSTR keyClass, DWORD options,
                                REGSAM access,
                                LPSECURITY_ATTRIBUTES security,
                                PHKEY result, LPDWORD disposition);
__attribute__((noinline)) LONG WINAPI WideRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved,
                               DWORD type, const BYTE *data, DWORD size);
__attribute__((noinline)) LONG WINAPI WideRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved,
                                 LPDWORD type, BYTE *data, LPDWORD size);
__attribute__((noinline)) LONG WINAPI WideRegDeleteKeyA(HKEY key, LPCSTR subkey);
__attribute__((noinline)) LONG WINAPI WideRegDeleteValueA(HKEY key, LPCSTR name);
__attribute__((noinline)) LONG WINAPI WideRegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD size);

#endif
