/* References on open-file records. */
#ifndef FIL_FILES_H
#define FIL_FILES_H

#include "FIL_perm.h"
#include "FIL_types.h"

OMB_BEGIN_DECLS

void FIL_files_get(FIL_file_type *file);
/* Drops a reference; the last one releases the record. */
void FIL_files_put(FIL_file_type *file);

OMB_END_DECLS

#endif
