// The 95 family refusal's caption in the uninstaller.
#include "wide.h"

extern const char NAME_REFUSAL_CAPTION[] = "%s Uninstall";
