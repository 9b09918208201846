// The 95 family refusal's caption in setup.exe.
#include "wide.h"

extern const char NAME_REFUSAL_CAPTION[] = "%s Setup";
