/* The user-side calls of the system variables: each passes a local word to
 * the privileged control. */
#include <string.h>

#include "SYS_var.h"
#include "TSK_prv.h"
#include "UTL_assert.h"

#define SYS_VAR_14_MAX 3u

/* Every get and set that reaches a system variable comes through here. The id decides whether buf
   is read or written and how many bytes are used, so the caller must supply a buffer large enough
   for that id. Both arguments are checked before the mode changes; a bad one raises the assertion
   and, if that returns, leaves buf untouched. */
void SYS_usr_var_ctrl(uint32_t id, void *buf)
{
    if (id > SYS_VAR_MAX_ID) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (!buf) {
        UTL_ASSERT_FALSE();
        return;
    }
    /* The returned mode is what the exit call needs to restore, so no return may be added between
       the two. */
    uint32_t mode = TSK_enter_pvg_mode();
    SYS_pvg_var_ctrl(id, buf);
    TSK_exit_pvg_mode(mode);
}

/* Narrower variables travel in the low bytes of the word (the host is
 * little-endian); a failed read leaves the word as it was: 0. */
static uint32_t sys_usr_get(uint32_t id)
{
    uint32_t word = 0;
    SYS_usr_var_ctrl(id, &word);
    return word;
}

static void sys_usr_set(uint32_t id, uint32_t value)
{
    SYS_usr_var_ctrl(id, &value);
}

/* Fills *secs only when the valid flag reads exactly 1. With any other result *secs keeps its old
   content, so callers must look at the return value first. */
uint8_t SYS_usr_get_time(uint32_t *secs)
{
    uint8_t valid = (uint8_t)sys_usr_get(SYS_VAR_RD_TIME_VALID);
    if (valid == 1)
        SYS_usr_var_ctrl(SYS_VAR_RD_TIME, secs);
    return valid;
}

void SYS_usr_set_time(uint32_t secs, uint8_t valid)
{
    sys_usr_set(SYS_VAR_SET_TIME_VALID, valid);
    sys_usr_set(SYS_VAR_SET_TIME, secs);
}

void SYS_usr_set_var_0_text(uint16_t value, const char *text)
{
    /* The zeroed buffer and the copy limit of one less than its size keep the text terminated: a
       text of SYS_VAR_TEXT_LEN characters loses its last one. A null text is sent as all zeros. */
    char buf[SYS_VAR_TEXT_LEN] = {0};
    if (text)
        strncpy(buf, text, sizeof buf - 1);
    sys_usr_set(SYS_VAR_SET_0, value);
    SYS_usr_var_ctrl(SYS_VAR_SET_TEXT, buf);
}

/* The byte getters keep only the low byte of the word. A result of 0 can mean a stored 0 or a
   failed read; these calls do not tell them apart. */
uint8_t SYS_usr_get_var_3(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_3); }
uint8_t SYS_usr_get_var_9(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_9); }
uint32_t SYS_usr_get_var_11(void) { return sys_usr_get(SYS_VAR_RD_11); }
uint32_t SYS_usr_get_var_12(void) { return sys_usr_get(SYS_VAR_RD_12); }
uint32_t SYS_usr_get_var_13(void) { return sys_usr_get(SYS_VAR_RD_13); }
uint8_t SYS_usr_get_var_14(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_14); }
uint8_t SYS_usr_get_var_15(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_15); }
uint8_t SYS_usr_get_var_16(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_16); }
uint8_t SYS_usr_get_var_19(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_19); }
uint8_t SYS_usr_get_var_20(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_20); }
uint8_t SYS_usr_get_var_21(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_21); }
uint8_t SYS_usr_get_var_23(void) { return (uint8_t)sys_usr_get(SYS_VAR_RD_23); }
uint32_t SYS_usr_get_var_25(void) { return sys_usr_get(SYS_VAR_RD_25); }

/* Byte values are widened to a full word with zero upper bytes. These setters pass on any value
   without a range check of their own. */
void SYS_usr_set_var_3(uint8_t value) { sys_usr_set(SYS_VAR_SET_3, value); }
void SYS_usr_set_var_8(uint8_t value) { sys_usr_set(SYS_VAR_SET_8, value); }
void SYS_usr_set_var_11(uint32_t value) { sys_usr_set(SYS_VAR_SET_11, value); }
void SYS_usr_set_var_12(uint32_t value) { sys_usr_set(SYS_VAR_SET_12, value); }
void SYS_usr_set_var_13(uint32_t value) { sys_usr_set(SYS_VAR_SET_13, value); }
void SYS_usr_set_var_15(uint8_t value) { sys_usr_set(SYS_VAR_SET_15, value); }
void SYS_usr_set_var_16(uint8_t value) { sys_usr_set(SYS_VAR_SET_16, value); }
void SYS_usr_set_var_18(uint32_t value) { sys_usr_set(SYS_VAR_SET_18, value); }
void SYS_usr_set_var_19(uint8_t value) { sys_usr_set(SYS_VAR_SET_19, value); }
void SYS_usr_set_var_20(uint8_t value) { sys_usr_set(SYS_VAR_SET_20, value); }
void SYS_usr_set_var_21(uint8_t value) { sys_usr_set(SYS_VAR_SET_21, value); }
void SYS_usr_set_var_22(uint8_t value) { sys_usr_set(SYS_VAR_SET_22, value); }
void SYS_usr_set_var_23(uint8_t value) { sys_usr_set(SYS_VAR_SET_23, value); }
void SYS_usr_set_var_25(uint32_t value) { sys_usr_set(SYS_VAR_SET_25, value); }

void SYS_usr_set_var_14(uint8_t value)
{
    /* Values 0 to 3 go through; 4 or more raises the assertion and the variable is not set. */
    if (value > SYS_VAR_14_MAX) {
        UTL_ASSERT_FALSE();
        return;
    }
    sys_usr_set(SYS_VAR_SET_14, value);
}

/* This call and the next return constants without entering privileged mode or reading a variable. */
uint8_t SYS_usr_get_fixed_byte(void)
{
    return 1;
}

uint32_t SYS_usr_get_fixed_word(void)
{
    return 0;
}
