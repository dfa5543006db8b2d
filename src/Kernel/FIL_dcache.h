/* Name lookup: the dentry cache of 80 records, the path walk with mount
 * crossing and symbolic links, the open, delete and rename rules,
 * directory reading and the search of a name in a list of directories. */
#ifndef FIL_DCACHE_H
#define FIL_DCACHE_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

#define FIL_MAX_DENTRIES 80u
#define FIL_MAX_LINK_DEPTH 6u

/* Dentries. Pointer results are a dentry or an error value
 * (SYS_IS_ERR_PTR). */
void FIL_dcache_setup(void);
uint32_t FIL_dcache_name_hash(const char *name, uint32_t len);
FIL_dentry_type *FIL_dcache_alloc(FIL_dentry_type *parent, const FIL_qstr_type *name);
FIL_dentry_type *FIL_dcache_alloc_root(FIL_inode_type *inode);
FIL_dentry_type *FIL_dcache_get(FIL_dentry_type *dentry);
void FIL_dcache_put(FIL_dentry_type *dentry);
void FIL_dcache_instantiate(FIL_dentry_type *dentry, FIL_inode_type *inode);
void FIL_dcache_rehash(FIL_dentry_type *dentry);
int FIL_dcache_hashed(const FIL_dentry_type *dentry);
FIL_dentry_type *FIL_dcache_lookup(FIL_dentry_type *dir, FIL_qstr_type *name);
FIL_dentry_type *FIL_dcache_lookup_locked(FIL_dentry_type *dir, FIL_qstr_type *name);
FIL_dentry_type *FIL_dcache_lookup_create(FIL_nameidata_type *nd, int is_dir);
void FIL_dcache_delete(FIL_dentry_type *dentry);
void FIL_dcache_move(FIL_dentry_type *dentry, FIL_dentry_type *target);
void FIL_dcache_unhash(FIL_dentry_type *dentry);
void FIL_dcache_prune(uint32_t count);
void FIL_dcache_prune_periodic(void);
/* Readdir from the cache: ".", "..", then the children, newest first. */
int32_t FIL_dcache_readdir(FIL_file_type *file, void *state, FIL_filldir_type fill);

typedef struct FIL_dcache_stats_type {
    uint32_t in_use;
    uint32_t free;
    uint32_t unused;
} FIL_dcache_stats_type;
FIL_dcache_stats_type FIL_dcache_stats(void);

/* Paths. */
int32_t FIL_namei_lookup(const char *path, uint32_t flags, FIL_nameidata_type *nd);
void FIL_namei_release(FIL_nameidata_type *nd);
int32_t FIL_namei_open(const char *path, uint32_t flags, uint32_t mode, FIL_nameidata_type *nd);
/* Walks a link's text (it must begin with "/") from the root. */
int32_t FIL_namei_follow_text(FIL_nameidata_type *nd, const char *text);

/* The follow-link operation of links whose text lies in their first page. */
int32_t FIL_link_follow(FIL_dentry_type *link, FIL_nameidata_type *nd);

/* Removal and renaming. */
int32_t FIL_delete_file(FIL_inode_type *dir, FIL_dentry_type *dentry);
int32_t FIL_delete_dir(FIL_inode_type *dir, FIL_dentry_type *dentry);
FIL_dentry_type *FIL_rename_lock(FIL_dentry_type *new_parent, FIL_dentry_type *old_parent);
void FIL_rename_unlock(FIL_dentry_type *new_parent, FIL_dentry_type *old_parent);
int32_t FIL_rename_entry(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                         FIL_dentry_type *new_dentry);

/* Directory reading. */
int32_t FIL_dir_read(FIL_file_type *file, FIL_filldir_type fill, void *state);

/* The state of FIL_dir_fill: records go back to back into the caller's
 * buffer. */
typedef struct FIL_dir_fill_state_type {
    uint8_t *next;   /* the caller's memory */
    uint8_t *prev;   /* the last record written, or none */
    uint32_t left;
    int32_t err;
} FIL_dir_fill_state_type;
/* The fill routine of FIL_vfs_read_dir. */
int32_t FIL_dir_fill(void *state, const char *name, uint32_t len, uint32_t pos, uint32_t size,
                     const uint32_t *mtime, uint32_t mode);

/* A handle of the first directory whose name + "/" + the relative name
 * opens, or the last error. */
int32_t FIL_find_file(const char *name, const char *const *dirs, uint32_t count, uint32_t flags);
int32_t FIL_find_std(const char *name, uint32_t flags);

OMB_END_DECLS

#endif
