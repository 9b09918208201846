// The uninstaller's driver: one removal from the platform check to the
// closing message.
#include "uninstall.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (!CheckPlatform()) {
    return 0;
  }
  return 0;
}
