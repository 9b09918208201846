// The 95 family refusal's caption in setup.exe.
#include "setup.h"
#include "wide.h"

extern const char NAME_REFUSAL_CAPTION[] = "%s Setup";
extern const UINT NAME_REFUSAL_CAPTION_KEY = TEXT_SETUP_CAPTION;
