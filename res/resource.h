// Resource identifiers, shared by the resource script and the program.
#ifndef RESOURCE_H
#define RESOURCE_H

#define IDS_SAVER_NAME 1
#define IDI_SETUP 128

#endif
