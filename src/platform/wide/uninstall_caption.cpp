// The 95 family refusal's caption in the uninstaller.
#include "uninstall.h"
#include "wide.h"

extern const char NAME_REFUSAL_CAPTION[] = "%s Uninstall";
extern const UINT NAME_REFUSAL_CAPTION_KEY = TEXT_UNINSTALL_CAPTION;
