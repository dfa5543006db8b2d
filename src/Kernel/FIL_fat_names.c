/* The names a FAT volume can hold, apart from any volume: UTF-8 and
 * UTF-16, trailing dots and spaces, letter case, device names and the
 * characters a name cannot have. Nothing here reaches the kernel's other
 * parts, so programs that prepare a card folder use the same rules. */
#include <string.h>

#include "FIL_fat_names.h"
#include "SYS_err.h"

/* Plain functions on byte and UTF-16 arrays that keep no state between calls. Conversion to UTF-16
   goes through vfat_utf8_next, which validates one code point and moves the index; the way back
   joins surrogate pairs and then writes one to four bytes, with a twin that just counts them. The
   checks follow a conversion: vfat_check_long_name takes the unit count that vfat_utf8_to_utf16
   gave, errors included, and vfat_check_chars reads the units it wrote. */
int vfat_lower_ascii(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

uint32_t vfat_trimmed_len(const char *name, uint32_t len)
{
    /* Dots and spaces go in whatever mix they come: "a. ." of length 4 becomes 1. A name made of
       nothing else becomes 0, which callers must expect. */
    while (len > 0 && (name[len - 1] == '.' || name[len - 1] == ' '))
        len--;
    return len;
}

int vfat_same_name(const char *a, uint32_t alen, const char *b, uint32_t blen)
{
    if (alen != blen)
        return 0;
    for (uint32_t i = 0; i < alen; i++) {
        /* The casts keep bytes from 0x80 up from turning negative where char is signed. */
        if (vfat_lower_ascii((unsigned char)a[i]) != vfat_lower_ascii((unsigned char)b[i]))
            return 0;
    }
    return 1;
}

/* UTF-8 and UTF-16. */

static uint32_t vfat_utf8_seq(unsigned char lead, uint32_t *cp)
{
    if (lead < 0x80u) {
        *cp = lead;
        return 1;
    }
    /* Leads 0x80 to 0xC1 reach the final 0: they are continuation bytes, or could only begin an
       overlong two-byte form. */
    if (lead >= 0xC2u && lead <= 0xDFu) {
        *cp = lead & 0x1Fu;
        return 2;
    }
    if (lead >= 0xE0u && lead <= 0xEFu) {
        *cp = lead & 0x0Fu;
        return 3;
    }
    if (lead >= 0xF0u && lead <= 0xF4u) {
        *cp = lead & 0x07u;
        return 4;
    }
    return 0;
}

/* One code point at name[*at]; 0 for text that is not UTF-8. */
int vfat_utf8_next(const char *name, uint32_t len, uint32_t *at, uint32_t *cp)
{
    /* Smallest code point that needs n bytes, to refuse overlong forms: 0xE0 0x80 0xAF decodes to
       0x2F, which is below 0x800. */
    static const uint32_t min_of[5] = {0, 0, 0x80u, 0x800u, 0x10000u};
    uint32_t n = vfat_utf8_seq((unsigned char)name[*at], cp);
    /* Tested before the continuation bytes are read, so a sequence cut off by len is refused
       without reading past it. */
    if (n == 0 || *at + n > len)
        return 0;
    for (uint32_t i = 1; i < n; i++) {
        unsigned char c = (unsigned char)name[*at + i];
        if ((c & 0xC0u) != 0x80u)
            return 0;
        *cp = (*cp << 6) | (c & 0x3Fu);
    }
    if (*cp < min_of[n] || *cp > 0x10FFFFu || (*cp >= 0xD800u && *cp <= 0xDFFFu))
        return 0;
    *at += n;
    return 1;
}

int32_t vfat_utf8_to_utf16(const char *name, uint32_t len, uint16_t *out)
{
    uint32_t units = 0;
    for (uint32_t at = 0; at < len;) {
        uint32_t cp;
        if (!vfat_utf8_next(name, len, &at, &cp))
            return ERR_INVAL;
        uint32_t need = cp > 0xFFFFu ? 2u : 1u;
        /* With 254 units written, a code point that needs a pair no longer fits, while a single
           unit still does. */
        if (units + need > FIL_FAT_NAME_MAX)
            return ERR_INVAL;
        if (cp > 0xFFFFu) {
            /* 0x1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its lower ten bits
               0xDE00. */
            cp -= 0x10000u;
            out[units++] = (uint16_t)(0xD800u | (cp >> 10));
            out[units++] = (uint16_t)(0xDC00u | (cp & 0x3FFu));
        } else {
            out[units++] = (uint16_t)cp;
        }
    }
    return (int32_t)units;
}

static uint32_t vfat_put_utf8(char *out, uint32_t cp)
{
    if (cp < 0x80u) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800u) {
        out[0] = (char)(0xC0u | (cp >> 6));
        out[1] = (char)(0x80u | (cp & 0x3Fu));
        return 2;
    }
    if (cp < 0x10000u) {
        out[0] = (char)(0xE0u | (cp >> 12));
        out[1] = (char)(0x80u | ((cp >> 6) & 0x3Fu));
        out[2] = (char)(0x80u | (cp & 0x3Fu));
        return 3;
    }
    out[0] = (char)(0xF0u | (cp >> 18));
    out[1] = (char)(0x80u | ((cp >> 12) & 0x3Fu));
    out[2] = (char)(0x80u | ((cp >> 6) & 0x3Fu));
    out[3] = (char)(0x80u | (cp & 0x3Fu));
    return 4;
}

