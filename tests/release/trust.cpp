// Windows' own trust API, as the system under test implements it: asks
// WinVerifyTrust (the generic Authenticode verify action) about a file, and
// trusts or distrusts a certificate authority in the machine's Root store.
// One JSON object per line on standard output.
//
//   trust verify FILE        {"event":"trust","status":"0x...","name":"..."}
//   trust add-root DERFILE   add the certificate (DER) to the machine's
//                            Root store, replacing an equal one
//   trust remove-root DERFILE  delete that certificate from the store again
//
// The exit code is 0 when the question was asked (whatever the answer: it
// is in "status"), 1 when the helper itself failed (the error is reported
// as {"event":"error",...}), 64 for a wrong command line.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Emit(const std::string &line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

int Fail(const char *what, DWORD error) {
  Emit(std::string("{\"event\":\"error\",\"what\":\"") + what +
       "\",\"error\":\"" + Hex32(error) + "\"}");
  return 1;
}

// The name of a status that WinVerifyTrust is known to give, else "".
const char *StatusName(DWORD status) {
  struct Known {
    DWORD status;
    const char *name;
  };
  static const Known KNOWN[] = {
      {ERROR_SUCCESS, "ERROR_SUCCESS"},
      {static_cast<DWORD>(TRUST_E_NOSIGNATURE), "TRUST_E_NOSIGNATURE"},
      {static_cast<DWORD>(TRUST_E_BAD_DIGEST), "TRUST_E_BAD_DIGEST"},
      {static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN),
       "TRUST_E_SUBJECT_FORM_UNKNOWN"},
      {static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN), "TRUST_E_PROVIDER_UNKNOWN"},
      {static_cast<DWORD>(TRUST_E_ACTION_UNKNOWN), "TRUST_E_ACTION_UNKNOWN"},
      {static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED),
       "TRUST_E_SUBJECT_NOT_TRUSTED"},
      {static_cast<DWORD>(TRUST_E_EXPLICIT_DISTRUST), "TRUST_E_EXPLICIT_DISTRUST"},
      {static_cast<DWORD>(TRUST_E_NO_SIGNER_CERT), "TRUST_E_NO_SIGNER_CERT"},
      {static_cast<DWORD>(TRUST_E_COUNTER_SIGNER), "TRUST_E_COUNTER_SIGNER"},
      {static_cast<DWORD>(TRUST_E_CERT_SIGNATURE), "TRUST_E_CERT_SIGNATURE"},
      {static_cast<DWORD>(TRUST_E_TIME_STAMP), "TRUST_E_TIME_STAMP"},
      {static_cast<DWORD>(CRYPT_E_SECURITY_SETTINGS),
       "CRYPT_E_SECURITY_SETTINGS"},
      {static_cast<DWORD>(CERT_E_UNTRUSTEDROOT), "CERT_E_UNTRUSTEDROOT"},
      {static_cast<DWORD>(CERT_E_CHAINING), "CERT_E_CHAINING"},
      {static_cast<DWORD>(CERT_E_EXPIRED), "CERT_E_EXPIRED"},
      {static_cast<DWORD>(CERT_E_WRONG_USAGE), "CERT_E_WRONG_USAGE"},
      {static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT), "CERT_E_UNTRUSTEDTESTROOT"},
      {static_cast<DWORD>(CRYPT_E_FILE_ERROR), "CRYPT_E_FILE_ERROR"},
      {static_cast<DWORD>(CRYPT_E_ASN1_BADTAG), "CRYPT_E_ASN1_BADTAG"},
  };
  for (const Known &known : KNOWN) {
    if (known.status == status) {
      return known.name;
    }
  }
  return "";
}

// WinVerifyTrust on one file, without any user interface and without
// revocation checks (nothing here can reach a revocation server).
int Verify(const char *path) {
  int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::vector<WCHAR> widePath(static_cast<size_t>(length > 0 ? length : 1));
  MultiByteToWideChar(CP_ACP, 0, path, -1, widePath.data(), length);

  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = widePath.data();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE),
                               &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  DWORD code = static_cast<DWORD>(status);
  Emit("{\"event\":\"trust\",\"status\":\"" + Hex32(code) + "\",\"name\":\"" +
       StatusName(code) + "\"}");
  return 0;
}

bool ReadFile(const char *path, std::vector<BYTE> &bytes) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  BYTE chunk[4096];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  std::fclose(file);
  return !bytes.empty();
}

HCERTSTORE OpenMachineRoot() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                       CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
}

int AddRoot(const char *derPath) {
  std::vector<BYTE> der;
  if (!ReadFile(derPath, der)) {
    return Fail("read certificate", GetLastError());
  }
  HCERTSTORE store = OpenMachineRoot();
  if (store == nullptr) {
    return Fail("CertOpenStore", GetLastError());
  }
  BOOL added = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    return Fail("CertAddEncodedCertificateToStore", error);
  }
  Emit("{\"event\":\"root\",\"added\":true}");
  return 0;
}

int RemoveRoot(const char *derPath) {
  std::vector<BYTE> der;
  if (!ReadFile(derPath, der)) {
    return Fail("read certificate", GetLastError());
  }
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(
      X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (wanted == nullptr) {
    return Fail("CertCreateCertificateContext", GetLastError());
  }
  HCERTSTORE store = OpenMachineRoot();
  if (store == nullptr) {
    CertFreeCertificateContext(wanted);
    return Fail("CertOpenStore", GetLastError());
  }
  PCCERT_CONTEXT found = CertFindCertificateInStore(
      store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
  // CertDeleteCertificateFromStore frees the context it is given.
  bool removed = found != nullptr && CertDeleteCertificateFromStore(found);
  CertFreeCertificateContext(wanted);
  CertCloseStore(store, 0);
  Emit(std::string("{\"event\":\"root\",\"removed\":") +
       (removed ? "true" : "false") + "}");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "verify") {
    return Verify(argv[2]);
  }
  if (mode == "add-root") {
    return AddRoot(argv[2]);
  }
  if (mode == "remove-root") {
    return RemoveRoot(argv[2]);
  }
  std::fputs("usage: trust verify FILE | add-root DERFILE |"
             " remove-root DERFILE\n",
             stderr);
  return 64;
}
