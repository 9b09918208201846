// Bounded text in fixed buffers: the only way the program writes a text.
#include <stdarg.h>

#include "core.h"

size_t TextLength(const char *text) {
  size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  return length;
}

bool AppendChars(char *buffer, size_t size, const char *chars, size_t count) {
  size_t length = TextLength(buffer);
  bool fits = count < size - length;
  if (!fits) {
    count = size - 1 - length;
  }
  for (size_t i = 0; i < count; ++i) {
    buffer[length + i] = chars[i];
  }
  buffer[length + count] = '\0';
  return fits;
}

bool AppendText(char *buffer, size_t size, const char *text) {
  return AppendChars(buffer, size, text, TextLength(text));
}

bool CopyText(char *buffer, size_t size, const char *text) {
  buffer[0] = '\0';
  return AppendText(buffer, size, text);
}

bool FormatText(char *buffer, size_t size, const char *format, ...) {
  va_list texts;
  va_start(texts, format);
  buffer[0] = '\0';
  bool fits = true;
  for (const char *c = format; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      fits = AppendText(buffer, size, va_arg(texts, const char *)) && fits;
      ++c;
    } else {
      fits = AppendChars(buffer, size, c, 1) && fits;
    }
  }
  va_end(texts);
  return fits;
}
