// What the conformance checks need to set up and read back, done one way on
// the real system and another in the simulated Windows. The checks
// themselves call only the operations under test.
#ifndef CONFORMANCE_FIXTURE_H
#define CONFORMANCE_FIXTURE_H

#include <windows.h>

#include <string>
#include <vector>

namespace fixture {

// A fresh machine for one check: an empty folder for files, no test key.
void Begin();
void End();

HINSTANCE Module();  // holds the string table of strings.h

// A folder that exists, without a trailing backslash; the files of a check
// go into it.
std::string Folder();
void WriteFile(const std::string &path, const std::string &contents);
bool FileExists(const std::string &path);
std::string ReadFile(const std::string &path);
void SetReadOnly(const std::string &path);
bool IsReadOnly(const std::string &path);
// Holds the file open without sharing, as another program would, until End.
void Lock(const std::string &path);

// A key's value as stored, read back beside the operations under test.
bool ReadValue(const std::string &keyPath, const std::string &name, DWORD *type,
               std::string *bytes);

// The access list (the DACL: its header and entries, as bytes) that the
// system keeps for a folder; empty where it keeps none. Whether the system
// keeps the list that a folder was made with: Windows and the simulation
// do; Wine does not (a departure that the check holds, so that a Wine that
// starts keeping it fails the check as such).
std::string FolderAccessList(const std::string &path);
bool KeepsFolderSecurity();

// A handle to a process that has ended: on the real system a copy of this
// program started with the argument "exit-at-once" and waited for.
HANDLE EndedProcess();

// What MoveFileExA has scheduled for deletion at the next restart, each
// path as given to it: on the real system the entries without a target of
// the Session Manager's PendingFileRenameOperations (those of this check's
// folder are taken out again at End).
std::vector<std::string> PendingDeletions();

// The next message box is answered by pressing this button.
void AnswerNextBox(int button);

// A read-only file holding the text "old" that the system must refuse to
// overwrite, or "" where none can be made. Wine run by root writes to
// read-only files (it keeps the attribute as Unix permission bits, which
// root passes), so there the file is one that the wrapper running this
// program made immutable beforehand; where it could not, there is none.
std::string ReadOnlyFile();

}  // namespace fixture

#endif
