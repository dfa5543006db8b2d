/* Write access to an inode: writers count it up, mapped and executed
 * program files deny it (count below 0). */
#ifndef FIL_PERM_H
#define FIL_PERM_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

int32_t FIL_perm_get_write(FIL_inode_type *inode);
void FIL_perm_put_write(FIL_inode_type *inode);
int32_t FIL_perm_deny_write(FIL_file_type *file);
void FIL_perm_allow_write(FIL_file_type *file);

OMB_END_DECLS

#endif
