/* Directory reading into the caller's buffer. */
#include "FIL_dcache.h"

#include "FIL_inode.h"
#include "MEM_api.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Feeds directory entries into a caller's buffer as packed, variable-length records. FIL_dir_read
   runs the file's readdir operation under the inode lock and hands it the fill callback with its
   state. FIL_dir_fill is such a callback: each call appends one record at next, and the shared
   state carries prev, next, left and err from one call to the following one. */
int32_t FIL_dir_read(FIL_file_type *file, FIL_filldir_type fill, void *state)
{
    FIL_inode_type *inode = file->dentry->inode;
    if (!file->ops || !file->ops->readdir) {
        UTL_ASSERT_FALSE();
        return ERR_NOTDIR;
    }
    int32_t status = FIL_inode_lock(inode);
    if (status != ERR_NO_ERR)
        return status;
    /* Tested under the lock, since the directory may be removed while this call waits for it. */
    if (inode->flags & FIL_I_REMOVED)
        status = ERR_NOENT;
    else
        status = file->ops->readdir(file, state, fill);
    FIL_inode_unlock(inode);
    return status;
}

/* Stores the low byte first at any alignment: 0x11223344 becomes 44 33 22 11. */
static void fil_dir_put32(uint8_t *at, uint32_t v)
{
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
    at[2] = (uint8_t)(v >> 16);
    at[3] = (uint8_t)(v >> 24);
}

/* Writes one record; the gap after the record length and the padding
 * after the name are left as they are. */
static int32_t fil_dir_write_record(uint8_t *rec, const char *name, uint32_t len, uint32_t pos, uint32_t size,
                                    uint32_t mtime, uint32_t mode, uint32_t reclen)
{
    uint8_t head[6];
    uint8_t fields[12];
    fil_dir_put32(head + FIL_DIRENT_POS, pos);
    head[FIL_DIRENT_RECLEN] = (uint8_t)reclen;
    head[FIL_DIRENT_RECLEN + 1] = (uint8_t)(reclen >> 8);
    fil_dir_put32(fields, size);
    fil_dir_put32(fields + 4, mtime);
    fil_dir_put32(fields + 8, mode);
    const uint8_t end = 0;
    if (MEM_copy_to_usr(rec, head, sizeof head) != 0 ||
        MEM_copy_to_usr(rec + FIL_DIRENT_SIZE, fields, sizeof fields) != 0 ||
        (len && MEM_copy_to_usr(rec + FIL_DIRENT_NAME, name, len) != 0) ||
        MEM_copy_to_usr(rec + FIL_DIRENT_NAME + len, &end, 1) != 0)
        return ERR_FAULT;
    return ERR_NO_ERR;
}

int32_t FIL_dir_fill(void *state, const char *name, uint32_t len, uint32_t pos, uint32_t size,
                     const uint32_t *mtime, uint32_t mode)
{
    FIL_dir_fill_state_type *st = state;
    uint32_t reclen = FIL_DIRENT_RECLEN_OF(len);
    /* Stays set even after a record is stored, so err alone does not tell success from a full
       buffer. */
    st->err = ERR_INVAL;
    if (reclen > st->left)
        return ERR_INVAL;
    if (((uintptr_t)st->next & 3u) != 0) {
        UTL_ASSERT_FALSE();
        st->err = ERR_FAULT;
        return ERR_FAULT;
    }
    uint8_t at[4];
    fil_dir_put32(at, pos);
    /* The previous record's position is overwritten with this entry's, so it tells where the entry
       after it begins. */
    if (st->prev && MEM_copy_to_usr(st->prev + FIL_DIRENT_POS, at, sizeof at) != 0) {
        st->err = ERR_FAULT;
        return ERR_FAULT;
    }
    int32_t status = fil_dir_write_record(st->next, name, len, pos, size, *mtime, mode, reclen);
    if (status != ERR_NO_ERR) {
        st->err = status;
        return status;
    }
    /* Advanced only after a complete write; a failed record leaves next and left unchanged. */
    st->prev = st->next;
    st->next += reclen;
    st->left -= reclen;
    return ERR_NO_ERR;
}
