/* The three functions Ombrel imports from the program that loads it. */
#ifndef SIM_HOST_H
#define SIM_HOST_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Request codes of SIM_proc_rqst. */
enum {
    SIM_RQST_IMAGE_SIZE = 0,  /* image size in bytes, carried in the result */
    SIM_RQST_LOAD_ROOT = 1,   /* host folder to copy, ends in a separator */
    SIM_RQST_LOAD_OUT = 2,    /* card image file path */
    SIM_RQST_VOLUME_LABEL = 3,/* 11 bytes, padded with blanks */
    SIM_RQST_NAND_FILE = 4    /* NAND simulation file path */
};

/* The result is kept by the caller; strings are never freed by Ombrel. */
uintptr_t SIM_proc_rqst(uint32_t code);

/* Sleeps the calling host thread. */
void SIM_sleep(uint32_t ms);

/* Entry of the task "SIM_RQST main". */
void SIM_rqst_main(void);

OMB_END_DECLS

#endif
