// The simulated Windows of the host build: the part of the Windows ANSI
// interface that the setup program and its tests call, with the names,
// values and meanings the program relies on. The calls are defined one file
// a DLL (kernel32.cpp, user32.cpp, advapi32.cpp) over the machine of
// machine.cpp, which keeps files, registry, version, command line and string
// table in memory; sim.h is how a test sets them up and reads what happened.
#ifndef SIM_WINDOWS_H
#define SIM_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI

typedef int BOOL;
typedef unsigned char BYTE;
typedef char CHAR;
typedef uint16_t WCHAR;  // a UTF-16 unit, as the system's
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef WORD LANGID;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef DWORD REGSAM;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef DWORD *LPDWORD;
typedef const void *LPCVOID;
typedef void *LPVOID;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;

typedef struct SimHandle *HANDLE;
typedef struct SimOverlapped *LPOVERLAPPED;

typedef struct SimInstance *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef int(WINAPI *FARPROC)(void);
typedef struct SimWindow *HWND;
typedef struct SimKey *HKEY;
typedef HKEY *PHKEY;

typedef struct {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Only the size is read; the program starts its copy with every other field
// zero.
typedef struct {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  unsigned short wShowWindow;
  unsigned short cbReserved2;
  BYTE *lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

// The same, for the wide call: the text fields are UTF-16.
typedef struct {
  DWORD cb;
  WCHAR *lpReserved;
  WCHAR *lpDesktop;
  WCHAR *lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  unsigned short wShowWindow;
  unsigned short cbReserved2;
  BYTE *lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef union {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  int64_t QuadPart;
} LARGE_INTEGER;

typedef struct {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif
#define MAX_PATH 260
#define CP_ACP 0U

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define MB_OK 0x00000000U
#define MB_YESNO 0x00000004U
#define MB_ICONERROR 0x00000010U
#define MB_ICONWARNING 0x00000030U
#define MB_ICONINFORMATION 0x00000040U
#define MB_TYPEMASK 0x0000000FU
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

#define SW_SHOWDEFAULT 10

#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200U
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400U
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800U
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000U
#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10
#define PF_AVX_INSTRUCTIONS_AVAILABLE 39

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_HANDLE_EOF 38L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define GENERIC_READ 0x80000000U
#define FILE_SHARE_READ 0x00000001U
#define OPEN_EXISTING 3U
#define GENERIC_WRITE 0x40000000U
#define FILE_SHARE_WRITE 0x00000002U
#define OPEN_ALWAYS 4U
#define FILE_BEGIN 0U
#define FILE_END 2U
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFU
#define FILE_ATTRIBUTE_READONLY 0x00000001U
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010U
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020U
#define FILE_ATTRIBUTE_NORMAL 0x00000080U
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400U
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFU
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000U
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004U

#define SYNCHRONIZE 0x00100000U
#define PROCESS_QUERY_INFORMATION 0x0400U
#define STILL_ACTIVE 0x103U
#define INFINITE 0xFFFFFFFFU
#define WAIT_OBJECT_0 0x00000000U
#define WAIT_TIMEOUT 0x00000102U
#define WAIT_FAILED 0xFFFFFFFFU

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001U)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002U)
#define KEY_QUERY_VALUE 0x0001U
#define KEY_SET_VALUE 0x0002U
#define KEY_CREATE_SUB_KEY 0x0004U
#define KEY_ENUMERATE_SUB_KEYS 0x0008U
#define KEY_READ 0x00020019U
#define KEY_ALL_ACCESS 0x000F003FU
#define REG_OPTION_NON_VOLATILE 0x00000000U
#define REG_CREATED_NEW_KEY 1U
#define REG_OPENED_EXISTING_KEY 2U
#define REG_NONE 0U
#define REG_SZ 1U
#define REG_BINARY 3U
#define REG_DWORD 4U
#define REG_EXPAND_SZ 2U

#define SPI_SETSCREENSAVEACTIVE 0x0011U
#define SPIF_UPDATEINIFILE 0x0001U
#define SPIF_SENDCHANGE 0x0002U

#ifdef __cplusplus
extern "C" {
#endif

// KERNEL32
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
LPSTR WINAPI GetCommandLineA(void);
UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                      BOOL bFailIfExists);
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess,
                          DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                          DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags,
                               LPCSTR lpMultiByteStr, int cbMultiByte,
                               WCHAR *lpWideCharStr, int cchWideChar);
BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
DWORD WINAPI GetShortPathNameA(LPCSTR lpszLongPath, LPSTR lpszShortPath,
                               DWORD cchBuffer);
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
DWORD WINAPI GetCurrentProcessId(void);
void WINAPI Sleep(DWORD dwMilliseconds);
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle,
                          DWORD dwProcessId);
BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                           LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                      LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName);
BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                       LPCSTR lpString, LPCSTR lpFileName);
DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString,
                                       DWORD nSize, LPCSTR lpFileName);
BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString,
                                        LPCSTR lpFileName);
int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove,
                            LONG *lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer,
                      DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped);
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst,
                                       DWORD nSize);
