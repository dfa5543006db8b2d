/* Write access to an inode: writers count it up, mapped and executed
 * program files deny it (count below 0). And the permission tests of
 * creating and removing entries; permission bits are stored but never
 * tested. */
#ifndef FIL_PERM_H
#define FIL_PERM_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

int32_t FIL_perm_get_write(FIL_inode_type *inode);
void FIL_perm_put_write(FIL_inode_type *inode);
int32_t FIL_perm_deny_write(FIL_file_type *file);
void FIL_perm_allow_write(FIL_file_type *file);

int32_t FIL_perm_may_create(FIL_inode_type *dir, FIL_dentry_type *dentry);
int32_t FIL_perm_may_delete(FIL_inode_type *dir, FIL_dentry_type *dentry, int is_dir);
int32_t FIL_perm_permission(FIL_inode_type *inode, uint32_t mask);

OMB_END_DECLS

#endif
