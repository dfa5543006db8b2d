/* The kernel's numbered system variables, read and set by number, the
 * user-side calls that reach them, and the hooks of every kernel entry and
 * exit. */
#ifndef SYS_VAR_H
#define SYS_VAR_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define SYS_VAR_TEXT_LEN 40
#define SYS_VAR_MAX_ID 47

/* Numbers that read a variable; the number that sets it follows. */
enum {
    SYS_VAR_RD_0 = 0, SYS_VAR_RD_TEXT = 1, SYS_VAR_RD_3 = 3, SYS_VAR_RD_TIME = 6,
    SYS_VAR_RD_TIME_VALID = 7, SYS_VAR_RD_8 = 8, SYS_VAR_RD_9 = 9, SYS_VAR_RD_10 = 10,
    SYS_VAR_RD_11 = 11, SYS_VAR_RD_12 = 12, SYS_VAR_RD_13 = 13, SYS_VAR_RD_14 = 14,
    SYS_VAR_RD_15 = 15, SYS_VAR_RD_16 = 16, SYS_VAR_RD_18 = 18, SYS_VAR_RD_19 = 19,
    SYS_VAR_RD_20 = 20, SYS_VAR_RD_21 = 21, SYS_VAR_RD_22 = 22, SYS_VAR_RD_23 = 23,
    SYS_VAR_RD_25 = 25
};
enum {
    SYS_VAR_SET_0 = 26, SYS_VAR_SET_TEXT = 27, SYS_VAR_SET_3 = 29, SYS_VAR_SET_TIME = 31,
    SYS_VAR_SET_TIME_VALID = 32, SYS_VAR_SET_8 = 33, SYS_VAR_SET_11 = 34, SYS_VAR_SET_12 = 35,
    SYS_VAR_SET_13 = 36, SYS_VAR_SET_14 = 37, SYS_VAR_SET_15 = 38, SYS_VAR_SET_16 = 39,
    SYS_VAR_SET_18 = 41, SYS_VAR_SET_19 = 42, SYS_VAR_SET_20 = 43, SYS_VAR_SET_21 = 44,
    SYS_VAR_SET_22 = 45, SYS_VAR_SET_23 = 46, SYS_VAR_SET_25 = 47
};

/* Copies variable `id` into the caller's buffer (a read number) or the
 * buffer into the variable (a set number): 1, 2 or 4 bytes, or 40 for the
 * text. The caller learns nothing of a failure. */
OMB_EXPORT void SYS_pvg_var_ctrl(uint32_t id, void *buf);

/* Kernel entry and exit: a pending signal of the running task is handled. */
OMB_EXPORT void SYS_enter_krnl(void);
OMB_EXPORT void SYS_exit_krnl(void);

void sys_var_set_defaults(void);
void sys_var_init_card_build(void);

/* Test tool: every variable back to 0, as when the kernel is loaded. */
void SYS_var_clear(void);

/* User-side calls. */
void SYS_usr_var_ctrl(uint32_t id, void *buf);
/* The time in seconds since 31 December 1989 when it is valid: returns the
 * validity (1) and stores the time; otherwise leaves *secs alone. */
uint8_t SYS_usr_get_time(uint32_t *secs);
void SYS_usr_set_time(uint32_t secs, uint8_t valid);
void SYS_usr_set_var_0_text(uint16_t value, const char *text);

uint8_t SYS_usr_get_var_3(void);
uint8_t SYS_usr_get_var_9(void);
uint32_t SYS_usr_get_var_11(void);
uint32_t SYS_usr_get_var_12(void);
uint32_t SYS_usr_get_var_13(void);
uint8_t SYS_usr_get_var_14(void);
uint8_t SYS_usr_get_var_15(void);
uint8_t SYS_usr_get_var_16(void);
uint8_t SYS_usr_get_var_19(void);
uint8_t SYS_usr_get_var_20(void);
uint8_t SYS_usr_get_var_21(void);
uint8_t SYS_usr_get_var_23(void);
uint32_t SYS_usr_get_var_25(void);

void SYS_usr_set_var_3(uint8_t value);
void SYS_usr_set_var_8(uint8_t value);
void SYS_usr_set_var_11(uint32_t value);
void SYS_usr_set_var_12(uint32_t value);
void SYS_usr_set_var_13(uint32_t value);
void SYS_usr_set_var_14(uint8_t value); /* 0 to 3 only */
void SYS_usr_set_var_15(uint8_t value);
void SYS_usr_set_var_16(uint8_t value);
void SYS_usr_set_var_18(uint32_t value);
void SYS_usr_set_var_19(uint8_t value);
void SYS_usr_set_var_20(uint8_t value);
void SYS_usr_set_var_21(uint8_t value);
void SYS_usr_set_var_22(uint8_t value);
void SYS_usr_set_var_23(uint8_t value);
void SYS_usr_set_var_25(uint32_t value);

/* Two fixed answers of the user-side layer. */
uint8_t SYS_usr_get_fixed_byte(void);
uint32_t SYS_usr_get_fixed_word(void);

OMB_END_DECLS

#endif
