/* The one space of error codes of Ombrel's file, memory and device
 * operations. A code is minus its index in the error-text table. */
#ifndef SYS_ERR_H
#define SYS_ERR_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

enum {
    ERR_NO_ERR = 0,
    ERR_GENERIC = -1,
    ERR_ABNRML_PWRDN = -2,
    ERR_AGAIN = -3,
    ERR_ACCES = -4,
    ERR_ASSERT = -5,
    ERR_BADF = -6,
    ERR_BUSY = -7,
    ERR_DATA_ABORT = -8,
    ERR_DEV_REM = -9,
    ERR_DONT_EXISTS = -10,
    ERR_EXIST = -11,
    ERR_FAULT = -12,
    ERR_FBIG = -13,
    ERR_INTEGRITY = -14,
    ERR_INVAL = -15,
    ERR_IO = -16,
    ERR_IOP_CMND_PWRDN = -17,
    ERR_ISDIR = -18,
    ERR_LOCK_FAILED = -19,
    ERR_LOOP = -20,
    ERR_NAMETOOLONG = -21,
    ERR_NFILE = -22,
    ERR_MFILE = -23,
    ERR_NOENT = -24,
    ERR_NOEXEC = -25,
    ERR_NOMEM = -26,
    ERR_NOSPC = -27,
    ERR_NOTBLK = -28,
    ERR_NOT_COMPLETE = -29,
    ERR_NOT_EMPTY = -30,
    ERR_NOT_SUPPORTED = -31,
    ERR_NOTDIR = -32,
    ERR_NODEV = -33,
    ERR_PERM = -34,
    ERR_PREFETCH_ABORT = -35,
    ERR_RTL_TRAP = -36,
    ERR_SPIPE = -37,
    ERR_STK_OVFLOW = -38,
    ERR_TXTBSY = -39,
    ERR_UNDEF_INSTR = -40,
    ERR_UNDEF_IRQ = -41,
    ERR_UNDEF_SWI = -42,
    ERR_EXDEV = -43,
    ERR_ASSERT_CONTINUE = -44
};

/* Number of codes, 0 included. */
#define ERR_CODE_COUNT 45

/* A 32-bit result that carries either a value or an error code is an error
 * when, as an unsigned number, it is 0xFFFFFFD3 (-45) or above. */
#define SYS_IS_ERR32(x) ((uint32_t)(x) >= 0xFFFFFFD3u)

/* Pointer-sized results (host addresses) compare the whole word: the low
 * 32 bits of a real 64-bit address may well lie in the error range. */
#define SYS_IS_ERR_PTR(x) ((uintptr_t)(x) >= (uintptr_t)(intptr_t)-45)

/* A pointer-sized result that carries an error code. */
#define SYS_ERR_PTR(code) ((uintptr_t)(intptr_t)(int32_t)(code))

OMB_END_DECLS

#endif
