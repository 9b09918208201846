// A text that a program writes with WriteFile into a file the system reads
// in its ANSI code page (the 95 family's WININIT.INI line), in the wide
// build, whose texts are UTF-8: the system's code page is what the file
// must hold (src/core/file_text.h is the ANSI builds' form).
#ifndef FILE_TEXT_H
#define FILE_TEXT_H

// `text` in the system's ANSI code page: on the 95 family converted into
// `ansi` (TEXT_BUFFER_SIZE bytes), exactly or not at all; on the NT family
// `text` itself. NULL where the code page cannot hold it or it does not fit.
__attribute__((noinline)) const char *FileText(const char *text, char *ansi);

#endif