/* The code point at uni[*i], a surrogate pair taken whole (*i left on its
 * second half). A surrogate without its partner (only a foreign volume has
 * one) reads as the replacement character. */
static uint32_t vfat_utf16_next(const uint16_t *uni, uint32_t len, uint32_t *i)
{
    uint32_t cp = uni[*i];
    if (cp >= 0xD800u && cp <= 0xDBFFu && *i + 1u < len && uni[*i + 1u] >= 0xDC00u && uni[*i + 1u] <= 0xDFFFu) {
        cp = 0x10000u + ((cp - 0xD800u) << 10) + (uni[*i + 1u] - 0xDC00u);
        (*i)++;
    } else if (cp >= 0xD800u && cp <= 0xDFFFu) {
        cp = 0xFFFDu;
    }
    return cp;
}

uint32_t vfat_utf16_utf8_len(const uint16_t *uni, uint32_t len)
{
    uint32_t n = 0;
    /* The same cut as in vfat_utf16_to_utf8; the two must agree, or a buffer sized by this count
       would not fit the text. */
    if (len > FIL_FAT_NAME_MAX)
        len = FIL_FAT_NAME_MAX;
    for (uint32_t i = 0; i < len; i++) {
        uint32_t cp = vfat_utf16_next(uni, len, &i);
        n += cp < 0x80u ? 1u : cp < 0x800u ? 2u : cp < 0x10000u ? 3u : 4u;
    }
    return n;
}

uint32_t vfat_utf16_to_utf8(const uint16_t *uni, uint32_t len, char *out)
{
    uint32_t n = 0;
    /* The cut bounds the output: a unit gives at most three bytes and a pair four, so 255 units
       need no more than 765 bytes and the terminator. */
    if (len > FIL_FAT_NAME_MAX)
        len = FIL_FAT_NAME_MAX;
    for (uint32_t i = 0; i < len; i++)
        n += vfat_put_utf8(out + n, vfat_utf16_next(uni, len, &i));
    out[n] = '\0';
    return n;
}

/* Checks of a long name. */

int vfat_reserved(const char *name, uint32_t len)
{
    static const char *const three[] = {"con", "prn", "nul", "aux"};
    uint32_t base = 0;
    /* The part before the first dot decides: "nul.tar.gz" is reserved, "console" is not. */
    while (base < len && name[base] != '.')
        base++;
    char lower[4];
    if (base == 3 || base == 4) {
        for (uint32_t i = 0; i < base; i++)
            lower[i] = (char)vfat_lower_ascii((unsigned char)name[i]);
    }
    if (base == 3) {
        for (uint32_t i = 0; i < sizeof three / sizeof three[0]; i++) {
            if (memcmp(lower, three[i], 3) == 0)
                return 1;
        }
    }
    if (base == 4 && (memcmp(lower, "com", 3) == 0 || memcmp(lower, "lpt", 3) == 0) && lower[3] >= '1' &&
        lower[3] <= '9')
        return 1;
    return 0;
}

int32_t vfat_check_long_name(const char *name, uint32_t len, int32_t units)
{
    if (len == 0 || units < 0 || units > (int32_t)FIL_FAT_NAME_MAX)
        return ERR_INVAL;
    if (len >= 3 && vfat_reserved(name, len))
        return ERR_INVAL;
    return ERR_NO_ERR;
}

int vfat_bad_char(uint32_t c)
{
    static const char bad[] = "*?<>|\":/\\";
    /* A zero is caught by the first test, before strchr could match its own terminator. Units from
       0x80 up pass, halves of surrogate pairs among them. */
    return c < 0x20u || (c < 0x80u && strchr(bad, (int)c));
}

int32_t vfat_check_chars(const uint16_t *uni, uint32_t len)
{
    for (uint32_t i = 0; i < len; i++) {
        if (vfat_bad_char(uni[i]))
            return ERR_INVAL;
    }
    return ERR_NO_ERR;
}

