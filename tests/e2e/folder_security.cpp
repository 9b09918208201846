// Reads the uninstaller's removal folder descriptor with the system's own
// security API: valid, exactly its length, and meaning what it is meant to
// mean in the security descriptor language. Prints what it found; exits 0
// only when it is "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)": a protected access
// list (nothing inherited from the temporary folder above) that gives full
// control, inherited by files and folders, to the administrators and the
// system, and to no one else.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <cstring>

#include "uninstall.h"

int main() {
  PSECURITY_DESCRIPTOR descriptor =
      const_cast<BYTE *>(REMOVAL_FOLDER_SECURITY);
  if (!IsValidSecurityDescriptor(descriptor)) {
    std::printf("not a valid security descriptor (%lu)\n", GetLastError());
    return 1;
  }
  DWORD length = GetSecurityDescriptorLength(descriptor);
  LPSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1,
          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
              DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION,
          &text, nullptr)) {
    std::printf("cannot be read (%lu)\n", GetLastError());
    return 1;
  }
  std::printf("%s, %lu bytes\n", text, length);
  bool expected =
      std::strcmp(text, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)") == 0 &&
      length == sizeof REMOVAL_FOLDER_SECURITY;
  LocalFree(text);
  return expected ? 0 : 1;
}
