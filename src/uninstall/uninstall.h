// The saver's uninstaller: the state of one removal and the routines of its
// stages. Texts and paths follow the core's rules (core.h).
#ifndef UNINSTALL_H
#define UNINSTALL_H

#include "core.h"

#endif
