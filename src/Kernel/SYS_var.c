/* The system variables: plain kernel globals, each reached through one
 * number for reading and, for most, another for setting. */
#include "SYS_var.h"

#include <string.h>

#include "CPU_int.h"
#include "SYS_err.h"
#include "SYS_usr_mem.h"
#include "TSK_prv.h"
#include "UTL_assert.h"

/* Moves system variables between kernel storage and a caller's buffer. A number is searched in a
   constant table that gives the storage, its width and the direction, and the checked
   caller-memory routines then copy that many bytes between CPU_dsbl_int and CPU_rstr_int. The
   table also drives the clearing, whereas the defaults are assigned by name, so a new variable
   with a default needs a line in both places. */
#define SYS_VAR_NO_SET 0xFFu

static uint16_t sys_var_0;
static char sys_var_text[SYS_VAR_TEXT_LEN];
static uint8_t sys_var_3;
static uint32_t sys_var_time;
static uint8_t sys_var_time_valid;
static uint8_t sys_var_8;
static uint8_t sys_var_9;
static uint8_t sys_var_10;
static uint32_t sys_var_11;
static uint32_t sys_var_12;
static uint32_t sys_var_13;
static uint8_t sys_var_14;
static uint8_t sys_var_15;
static uint8_t sys_var_16;
static uint32_t sys_var_18;
static uint8_t sys_var_19;
static uint8_t sys_var_20;
static uint8_t sys_var_21;
static uint8_t sys_var_22;
static uint8_t sys_var_23;
static uint32_t sys_var_25;

typedef struct sys_var_type {
    uint8_t rd;
    uint8_t set;
    /* Must equal the size of the storage, since copies and the clearing run over this many bytes.
       A width of 40 also selects the text handling, so no second variable may have it. */
    uint8_t width;
    void *var;
} sys_var_type;

/* Read and set numbers share one search and must stay distinct: 0 to 25 read, 26 to 47 set. */
static const sys_var_type sys_vars[] = {
    {SYS_VAR_RD_0, SYS_VAR_SET_0, 2, &sys_var_0},
    {SYS_VAR_RD_TEXT, SYS_VAR_SET_TEXT, SYS_VAR_TEXT_LEN, sys_var_text},
    {SYS_VAR_RD_3, SYS_VAR_SET_3, 1, &sys_var_3},
    {SYS_VAR_RD_TIME, SYS_VAR_SET_TIME, 4, &sys_var_time},
    {SYS_VAR_RD_TIME_VALID, SYS_VAR_SET_TIME_VALID, 1, &sys_var_time_valid},
    {SYS_VAR_RD_8, SYS_VAR_SET_8, 1, &sys_var_8},
    {SYS_VAR_RD_9, SYS_VAR_NO_SET, 1, &sys_var_9},
    {SYS_VAR_RD_10, SYS_VAR_NO_SET, 1, &sys_var_10},
    {SYS_VAR_RD_11, SYS_VAR_SET_11, 4, &sys_var_11},
    {SYS_VAR_RD_12, SYS_VAR_SET_12, 4, &sys_var_12},
    {SYS_VAR_RD_13, SYS_VAR_SET_13, 4, &sys_var_13},
    {SYS_VAR_RD_14, SYS_VAR_SET_14, 1, &sys_var_14},
    {SYS_VAR_RD_15, SYS_VAR_SET_15, 1, &sys_var_15},
    {SYS_VAR_RD_16, SYS_VAR_SET_16, 1, &sys_var_16},
    {SYS_VAR_RD_18, SYS_VAR_SET_18, 4, &sys_var_18},
    {SYS_VAR_RD_19, SYS_VAR_SET_19, 1, &sys_var_19},
    {SYS_VAR_RD_20, SYS_VAR_SET_20, 1, &sys_var_20},
    {SYS_VAR_RD_21, SYS_VAR_SET_21, 1, &sys_var_21},
    {SYS_VAR_RD_22, SYS_VAR_SET_22, 1, &sys_var_22},
    {SYS_VAR_RD_23, SYS_VAR_SET_23, 1, &sys_var_23},
    {SYS_VAR_RD_25, SYS_VAR_SET_25, 4, &sys_var_25},
};

