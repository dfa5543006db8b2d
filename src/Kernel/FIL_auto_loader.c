/* The system-file update: a set of system files copied from a card into
 * the flash file system, each program and picture file checked against
 * the CRC-32 it ends with.
 *
 * The CRC proves that a file arrived intact, not who made it: anyone can
 * write a card whose files carry matching CRCs. Nothing in the card build
 * calls this update; it is offered as an operation only, and whoever calls
 * it must trust the card first. */
#include "FIL_elf.h"
#include "FIL_usr.h"
#include "FIL_vfs.h"
#include "HWM_card.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Every source in the list lies under this directory, which is why opening it serves as the first
   test for an update card. */
#define FIL_AUTO_SYS_DIR "/mnt/card0/ldr_SYS"
#define FIL_AUTO_BB_FILE "/mnt/card0/ldr_bb/bb.bin"
#define FIL_AUTO_OPEN_READ 0x4u
#define FIL_AUTO_OPEN_DIR 0x104u
#define FIL_AUTO_OPEN_CREATE 0xEu
#define FIL_AUTO_MODE 0x744u

/* Program files (CRC), registry and user data (no CRC, a doubled
 * separator), the EEPROM image (no CRC, a device node) and the display
 * pictures (CRC), in this order; then the end entry, never visited. */
const FIL_auto_entry_type FIL_auto_list[FIL_AUTO_ENTRIES + 1u] = {
    {"/mnt/card0/ldr_SYS/sys_kernel.bin", "/mnt/sys_nand0/sys_kernel.bin", 1},
    {"/mnt/card0/ldr_SYS/navdata.bin", "/mnt/sys_nand0/navdata.bin", 1},
    {"/mnt/card0/ldr_SYS/terrain.bin", "/mnt/sys_nand0/terrain.bin", 1},
    {"/mnt/card0/ldr_SYS/sys_prog01.exe", "/mnt/sys_nand0/sys_prog01.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog02.exe", "/mnt/sys_nand0/sys_prog02.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog03.exe", "/mnt/sys_nand0/sys_prog03.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog04.exe", "/mnt/sys_nand0/sys_prog04.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog05.exe", "/mnt/sys_nand0/sys_prog05.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog06.exe", "/mnt/sys_nand0/sys_prog06.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog07.exe", "/mnt/sys_nand0/sys_prog07.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog08.exe", "/mnt/sys_nand0/sys_prog08.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog09.exe", "/mnt/sys_nand0/sys_prog09.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog10.exe", "/mnt/sys_nand0/sys_prog10.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog11.exe", "/mnt/sys_nand0/sys_prog11.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog12.exe", "/mnt/sys_nand0/sys_prog12.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog13.exe", "/mnt/sys_nand0/sys_prog13.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog14.exe", "/mnt/sys_nand0/sys_prog14.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog15.exe", "/mnt/sys_nand0/sys_prog15.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog16.exe", "/mnt/sys_nand0/sys_prog16.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog17.exe", "/mnt/sys_nand0/sys_prog17.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog18.exe", "/mnt/sys_nand0/sys_prog18.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog19.exe", "/mnt/sys_nand0/sys_prog19.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog20.exe", "/mnt/sys_nand0/sys_prog20.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog21.exe", "/mnt/sys_nand0/sys_prog21.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog22.exe", "/mnt/sys_nand0/sys_prog22.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog23.exe", "/mnt/sys_nand0/sys_prog23.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_prog24.exe", "/mnt/sys_nand0/sys_prog24.exe", 1},
    {"/mnt/card0/ldr_SYS/sys_shell.exe", "/mnt/sys_nand0/sys_shell.exe", 1},
    {"/mnt/card0/ldr_SYS/lib/sys_ui.dll", "/mnt/sys_nand0/lib/sys_ui.dll", 1},
    {"/mnt/card0/ldr_SYS//system.reg", "/mnt/sys_nand0//system.reg", 0},
    {"/mnt/card0/ldr_SYS//devices.reg", "/mnt/sys_nand0//devices.reg", 0},
    {"/mnt/card0/ldr_SYS//display.reg", "/mnt/sys_nand0//display.reg", 0},
    {"/mnt/card0/ldr_SYS//units.reg", "/mnt/sys_nand0//units.reg", 0},
    {"/mnt/card0/ldr_SYS//waypoints.dat", "/mnt/sys_nand0//waypoints.dat", 0},
    {"/mnt/card0/ldr_SYS//routes.dat", "/mnt/sys_nand0//routes.dat", 0},
    {"/mnt/card0/ldr_SYS//usr/profile0/user.dat", "/mnt/sys_nand0//usr/profile0/user.dat", 0},
    {"/mnt/card0/ldr_SYS/eeprom.img", "/dev//eeprom0", 0},
    {"/mnt/card0/ldr_SYS/resources/splash_00.tga_crc", "/mnt/sys_nand0/resources/splash_00.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_01.tga_crc", "/mnt/sys_nand0/resources/splash_01.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_02.tga_crc", "/mnt/sys_nand0/resources/splash_02.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_03.tga_crc", "/mnt/sys_nand0/resources/splash_03.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_04.tga_crc", "/mnt/sys_nand0/resources/splash_04.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_05.tga_crc", "/mnt/sys_nand0/resources/splash_05.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_06.tga_crc", "/mnt/sys_nand0/resources/splash_06.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_07.tga_crc", "/mnt/sys_nand0/resources/splash_07.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_08.tga_crc", "/mnt/sys_nand0/resources/splash_08.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_09.tga_crc", "/mnt/sys_nand0/resources/splash_09.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_10.tga_crc", "/mnt/sys_nand0/resources/splash_10.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/splash_11.tga_crc", "/mnt/sys_nand0/resources/splash_11.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_map.tga_crc", "/mnt/sys_nand0/resources/icon_map.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_route.tga_crc", "/mnt/sys_nand0/resources/icon_route.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_waypoint.tga_crc", "/mnt/sys_nand0/resources/icon_waypoint.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_nearest.tga_crc", "/mnt/sys_nand0/resources/icon_nearest.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_fuel.tga_crc", "/mnt/sys_nand0/resources/icon_fuel.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_weather.tga_crc", "/mnt/sys_nand0/resources/icon_weather.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_traffic.tga_crc", "/mnt/sys_nand0/resources/icon_traffic.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_terrain.tga_crc", "/mnt/sys_nand0/resources/icon_terrain.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_timer.tga_crc", "/mnt/sys_nand0/resources/icon_timer.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_setup.tga_crc", "/mnt/sys_nand0/resources/icon_setup.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_alert.tga_crc", "/mnt/sys_nand0/resources/icon_alert.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_warning.tga_crc", "/mnt/sys_nand0/resources/icon_warning.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_gps.tga_crc", "/mnt/sys_nand0/resources/icon_gps.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_card.tga_crc", "/mnt/sys_nand0/resources/icon_card.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_power.tga_crc", "/mnt/sys_nand0/resources/icon_power.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_brightness.tga_crc", "/mnt/sys_nand0/resources/icon_brightness.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_north.tga_crc", "/mnt/sys_nand0/resources/icon_north.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_track.tga_crc", "/mnt/sys_nand0/resources/icon_track.tga_crc", 1},
    {"/mnt/card0/ldr_SYS/resources/icon_compass.tga_crc", "/mnt/sys_nand0/resources/icon_compass.tga_crc", 1},
    {"/", "", 0},
};

