/* The table of 200 open-file records and the references on them. */
#ifndef FIL_FILES_H
#define FIL_FILES_H

#include "FIL_perm.h"
#include "FIL_types.h"

OMB_BEGIN_DECLS

void FIL_files_setup(void);
/* A cleared record with use count 1, or none when all 200 are open. */
FIL_file_type *FIL_files_alloc(void);
/* Puts a record that holds no dentry back on the free list. */
void FIL_files_free(FIL_file_type *file);
/* Moves an open record onto (or off) its super block's open-file list. */
void FIL_files_link(FIL_file_type *file, FIL_super_block_type *sb);
void FIL_files_unlink(FIL_file_type *file);

void FIL_files_get(FIL_file_type *file);
/* Drops a reference; the last one releases the record. */
void FIL_files_put(FIL_file_type *file);

typedef struct FIL_files_stats_type {
    uint32_t used;
    uint32_t free;
} FIL_files_stats_type;
FIL_files_stats_type FIL_files_stats(void);

OMB_END_DECLS

#endif
