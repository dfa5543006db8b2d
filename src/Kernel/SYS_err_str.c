/*
 * Turns negative error codes into log text through a table whose position is the key: the text at
 * index n belongs to code -n. The order of the strings must therefore follow the enum in
 * SYS_err.h, since a text inserted or dropped in the middle would shift the meaning of those after
 * it. The lookup function guards the index, while code that reads the table directly has to keep
 * within 0 to 44 itself.
 */
#include "SYS_err_str.h"

#include <stddef.h>

#include "UTL_assert.h"

/* The texts are the system's own, spelling included: the error log's
 * readers know them by these words. */
const char *const SYS_err_strs[ERR_CODE_COUNT] = {
    "ERR_NO_ERR: there was no err",
    "ERR_GENERIC: generic error",
    "ERR_ABNRML_PWRDN: abnormal powerdown",
    "ERR_AGAIN: function can do more work if called again.",
    "ERR_ACCES: access error",
    "ERR_ASSERT: UTL_assert()",
    "ERR_BADF: bad file descriptor",
    "ERR_BUSY: dev or system is busy",
    "ERR_DATA_ABORT: cpu data abort occured",
    "ERR_DEV_REM: device was removed (card not inserted)",
    "ERR_DONT_EXISTS: something doesnt exist",
    "ERR_EXIST: something already exists",
    "ERR_FAULT: illegal address",
    "ERR_FBIG: file to big",
    "ERR_INTEGRITY: crc, checksum, ... errors",
    "ERR_INVAL: invalid value",
    "ERR_IO: IO error",
    "ERR_IOP_CMND_PWRDN:",
    "ERR_ISDIR: it is a directory",
    "ERR_LOCK_FAILED: failed to lock (unable to reserve smphr)",
    "ERR_LOOP: possible infinite link loop",
    "ERR_NAMETOOLONG: supplied name is to long",
    "ERR_NFILE: no more file structures",
    "ERR_MFILE: no more file descriptors",
    "ERR_NOENT: no entry. file or path not found",
    "ERR_NOEXEC: file cant be executed or doesn't support mmap",
    "ERR_NOMEM: out of memory",
    "ERR_NOSPC: out of space(disk space)",
    "ERR_NOTBLK: not a blk device",
    "ERR_NOT_COMPLETE: something isn't complete (not complete rd,write)",
    "ERR_NOT_EMPTY: something isnt empty probably directory",
    "ERR_NOT_SUPPORTED: something isnt supported",
    "ERR_NOTDIR: not a directory",
    "ERR_NODEV: no such device",
    "ERR_PERM: no permission to perform operation",
    "ERR_PREFETCH_ABORT: cpu prefectch abort occured",
    "ERR_RTL_TRAP: run time library trap",
    "ERR_SPIPE: seek is not supported on file",
    "ERR_STK_OVFLOW: stack overflow",
    "ERR_TXTBSY: text file is busy. cant get or deny file write access",
    "ERR_UNDEF_INSTR: undefined instruction",
    "ERR_UNDEF_IRQ: undefined cpu irq",
    "ERR_UNDEF_SWI: undefined swi",
    "ERR_EXDEV: external device or different file system",
    "ERR_ASSERT_CONTINUE: UTL_assert_continue()",
};

/* The result points into the constant table, so the caller must not free it, and must be ready for
   null. */
const char *SYS_err_str_check(int32_t code)
{
    /* The range is tested before the sign is turned, so the index stays within 1 to 44: ERR_NOENT,
       -24, picks entry 24, while 0, positive numbers and -45 or lower fail the test. */
    if (code >= ERR_ASSERT_CONTINUE && code <= ERR_GENERIC)
        return SYS_err_strs[-code];
    /* ERR_NO_ERR also ends up here although the table has a text for it, so callers should ask
       only after a failure. */
    UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    return NULL;
}