/* Refuses 0 as well as the error codes, so a descriptor of 0 counts as not opened. Errors are told
   by SYS_IS_ERR32 and not by a plain sign test; use this for each result of FIL_usr_open. */
static int fil_auto_ok(int32_t fd)
{
    return fd != 0 && !SYS_IS_ERR32(fd);
}

/* Looks for an update on the card, copies the list entry by entry, then flushes the file systems
   and prints a verdict. Nothing is returned, so a caller learns the outcome only from the console.
   The failures differ in reach: a missing source is passed over, a destination that can't be
   opened or a failed copy is counted and the loop goes on, and a bad CRC ends the loop. */
void FIL_auto_loader(void)
{
    /* Either path opening is enough to go on. The descriptor is only a probe and is closed before
       any copying begins. */
    int32_t fd = FIL_usr_open(FIL_AUTO_SYS_DIR, FIL_AUTO_OPEN_DIR, 0);
    if (!fil_auto_ok(fd))
        fd = FIL_usr_open(FIL_AUTO_BB_FILE, FIL_AUTO_OPEN_READ, 0);
    /* Without an update on the card this returns before anything is printed or the flash is
       touched. */
    if (!fil_auto_ok(fd))
        return;
    FIL_usr_close(fd);
    /* The results are not looked at, as the directories will normally exist from an earlier
       update. They have to come before the loop, because list entries are written into both. An
       entry added for another folder needs that folder to be on the flash by then as well. */
    FIL_usr_mkdir("/mnt/sys_nand0/lib", FIL_AUTO_MODE);
    FIL_usr_mkdir("/mnt/sys_nand0/resources", FIL_AUTO_MODE);
    /* Printed before the first write, since the loop writes straight to the final paths with no
       temporary copy. Losing power midway can leave one file incomplete and the set a mix of old
       and new. */
    HWM_con_print("Updating System Files.  DO NOT TURN OFF POWER!!!\n");
    HWM_con_print("This may take up to 10 minutes\n");
    /* Counts failures of the CRC check, the opening of destinations, the copies and the final
       flush; at the end only zero or not zero matters. */
    uint32_t errors = 0;
    /* The list has 68 files at indexes 0 to 67 and the end entry at 68, which the bound must leave
       out. A new file therefore needs FIL_AUTO_ENTRIES raised with it. Raised without a new row,
       the constant would make the loop visit the end entry. */
    for (uint32_t i = 0; i < FIL_AUTO_ENTRIES; i++) {
        const FIL_auto_entry_type *e = &FIL_auto_list[i];
        /* A source that doesn't open is neither counted nor reported, so a card may carry just
           part of the set. With only sys_kernel.bin and system.reg on it, those two are copied,
           the first after its CRC check and the second without one, and the other files on the
           flash stay as they are. */
        int32_t src = FIL_usr_open(e->src, FIL_AUTO_OPEN_READ, 0);
        if (!fil_auto_ok(src))
            continue;
        /* The CRC is checked before the destination is opened, so that a
         * damaged file never leaves an empty one behind. */
        if (e->crc && FIL_vfs_crc32(src, 0, 0, NULL) != ERR_NO_ERR) {
            errors++;
            HWM_con_print("Invalid crc on file %s skiping it.\n", e->dst);
            UTL_ASSERT_FALSE();
            /* The source is closed here because the break below bypasses the closing calls at the
               end of the loop body; the destination is not open yet. */
            FIL_usr_close(src);
            /* Ends the whole loop, not just this entry. With a bad sys_prog05.exe, the files
               listed before it are already replaced, and those after it, registry and pictures
               included, are not tried. The flush and the failure verdict still follow. */
            break;
        }
        /* Reached only with an open source that has passed its CRC check where one is asked for,
           so a file absent from the card never touches its counterpart on the flash. The EEPROM
           image goes the same way, with the device node as its destination. */
        int32_t dst = FIL_usr_open(e->dst, FIL_AUTO_OPEN_CREATE, FIL_AUTO_MODE);
        if (!fil_auto_ok(dst)) {
            /* A file of the card that did not reach the flash is a failed
             * update, named on the console as a failed copy is. */
            errors++;
            /* Reported with the severity for carrying on, in keeping with the continue below:
               unlike a bad CRC, this failure costs only the one file. */
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, e->dst);
            HWM_con_print("Error %i Updating System File %s!!!\n", (int)dst, e->dst);
            FIL_usr_close(src);
            continue;
        }
        /* The destination comes first and the source second; swapped, the call would aim at the
           card's file. A negative status is a failure, and zero or more counts as copied. */
        int32_t status = FIL_usr_copy(dst, src);
        if (status < 0) {
            /* A failed copy is not undone: the destination keeps whatever was written to it, and
               the loop goes on with the next entry. */
            errors++;
            HWM_con_print("Error %i Updating System File %s!!!\n", (int)status, e->dst);
        } else {
            /* One dot for each file copied, as a sign of progress during the long run. */
            HWM_con_print(".");
        }
        /* Reached after good and failed copies alike. The earlier exits from the loop body close
           the source themselves, so each pass gives back the descriptors it opened. */
        FIL_usr_close(dst);
        FIL_usr_close(src);
    }
    /* Copies that never reach the flash did not succeed either. */
    if (FIL_vfs_sync_all() != ERR_NO_ERR)
        errors++;
    /* Tests for failures, not for copies made, so a run that found none of the listed files on the
       card also ends with the success message. A failed flush alone is enough for the other
       verdict, even when every copy returned a good status. */
    if (errors == 0)
        HWM_con_print("UPDATE SUCCESS!\n");
    else
        HWM_con_print("UPDATE FAILED!!!! CARD COULD BE BAD.\n");
}
