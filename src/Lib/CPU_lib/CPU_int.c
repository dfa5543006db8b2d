/*
 * Wraps the TSK_win interrupt lock as a nestable save and restore pair.
 */
#include "CPU_int.h"

#include "TSK_api.h"

uint32_t CPU_dsbl_int(void)
{
    return TSK_win_dsbl_int();
}

void CPU_rstr_int(uint32_t saved)
{
    if (saved == 1)
        TSK_win_enbl_int();
}
