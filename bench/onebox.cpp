// The start-up yardstick: a program that does nothing but show one box like
// setup.exe's confirmation, with as little start-up of its own as possible
// (no C runtime, only KERNEL32 and USER32).
#include <windows.h>

extern "C" __attribute__((force_align_arg_pointer)) void OneBoxStart() {
  MessageBoxA(NULL, "Do you want to install Quillaby?", "Quillaby Setup",
              MB_YESNO);
  ExitProcess(0);
}
