// The simulated Windows' KERNEL32, its process side: the program's own path
// and process, handles to processes, and the start of another program,
// which is recorded rather than run.
#include <algorithm>

#include "machine.h"

using sim::Operation;
using namespace sim;

namespace {

// A handle of the process or thread kind named, not inherited.
HANDLE NewProcessHandle(HandleKind kind, bool inheritable) {
  uintptr_t value = machine.nextProcessHandle;
  machine.nextProcessHandle += 4;
  machine.processHandles[value] = ProcessHandle{kind, inheritable};
  return reinterpret_cast<HANDLE>(value);
}

// What a handle names when the program hands it to a call about processes:
// its own process (the pseudo handle, or a duplicate of it), or another.
std::optional<HandleKind> KindOf(HANDLE handle) {
  if (handle == CURRENT_PROCESS) {
    return HandleKind::Starter;
  }
  auto found = machine.processHandles.find(reinterpret_cast<uintptr_t>(handle));
  if (found == machine.processHandles.end()) {
    return std::nullopt;
  }
  return found->second.kind;
}

}  // namespace

extern "C" {

// The program's own path for the program's module (NULL or its handle); no
// other module is loaded. A path too long for the buffer is cut to the
// buffer less one and terminated, and the buffer's size returned.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::GetModuleFileNameA);
  const std::string path = ToAnsi(machine.modulePath);
  DWORD result = 0;
  if (fault) {
    machine.lastError = *fault;
  } else if (module != nullptr && module != Module()) {
    machine.lastError = ERROR_MOD_NOT_FOUND;
  } else if (path.size() + 1 > size) {
    if (size != 0) {
      path.copy(buffer, size - 1);
      buffer[size - 1] = '\0';
    }
    result = size;
    machine.lastError = ERROR_INSUFFICIENT_BUFFER;
  } else {
    path.copy(buffer, path.size());
    buffer[path.size()] = '\0';
    result = static_cast<DWORD>(path.size());
  }
  Record(Operation::GetModuleFileNameA, std::string("GetModuleFileNameA(") +
                                            (module == nullptr ? "NULL" : "?") +
                                            ", " + std::to_string(size) +
                                            ") = " + std::to_string(result));
  return result;
}

DWORD WINAPI GetCurrentProcessId(void) {
  Fails(Operation::GetCurrentProcessId);
  Record(Operation::GetCurrentProcessId,
         "GetCurrentProcessId() = " + Hex(machine.processId));
  return machine.processId;
}

// A handle to this process, the one process there is to open.
HANDLE WINAPI OpenProcess(DWORD access, BOOL inheritable, DWORD processId) {
  std::optional<DWORD> fault = Fails(Operation::OpenProcess);
  HANDLE handle = nullptr;
  if (fault) {
    machine.lastError = *fault;
  } else if (processId != machine.processId) {
    machine.lastError = ERROR_INVALID_PARAMETER;
  } else {
    handle = NewProcessHandle(HandleKind::Starter, inheritable != FALSE);
  }
  Record(Operation::OpenProcess,
         "OpenProcess(" + Hex(access) + ", " + std::to_string(inheritable) +
             ", " + Hex(processId) + ") = " + ProcessHandleName(handle));
  return handle;
}

