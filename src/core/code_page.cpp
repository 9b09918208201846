// Whether the system shows a language's texts, in a build whose boxes are
// ANSI: the system's ANSI code page must be the language's own, or its
// characters would come out as question marks.
#include "core.h"

bool SystemShowsCodePage(UINT codePage) {
  return GetACP() == codePage;
}
