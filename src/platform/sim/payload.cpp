// The payload of the host build: three files made from a formula, and the
// SHA-256 of each, which the program carries as the digests of its payload
// (the Windows build carries those of the saver's real files instead).
#include "machine.h"

// In the order the program installs the files.
extern const BYTE PAYLOAD_DIGESTS[3][32] = {
    {
        // SHA-256 of Payload(".scr")
        0xDB, 0xEB, 0xBB, 0xF1, 0x8B, 0xAA, 0x80, 0x2B, 0x75, 0x74, 0x56,
        0x36, 0xF6, 0x8F, 0x86, 0x67, 0x88, 0xAE, 0x38, 0xA6, 0x59, 0x34,
        0x39, 0xB8, 0x41, 0x72, 0xDC, 0x3C, 0x71, 0x7B, 0xB1, 0x31,
    },
    {
        // SHA-256 of Payload(".dat")
        0xF7, 0x22, 0x85, 0xF6, 0x21, 0x9A, 0x62, 0xAD, 0x7B, 0x56, 0x6C,
        0x00, 0xC1, 0x33, 0x32, 0x65, 0x39, 0x3A, 0x09, 0x1B, 0xC7, 0x8D,
        0x37, 0x0F, 0x8B, 0xD1, 0x11, 0x14, 0x71, 0x60, 0xB8, 0x41,
    },
    {
        // SHA-256 of Payload("uninstall.exe")
        0x63, 0x45, 0x28, 0x96, 0xD3, 0x5F, 0x44, 0x05, 0xC0, 0x37, 0x13,
        0x95, 0x91, 0xD6, 0xF9, 0xDB, 0xD5, 0x02, 0xFD, 0xAA, 0x9F, 0x2D,
        0x61, 0x3E, 0x42, 0x03, 0x6F, 0x02, 0x07, 0x19, 0x79, 0xA0,
    },
};

// The three files of Payload() together, 71,938 bytes, in KiB rounded up.
extern const DWORD PAYLOAD_SIZE_KIB = 71;
// The saver's identity as a host build is configured: a version and a
// publisher, so that the tests see the publisher's value written.
extern const char SAVER_VERSION_TEXT[] = "1.0.0.5";
extern const char SAVER_PUBLISHER_TEXT[] = "Tessfield Orbolt";

namespace sim {
namespace {

// The screen saver a little more than one of the program's 64 KiB reads,
// so that its read-back takes two and the end; the others one and the end.
struct PayloadFile {
  const char *suffix;
  size_t size;
  unsigned multiplier;
  unsigned addend;
};

const PayloadFile PAYLOAD_FILES[] = {
    {".scr", 65788, 31, 7},
    {".dat", 4100, 131, 3},
    {"uninstall.exe", 2050, 17, 101},
};

}  // namespace

std::string Payload(const std::string &fileSuffix) {
  for (const PayloadFile &file : PAYLOAD_FILES) {
    if (fileSuffix == file.suffix) {
      std::string contents(file.size, '\0');
      for (size_t i = 0; i < file.size; ++i) {
        contents[i] = static_cast<char>(
            ((i * file.multiplier + file.addend) ^ (i >> 8)) & 0xFF);
      }
      return contents;
    }
  }
  return "";
}

}  // namespace sim
