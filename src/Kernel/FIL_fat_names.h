/* The names a FAT volume can hold, without a volume (FIL_fat_names): the
 * checks and conversions of a long name that the volume's name layer
 * (FIL_fat_vfat) and the card build's rule for host names (SYS_card_name)
 * share. Names arrive as UTF-8; lengths are in bytes. */
#ifndef FIL_FAT_NAMES_H
#define FIL_FAT_NAMES_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define FIL_FAT_NAME_MAX 255u /* characters of a long name */
#define FIL_FAT_UTF8_MAX (FIL_FAT_NAME_MAX * 3u + 1u)

/* The ASCII letters in lower case; every other value as it is. */
int vfat_lower_ascii(int c);
/* The length without trailing dots and spaces. */
uint32_t vfat_trimmed_len(const char *name, uint32_t len);
/* Whether two names are the same without regard to letter case. */
int vfat_same_name(const char *a, uint32_t alen, const char *b, uint32_t blen);
/* One code point at name[*at], *at moved past it; 0 (and *at kept) for
 * bytes that are not UTF-8. */
int vfat_utf8_next(const char *name, uint32_t len, uint32_t *at, uint32_t *cp);
/* UTF-8 to UTF-16 (out holds 261 units): the number of units, or
 * ERR_INVAL for text that is not UTF-8 or is too long. */
int32_t vfat_utf8_to_utf16(const char *name, uint32_t len, uint16_t *out);
/* UTF-16 to UTF-8, terminated (out holds FIL_FAT_UTF8_MAX bytes): the
 * number of bytes. */
uint32_t vfat_utf16_to_utf8(const uint16_t *uni, uint32_t len, char *out);
/* The length vfat_utf16_to_utf8 gives, without writing. */
uint32_t vfat_utf16_utf8_len(const uint16_t *uni, uint32_t len);
/* Whether a name (trimmed) is a device name, such as "con" or "lpt1.txt". */
int vfat_reserved(const char *name, uint32_t len);
/* A name of len bytes and units UTF-16 units (negative: no UTF-8): 0, or
 * ERR_INVAL when it is empty, too long or a device name. */
int32_t vfat_check_long_name(const char *name, uint32_t len, int32_t units);
/* Whether a character cannot stand in a name: the controls and
 * * ? < > | " : / \ */
int vfat_bad_char(uint32_t c);
/* 0, or ERR_INVAL when one of the units is such a character. */
int32_t vfat_check_chars(const uint16_t *uni, uint32_t len);

OMB_END_DECLS

#endif