// Starts a program by its full path: it must be there, and the current
// folder given must be a folder. The start is recorded with the inheritable
// handles to this process that the new one gets; the new process and its
// thread each get a handle.
BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine,
                           LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes,
                           BOOL inheritHandles, DWORD flags, LPVOID environment,
                           LPCSTR currentFolder, LPSTARTUPINFOA startup,
                           LPPROCESS_INFORMATION information) {
  std::optional<DWORD> fault = Fails(Operation::CreateProcessA);
  SIM_ANSI_ARGUMENT(application)
  SIM_ANSI_ARGUMENT(commandLine)
  SIM_ANSI_ARGUMENT(currentFolder)
  std::string line =
      "CreateProcessA(" + Quote(application) + ", " + Quote(commandLine) +
      ", " + (processAttributes == nullptr ? "NULL" : "security") + ", " +
      (threadAttributes == nullptr ? "NULL" : "security") + ", " +
      std::to_string(inheritHandles) + ", " + Hex(flags) + ", " +
      (environment == nullptr ? "NULL" : "environment") + ", " +
      Quote(currentFolder) + ")";
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = *fault;
  } else if (application == nullptr || startup == nullptr ||
             startup->cb != sizeof(STARTUPINFOA) || information == nullptr) {
    // Only a start by the program's full path is modelled.
    error = ERROR_INVALID_PARAMETER;
  } else if (machine.files.count(FullPath(application)) == 0) {
    error = MissingFileError(FullPath(application));
  } else if (currentFolder != nullptr &&
             !FolderExists(FullPath(currentFolder))) {
    error = ERROR_DIRECTORY;
  }
  if (error != ERROR_SUCCESS) {
    machine.lastError = error;
    Record(Operation::CreateProcessA, line + " = 0");
    return FALSE;
  }
  StartedProcess started{application,
                         commandLine == nullptr ? "" : commandLine,
                         inheritHandles != FALSE,
                         currentFolder == nullptr ? "" : currentFolder,
                         {}};
  for (const auto &handle : machine.processHandles) {
    if (inheritHandles && handle.second.inheritable &&
        handle.second.kind == HandleKind::Starter) {
      started.inheritedHandlesToStarter.push_back(handle.first);
    }
  }
  machine.started.push_back(started);
  information->hProcess = NewProcessHandle(HandleKind::Started, false);
  information->hThread = NewProcessHandle(HandleKind::StartedThread, false);
  information->dwProcessId = machine.processId + 4;
  information->dwThreadId = machine.processId + 8;
  Record(Operation::CreateProcessA, line + " = 1");
  return TRUE;
}

// A wait on one of the tests' ended processes ends at once. This process
// and those it started are still running: a wait with a time limit runs
// out, and one without would never end, which the simulation reports as a
// failed wait rather than hang. Any other handle fails the wait.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::optional<DWORD> fault = Fails(Operation::WaitForSingleObject);
  std::optional<HandleKind> kind = KindOf(handle);
  DWORD result = WAIT_FAILED;
  if (fault) {
    machine.lastError = *fault;
  } else if (kind == HandleKind::Ended) {
    result = WAIT_OBJECT_0;
  } else if (kind && milliseconds != INFINITE) {
    result = WAIT_TIMEOUT;
  } else {
    machine.lastError = ERROR_INVALID_HANDLE;
  }
  Record(Operation::WaitForSingleObject,
         "WaitForSingleObject(" + ProcessHandleName(handle) + ", " +
             (milliseconds == INFINITE ? std::string("INFINITE")
                                       : std::to_string(milliseconds)) +
             ") = " + Hex(result));
  return result;
}

// A process's exit code: STILL_ACTIVE while it runs (this process and those
// it started), 0 for one of the tests' ended processes. A thread's handle,
// or any other, is no process: the call fails.
BOOL WINAPI GetExitCodeProcess(HANDLE handle, LPDWORD code) {
  std::optional<DWORD> fault = Fails(Operation::GetExitCodeProcess);
  std::optional<HandleKind> kind = KindOf(handle);
  BOOL result = FALSE;
  if (fault) {
    machine.lastError = *fault;
  } else if (kind && kind != HandleKind::StartedThread) {
    *code = kind == HandleKind::Ended ? 0 : STILL_ACTIVE;
    result = TRUE;
  } else {
    machine.lastError = ERROR_INVALID_HANDLE;
  }
  Record(Operation::GetExitCodeProcess,
         "GetExitCodeProcess(" + ProcessHandleName(handle) +
             ") = " + std::to_string(result));
  return result;
}

// Time passes only as a count; a file held until so many sleeps is let go.
void WINAPI Sleep(DWORD milliseconds) {
  Fails(Operation::Sleep);
  machine.sleptMilliseconds += milliseconds;
  for (auto &entry : machine.files) {
    File &file = entry.second;
    if (file.lockedForSleeps > 0 && --file.lockedForSleeps == 0) {
      file.locked = false;
    }
  }
  Record(Operation::Sleep, "Sleep(" + std::to_string(milliseconds) + ")");
}

}  // extern "C"
