/* The card build's rule for host names; see SYS_card_name.h. */
#include <string.h>

#include "FIL_fat_names.h"
#include "SYS_card_name.h"
#include "SYS_integrity.h"

_Static_assert(SYS_CARD_USER_PATH_MAX == SYS_CARD_PATH_MAX - sizeof(SYS_INTEGRITY_MOUNT "/"),
               "the user's path is the card's without the mount point and the end");

/* Appends the character at name[from, to) to bad unless it is there. */
static void sys_card_name_note(char *bad, uint32_t bad_size, const char *name, uint32_t from, uint32_t to)
{
    size_t used = strlen(bad);
    size_t n = to - from;
    for (size_t at = 0; at + n <= used; at++) {
        if (memcmp(bad + at, name + from, n) == 0)
            return;
    }
    if (used + n + 1u > bad_size)
        return;
    memcpy(bad + used, name + from, n);
    bad[used + n] = '\0';
}

/* 1 when a character of the name cannot stand on the card; bad lists them. */
static int sys_card_name_bad_chars(const char *name, uint32_t len, char *bad, uint32_t bad_size)
{
    int found = 0;
    for (uint32_t at = 0; at < len;) {
        uint32_t from = at;
        uint32_t cp = 0;
        if (!vfat_utf8_next(name, len, &at, &cp))
            return found;
        if (vfat_bad_char(cp)) {
            found = 1;
            if (bad && bad_size > 0)
                sys_card_name_note(bad, bad_size, name, from, at);
        }
    }
    return found;
}

SYS_card_name_verdict SYS_card_name_check(const char *folder, const char *name, char *bad, uint32_t bad_size)
{
    if (bad && bad_size > 0)
        bad[0] = '\0';
    uint32_t len = (uint32_t)strlen(name);
    if (len > SYS_CARD_NAME_MAX_BYTES)
        return SYS_CARD_NAME_TOO_LONG;
    /* The card stores the name without its trailing dots and blanks. */
    uint32_t trimmed = vfat_trimmed_len(name, len);
    uint16_t uni[SYS_CARD_NAME_MAX_BYTES];
    int32_t units = trimmed ? vfat_utf8_to_utf16(name, trimmed, uni) : -1;
    if (units <= 0)
        return SYS_CARD_NAME_NOT_TEXT;
    if (sys_card_name_bad_chars(name, trimmed, bad, bad_size))
        return SYS_CARD_NAME_BAD_CHARS;
    if (vfat_check_long_name(name, trimmed, units) != 0)
        return SYS_CARD_NAME_RESERVED;
    if (strlen(folder) + len > SYS_CARD_USER_PATH_MAX)
        return SYS_CARD_NAME_PATH_TOO_LONG;
    return SYS_CARD_NAME_OK;
}

int SYS_card_names_clash(const char *a, const char *b)
{
    return vfat_same_name(a, vfat_trimmed_len(a, (uint32_t)strlen(a)), b, vfat_trimmed_len(b, (uint32_t)strlen(b)));
}
