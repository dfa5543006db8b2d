/* Seek, read and write through the page cache: the file operations that
 * every file system and the block-device files put in slots 0 to 2. */
#ifndef FIL_RW_H
#define FIL_RW_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

int32_t FIL_rw_llseek(FIL_file_type *file, int32_t offset, int32_t origin);
int32_t FIL_rw_read(FIL_file_type *file, void *buf, int32_t count, int32_t *pos);
int32_t FIL_rw_write(FIL_file_type *file, const void *buf, int32_t count, int32_t *pos);

/* A file system's way past the page cache for a write (with the inode
 * locked): it may take whole pages from the start of the range, which no
 * page of the file holds, straight to the device. The bytes it took (a
 * whole number of pages, 0 for none), or an error when the device refused
 * them. */
typedef int32_t (*FIL_rw_direct_type)(FIL_inode_type *inode, uint32_t pos, const uint8_t *buf, uint32_t count);
/* FIL_rw_write, the file system's direct way taken first where it goes. */
int32_t FIL_rw_write_direct(FIL_file_type *file, const void *buf, int32_t count, int32_t *pos,
                            FIL_rw_direct_type direct);
/* An up-to-date page of the inode with a reference taken, or none. */
MEM_page_type *FIL_rw_read_page(FIL_inode_type *inode, uint32_t index);

OMB_END_DECLS

#endif
