// A text that a program writes with WriteFile into a file the system reads
// in its ANSI code page (the 95 family's WININIT.INI line), in a build
// whose texts are that code page already: the text as it is, the call
// compiled away where it is made. The wide build, whose texts are UTF-8,
// finds src/platform/wide/file_text.h first, which converts it.
#ifndef FILE_TEXT_H
#define FILE_TEXT_H

// `text` in the system's ANSI code page: `text` itself here (`ansi`, of
// TEXT_BUFFER_SIZE bytes, unused); NULL where it cannot be.
__attribute__((always_inline)) inline const char *FileText(const char *text,
                                                           char *) {
  return text;
}

#endif
