/* Host files that the kernel keeps open for its simulated hardware: the
 * card image behind "NOR_FLASH0" and the NAND simulation file. */
#ifndef HWM_HOST_FILE_H
#define HWM_HOST_FILE_H

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Opens a file the host named for reading and writing, creating it when
 * missing. The file must lie in the work folder, the folder that holds
 * the host's source folder (request 1); a symbolic link as the file is not
 * followed, and only a regular file is taken. The descriptor, or -1 with
 * errno set. */
int HWM_host_file_open(const char *path);

OMB_END_DECLS

#endif