#define SYS_VAR_COUNT (sizeof sys_vars / sizeof sys_vars[0])

/* Numbers 6 and 31 both give the row of sys_var_time, with *setting 0 and 1; 2 is in no row, so
   the result is NULL and *setting stays as it was. */
static const sys_var_type *sys_var_find(uint8_t id, int *setting)
{
    for (uint32_t i = 0; i < SYS_VAR_COUNT; i++) {
        if (sys_vars[i].rd == id || sys_vars[i].set == id) {
            *setting = sys_vars[i].set == id;
            return &sys_vars[i];
        }
    }
    return NULL;
}

static int32_t sys_var_read(const sys_var_type *v, uint8_t *buf)
{
    int32_t status = SYS_usr_copy_to(buf, v->var, v->width);
    /* The terminator follows only a copy that succeeded, so a failure keeps its own status. */
    if (status == 0 && v->width == SYS_VAR_TEXT_LEN) {
        static const uint8_t zero = 0;
        status = SYS_usr_copy_to(buf + SYS_VAR_TEXT_LEN - 1, &zero, 1);
    }
    return status;
}

static int32_t sys_var_write(const sys_var_type *v, const uint8_t *buf)
{
    int32_t status = SYS_usr_copy_from(v->var, buf, v->width);
    /* The copy lands directly in the variable, so the terminator is put back whatever the status:
       a text filling all 40 bytes loses its last one. */
    if (v->width == SYS_VAR_TEXT_LEN)
        sys_var_text[SYS_VAR_TEXT_LEN - 1] = '\0';
    return status;
}

void SYS_pvg_var_ctrl(uint32_t id, void *buf)
{
    int setting = 0;
    const sys_var_type *v = sys_var_find((uint8_t)id, &setting);
    int32_t status;
    if (!v) {
        UTL_ASSERT_FALSE();
        status = ERR_INVAL;
    } else {
        /* The host reads and sets them too: the lock keeps a task from
         * seeing half of a changed text. */
        uint32_t s = CPU_dsbl_int();
        status = setting ? sys_var_write(v, buf) : sys_var_read(v, buf);
        CPU_rstr_int(s);
    }
    if (status != 0)
        UTL_ASSERT_FALSE();
}

void sys_var_set_defaults(void)
{
    /* sys_var_time, sys_var_time_valid and sys_var_9 are not assigned here and keep their values
       through a return to the defaults. */
    uint32_t s = CPU_dsbl_int();
    sys_var_0 = 1343;
    memset(sys_var_text, 0, sizeof sys_var_text);
    sys_var_3 = 0;
    sys_var_8 = 0;
    sys_var_10 = 1;
    sys_var_11 = 0;
    sys_var_12 = 0;
    sys_var_13 = 0;
    sys_var_14 = 0;
    sys_var_15 = 0;
    sys_var_16 = 0;
    sys_var_18 = 1;
    sys_var_19 = 0;
    sys_var_20 = 1;
    sys_var_21 = 2;
    sys_var_22 = 0;
    sys_var_23 = 2;
    sys_var_25 = 4;
    CPU_rstr_int(s);
}

/* Has to follow sys_var_set_defaults, which would put 4 back in place of this 1. */
void sys_var_init_card_build(void)
{
    uint32_t s = CPU_dsbl_int();
    sys_var_25 = 1;
    CPU_rstr_int(s);
}

void SYS_var_clear(void)
{
    uint32_t s = CPU_dsbl_int();
    /* Going by table row, this also reaches the three variables that the defaults leave alone. */
    for (uint32_t i = 0; i < SYS_VAR_COUNT; i++)
        memset(sys_vars[i].var, 0, sys_vars[i].width);
    CPU_rstr_int(s);
}

void SYS_enter_krnl(void)
{
    TSK_tsk_check_signal();
}

void SYS_exit_krnl(void)
{
    TSK_tsk_check_signal();
}