DWORD WINAPI GetTickCount(void);
// The languages: the system's default one, and the user's regional format
// (which the programs never read for their texts); the ANSI code page.
// GetUserDefaultUILanguage is not declared: the program finds it through
// GetProcAddress, where the machine has it.
LANGID WINAPI GetSystemDefaultLangID(void);
LANGID WINAPI GetUserDefaultLangID(void);
UINT WINAPI GetACP(void);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount);
DWORD WINAPI GetCurrentThreadId(void);
BOOL WINAPI CreatePipe(HANDLE *hReadPipe, HANDLE *hWritePipe,
                       LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);
// MoveFileExA is not declared: the program finds it through GetProcAddress,
// and the simulated KERNEL32 hands it out on the NT family only, so that a
// direct call (an import the 95 family may lack) fails the host build.

// USER32
int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer,
                       int cchBufferMax);
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, LPVOID pvParam,
                                  UINT fWinIni);

// ADVAPI32
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions,
                          REGSAM samDesired, PHKEY phkResult);
LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved,
                            LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                            PHKEY phkResult, LPDWORD lpdwDisposition);
LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved,
                           DWORD dwType, const BYTE *lpData, DWORD cbData);
LONG WINAPI RegCloseKey(HKEY hKey);
LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                             LPDWORD lpType, BYTE *lpData, LPDWORD lpcbData);
LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);

// The wide calls of the NT family, which a build whose saver name goes
// beyond ASCII makes through its wide layer (UTF-16 texts; the machine
// keeps UTF-8), and the code page's calls, by which that layer speaks the
// 95 family's ANSI code page.
UINT WINAPI GetACP(void);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags,
                               const WCHAR *lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR lpDefaultChar, BOOL *lpUsedDefaultChar);
BOOL WINAPI CopyFileW(const WCHAR *lpExistingFileName,
                      const WCHAR *lpNewFileName, BOOL bFailIfExists);
HANDLE WINAPI CreateFileW(const WCHAR *lpFileName, DWORD dwDesiredAccess,
                          DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                          DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI DeleteFileW(const WCHAR *lpFileName);
DWORD WINAPI GetFileAttributesW(const WCHAR *lpFileName);
BOOL WINAPI SetFileAttributesW(const WCHAR *lpFileName, DWORD dwFileAttributes);
BOOL WINAPI CreateDirectoryW(const WCHAR *lpPathName,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI RemoveDirectoryW(const WCHAR *lpPathName);
WCHAR *WINAPI GetCommandLineW(void);
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, WCHAR *lpFilename,
                                DWORD nSize);
BOOL WINAPI SetCurrentDirectoryW(const WCHAR *lpPathName);
UINT WINAPI GetWindowsDirectoryW(WCHAR *lpBuffer, UINT uSize);
DWORD WINAPI GetShortPathNameW(const WCHAR *lpszLongPath,
                               WCHAR *lpszShortPath, DWORD cchBuffer);
DWORD WINAPI ExpandEnvironmentStringsW(const WCHAR *lpSrc, WCHAR *lpDst,
                                       DWORD nSize);
DWORD WINAPI GetPrivateProfileStringW(const WCHAR *lpAppName,
                                      const WCHAR *lpKeyName,
                                      const WCHAR *lpDefault,
                                      WCHAR *lpReturnedString, DWORD nSize,
                                      const WCHAR *lpFileName);
BOOL WINAPI WritePrivateProfileStringW(const WCHAR *lpAppName,
                                       const WCHAR *lpKeyName,
                                       const WCHAR *lpString,
                                       const WCHAR *lpFileName);
int WINAPI lstrcmpiW(const WCHAR *lpString1, const WCHAR *lpString2);
BOOL WINAPI CreateProcessW(const WCHAR *lpApplicationName,
                           WCHAR *lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment,
                           const WCHAR *lpCurrentDirectory,
                           LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, WCHAR *lpBuffer,
                       int cchBufferMax);
int WINAPI MessageBoxW(HWND hWnd, const WCHAR *lpText, const WCHAR *lpCaption,
                       UINT uType);
LONG WINAPI RegOpenKeyExW(HKEY hKey, const WCHAR *lpSubKey, DWORD ulOptions,
                          REGSAM samDesired, PHKEY phkResult);
LONG WINAPI RegCreateKeyExW(HKEY hKey, const WCHAR *lpSubKey, DWORD Reserved,
                            WCHAR *lpClass, DWORD dwOptions,
                            REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                            PHKEY phkResult, LPDWORD lpdwDisposition);
LONG WINAPI RegSetValueExW(HKEY hKey, const WCHAR *lpValueName,
                           DWORD Reserved, DWORD dwType, const BYTE *lpData,
                           DWORD cbData);
LONG WINAPI RegQueryValueExW(HKEY hKey, const WCHAR *lpValueName,
                             LPDWORD lpReserved, LPDWORD lpType, BYTE *lpData,
                             LPDWORD lpcbData);
LONG WINAPI RegDeleteKeyW(HKEY hKey, const WCHAR *lpSubKey);
LONG WINAPI RegDeleteValueW(HKEY hKey, const WCHAR *lpValueName);
LONG WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, WCHAR *lpName, DWORD cchName);

// The program's entry, called by the runtime start-up (on the host: a test).
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                   LPSTR lpCmdLine, int nShowCmd);

#ifdef __cplusplus
}
#endif

#endif
