/* The name layer of the FAT volume: every name gets a short 8.3 entry and,
 * unless it is a plain upper-case 8.3 name, long-name slots in front of
 * it. Names arrive as UTF-8 and are stored as UTF-16; letter case is
 * ignored for the ASCII letters, in the dentry cache as on the volume. */
#include <stdio.h>
#include <string.h>

#include "FIL_dcache.h"
#include "FIL_fat.h"
#include "FIL_inode.h"
#include "FIL_super.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Carries out lookup, creation, removal and renaming in a directory. A new name goes through
   vfat_insert_entry, which makes sure that it is absent, and vfat_fill_slots, which derives the
   short form and builds the entries in memory before they are written to free places. Removal and
   renaming find the entries again and mark them deleted. Changes of names raise the directory's
   names counter, which makes a miss remembered by vfat_lookup stale. An inode's entry_pos tells
   where its short entry lies and must be cleared once that entry is no longer its own. */
#define VFAT_PADDED_UNITS (FIL_FAT_MAX_SLOTS * FIL_FAT_SLOT_CHARS)
#define VFAT_MAX_ENTRIES (FIL_FAT_MAX_SLOTS + 1u)
#define VFAT_HEX_TRIES 0x10000u

/* What the short-name step reports. */
enum {
    VFAT_SHORT_PLAIN = 0,  /* the name is its own short entry */
    VFAT_SHORT_LONG = 1    /* slots carry the name; the short entry is derived */
};

/* Dentry operations: the same name without regard to the case of its
 * ASCII letters and without trailing dots and spaces. */

static int32_t vfat_name_hash(FIL_dentry_type *dir, FIL_qstr_type *name)
{
    (void)dir;
    /* Trimming and folding must match vfat_name_compare: names that compare equal have to hash
       equal, or the cache would miss them. "Readme.TXT." and "readme.txt" give the same hash. */
    uint32_t len = vfat_trimmed_len(name->name, name->len);
    uint32_t hash = 0;
    for (uint32_t i = 0; i < len; i++) {
        uint32_t c = (uint32_t)vfat_lower_ascii((unsigned char)name->name[i]);
        hash = (hash + (c << 4) + (c >> 4)) * 11u;
    }
    name->hash = hash;
    return ERR_NO_ERR;
}

static int32_t vfat_name_compare(FIL_dentry_type *dir, const FIL_qstr_type *cached, const FIL_qstr_type *wanted)
{
    (void)dir;
    /* The result is turned round: vfat_same_name gives 1 for equal names, this operation 0. */
    return vfat_same_name(cached->name, vfat_trimmed_len(cached->name, cached->len), wanted->name,
                          vfat_trimmed_len(wanted->name, wanted->len))
               ? 0
               : 1;
}

const FIL_dentry_ops_type FIL_fat_dentry_ops = {
    .hash = vfat_name_hash,
    .compare = vfat_name_compare,
};

/* Short names. */

typedef struct vfat_part_type {
    uint8_t lower_ok;
    /* Stays 1 while the part has no small letter. Both parts need it for a name to be stored
       without slots. */
    uint8_t upper_ok;
    /* Cleared when a character was dropped or replaced; the short form then no longer matches the
       name and needs a tail. */
    uint8_t valid;
} vfat_part_type;

/* One character as a short-name byte, or 0 when it gives none. */
static uint8_t vfat_short_name_char(uint16_t c, vfat_part_type *part)
{
    /* Dropped from the short form, so "my file" gives MYFILE and, because valid is cleared, a
       tail. */
    if (c == '.' || c == ' ') {
        part->valid = 0;
        return 0;
    }
    /* These may stand in a long name but not in a short one: "a+b" gives A_B. */
    if (c < 0x80u && strchr("[];,+=", (int)c)) {
        part->valid = 0;
        return '_';
    }
    if (c >= 0x80u) {
        part->valid = 0; /* no single-byte form: never an OEM byte on the volume */
        return '_';
    }
    /* The byte itself is kept, but the name can no longer be plain and so gets slots. */
    if (c == 0x7Fu) {
        part->lower_ok = 0;
        part->upper_ok = 0;
    }
    if (c >= 'A' && c <= 'Z')
        part->lower_ok = 0;
    if (c >= 'a' && c <= 'z') {
        part->upper_ok = 0;
        c = (uint16_t)(c - ('a' - 'A'));
    }
    return (uint8_t)c;
}

/* Converts [from, to) into at most max bytes at out; 1 when characters
 * remain. */
static int vfat_short_part(const uint16_t *uni, uint32_t from, uint32_t to, uint8_t *out, uint32_t max,
                           uint32_t *produced, vfat_part_type *part)
{
    *produced = 0;
    uint32_t i = from;
    /* The limit is on bytes produced and not on characters read: for "my long name" the eight
       bytes MYLONGNA use up ten characters. */
    for (; i < to && *produced < max; i++) {
        uint8_t b = vfat_short_name_char(uni[i], part);
        if (b)
            out[(*produced)++] = b;
    }
    /* Eight letters for a base fill it with nothing left over; a ninth makes the result 1 and so
       forces a tail. */
    return i < to;
}

/* The upper-case short form of a name (name11, base length), and what it
 * needs: VFAT_SHORT_PLAIN, VFAT_SHORT_LONG with the form as it is, or 2
 * for a numeric tail; ERR_INVAL when the base gives nothing. */
static int32_t vfat_short_form(const uint16_t *uni, uint32_t len, uint8_t *name11, uint32_t *base_len)
{
    uint32_t dot = len;
    /* The last dot divides base and extension: "a.tar.gz" has the extension "gz", and its first
       dot is dropped from the base. Without a dot, dot stays at len. */
    for (uint32_t i = len; i > 0; i--) {
        if (uni[i - 1] == '.') {
            dot = i - 1u;
            break;
        }
    }
    if (dot == len - 1u)
        UTL_ASSERT_FALSE();
    int has_ext = 0;
    /* The dot counts only when something other than dots and spaces stands before it. ".profile"
       therefore has no extension and gives the base PROFILE. */
    for (uint32_t i = 0; i < dot && dot < len; i++) {
        if (uni[i] != '.' && uni[i] != ' ')
            has_ext = 1;
    }
    uint32_t base_end = has_ext ? dot : len;
    memset(name11, ' ', 11);
    vfat_part_type base = {1, 1, 1};
    vfat_part_type ext = {1, 1, 1};
    uint32_t ext_len = 0;
    int left = vfat_short_part(uni, 0, base_end, name11, 8, base_len, &base);
    if (*base_len == 0) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (has_ext)
        left |= vfat_short_part(uni, dot + 1u, len, name11 + 8, 3, &ext_len, &ext);
    if (name11[0] == FIL_FAT_DELETED)
        name11[0] = FIL_FAT_E5_STORED;
    /* A tail is needed when something was cut off, dropped or replaced: "notes.text" loses the
       fourth letter of its extension. */
    if (left || !base.valid || !ext.valid)
        return 2;
    /* "README.TXT" is plain. "Readme.txt" gives the same eleven bytes but needs a slot to keep its
       letter case. */
    return (base.upper_ok && ext.upper_ok) ? VFAT_SHORT_PLAIN : VFAT_SHORT_LONG;
}

/* A result of 0 or more from fat_scan_name means that the directory already has these eleven
   bytes. The buffer is released at once, since only the answer is wanted. */
static int vfat_short_name_taken(FIL_inode_type *dir, const uint8_t *name11)
{
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t ipos;
    int32_t status = fat_scan_name(dir, name11, &buf, &de, &ipos);
    fat_brelse(&buf);
    return status >= 0;
}

/* The value behind a hexadecimal tail. It comes from the name itself, so
 * that the same folder always gives the same volume. */
static uint32_t vfat_tail_seed(const uint16_t *uni, uint32_t len)
{
    uint32_t hash = 0;
    /* The same mixing as in vfat_name_hash, but over the units as they are, letter case included.
       The sum wraps at 32 bits. */
    for (uint32_t i = 0; i < len; i++)
        hash = (hash + ((uint32_t)uni[i] << 4) + ((uint32_t)uni[i] >> 4)) * 11u;
    return hash;
}

static int32_t vfat_numeric_tail(FIL_inode_type *dir, const uint16_t *uni, uint32_t len, uint8_t *name11,
                                 uint32_t base_len)
{
    /* Leaves room for '~' and a digit within eight bytes: LONGFILE becomes LONGFI~1. A shorter
       base keeps its length, as in A_B~1. */
    if (base_len > 6) {
        base_len = 6;
        name11[6] = ' ';
        name11[7] = ' ';
    }
    name11[base_len] = '~';
    /* The lowest digit free, as trying ~1 to ~9 in turn would find it. */
    uint32_t digits = fat_scan_digits(dir, name11, base_len + 1u);
    for (uint32_t d = 1; d <= 9; d++) {
        /* Bit d of digits is set when the tail ~d is already in use, so one scan of the directory
           answers for the nine candidates. */
        if (!(digits & (1u << d))) {
            name11[base_len + 1u] = (uint8_t)('0' + d);
            return VFAT_SHORT_LONG;
        }
    }
    uint32_t seed = vfat_tail_seed(uni, len);
    uint32_t i = seed & 0xFFFFu;
    uint32_t digit = (seed >> 16) & 7u;
    /* With ~1 to ~9 used up, the base becomes at most two characters, four hexadecimal digits, '~'
       and a digit from 1 to 8, which is eight bytes at most. LO with i 0x3A7F and digit 2 gives
       LO3A7F~3. */
    if (base_len > 2)
        base_len = 2;
    /* Wipes the rest of the base and the '~' put there for the short tail. */
    memset(name11 + base_len, ' ', 8u - base_len);
    name11[base_len + 4u] = '~';
    name11[base_len + 5u] = (uint8_t)('1' + digit);
    /* 11 is odd, so stepping by it modulo 65536 meets each of the 65536 values once before the
       loop gives up with ERR_EXIST. */
    for (uint32_t tries = 0; tries < VFAT_HEX_TRIES; tries++, i = (i - 11u) & 0xFFFFu) {
        char hex[5];
        snprintf(hex, sizeof hex, "%04X", (unsigned)i);
        memcpy(name11 + base_len, hex, 4);
        if (!vfat_short_name_taken(dir, name11))
            return VFAT_SHORT_LONG;
    }
    return ERR_EXIST;
}

static int32_t vfat_make_short_name(FIL_inode_type *dir, const uint16_t *uni, uint32_t len, uint8_t *name11)
{
    uint32_t base_len = 0;
    int32_t form = vfat_short_form(uni, len, name11, &base_len);
    if (form < 0)
        return form;
    if (form == VFAT_SHORT_PLAIN || form == VFAT_SHORT_LONG) {
        /* A name that fits 8.3 has to keep exactly these bytes, so a clash is reported and no tail
           is tried. */
        if (vfat_short_name_taken(dir, name11)) {
            UTL_ASSERT_FALSE();
            return ERR_EXIST;
        }
        return form;
    }
    return vfat_numeric_tail(dir, uni, len, name11, base_len);
}

/* The short-name form of a new name (without looking at a directory), or
 * ERR_INVAL for a name the volume cannot hold; *units is its length in
 * UTF-16 units. */
static int32_t vfat_form_of(const char *name, uint32_t len, int32_t *units)
{
    len = vfat_trimmed_len(name, len);
    uint16_t uni[VFAT_PADDED_UNITS + 1];
    *units = len ? vfat_utf8_to_utf16(name, len, uni) : ERR_INVAL;
    /* The order matters: a negative *units is refused by the first check, before the second would
       take it as a length and read uni. */
    if (vfat_check_long_name(name, len, *units) != ERR_NO_ERR || vfat_check_chars(uni, (uint32_t)*units) != ERR_NO_ERR)
        return ERR_INVAL;
    uint8_t name11[11];
    uint32_t base_len;
    return vfat_short_form(uni, (uint32_t)*units, name11, &base_len);
}

int32_t vfat_entries_needed(const char *name, uint32_t len)
{
    int32_t units;
    int32_t form = vfat_form_of(name, len, &units);
    if (form < 0)
        return form;
    if (form == VFAT_SHORT_PLAIN)
        return 1;
    /* Rounds up to whole slots and adds the short entry: 10 units need 2 entries, 14 need 3. A
       tail does not change the count, so the result agrees with vfat_fill_slots although no
       directory is read. */
    return 1 + (units + (int32_t)FIL_FAT_SLOT_CHARS - 1) / (int32_t)FIL_FAT_SLOT_CHARS;
}

int vfat_needs_tail(const char *name, uint32_t len)
{
    int32_t units;
    int32_t form = vfat_form_of(name, len, &units);
    /* True when the stored short name will depend on which tails the directory already holds. */
    return form >= 0 && form != VFAT_SHORT_PLAIN && form != VFAT_SHORT_LONG;
}

/* Entries. */

static void vfat_put_slot(uint8_t *slot, uint32_t ord, uint8_t checksum, const uint16_t *chars)
{
    /* The thirteen characters lie in groups of five, six and two, around the attribute, the
       checksum and the start cluster field, which stays 0 in a slot. */
    static const uint8_t offsets[FIL_FAT_SLOT_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    memset(slot, 0, FIL_FAT_DIR_ENTRY);
    slot[0] = (uint8_t)ord;
    slot[FIL_FAT_DE_ATTR] = FIL_FAT_ATTR_LFN;
    /* Ties the slot to its short entry; it must be computed from the final eleven bytes, tail
       included. */
    slot[13] = checksum;
    for (uint32_t i = 0; i < FIL_FAT_SLOT_CHARS; i++)
        fil_fat_put16(slot + offsets[i], chars[i]);
}

/* Builds the slots and the short entry of a name into slots; the count of
 * entries, or an error. */
static int32_t vfat_fill_slots(FIL_inode_type *dir, uint8_t *slots, const char *name, uint32_t len, int is_dir)
{
    /* The padding is written in place, so the array is larger than the longest name: 255 units
       grow to 260. */
    uint16_t uni[VFAT_PADDED_UNITS + 1];
    int32_t units = vfat_utf8_to_utf16(name, len, uni);
    if (units <= 0) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (uni[units - 1] == '.' || uni[units - 1] == ' ')
        UTL_ASSERT_FALSE();
    if (vfat_check_chars(uni, (uint32_t)units) != ERR_NO_ERR)
        return ERR_INVAL;
    uint8_t name11[11];
    int32_t form = vfat_make_short_name(dir, uni, (uint32_t)units, name11);
    if (form < 0)
        return form;
    uint32_t nslots = 0;
    if (form == VFAT_SHORT_PLAIN) {
        UTL_DBG(UTL_DBG_ALWAYS, "vfat_fill_slots: not long name %.*s \n", (int)len, name);
    } else {
        uint32_t padded = (uint32_t)units;
        /* Padding is one 0 and then 0xFFFF up to a multiple of 13. Ten units get a 0 and two
           0xFFFF; a name of exactly 13 or 26 units gets neither. */
        if (padded % FIL_FAT_SLOT_CHARS) {
            uni[padded++] = 0;
            while (padded % FIL_FAT_SLOT_CHARS)
                uni[padded++] = 0xFFFFu;
        }
        nslots = padded / FIL_FAT_SLOT_CHARS;
        UTL_DBG(UTL_DBG_ALWAYS, "vfat_fill_slots 3: slots=%d\n", (int)nslots);
        uint8_t checksum = fat_name_checksum(name11);
        /* Slots are stored last part first. For 14 units the first slot has number 2 with
           FIL_FAT_SLOT_LAST and the units from index 13 on; slot 1 follows, right before the short
           entry. */
        for (uint32_t i = 0; i < nslots; i++) {
            uint32_t ord = nslots - i;
            vfat_put_slot(slots + i * FIL_FAT_DIR_ENTRY, ord | (i == 0 ? FIL_FAT_SLOT_LAST : 0u), checksum,
                          &uni[(ord - 1u) * FIL_FAT_SLOT_CHARS]);
        }
    }
    UTL_DBG(UTL_DBG_ALWAYS, "vfat_fill_slots creating shortname\n");
    uint8_t *de = slots + nslots * FIL_FAT_DIR_ENTRY;
    memset(de, 0, FIL_FAT_DIR_ENTRY);
    memcpy(de, name11, 11);
    de[FIL_FAT_DE_ATTR] = is_dir ? FIL_FAT_ATTR_DIR : FIL_FAT_ATTR_ARCH;
    /* The start cluster and the size stay 0 from the memset; the times are filled in by
       vfat_insert_entry. */
    return (int32_t)nslots + 1;
}

static void vfat_touch_dir(FIL_inode_type *dir)
{
    dir->atime = dir->mtime = dir->ctime = fat_now();
    FIL_inode_mark_dirty(dir);
}

/* Whether the last lookup in dir did not find this dentry's name, and no
 * name of dir changed since: a new entry for it then needs no search for
 * the name first. */
static int vfat_known_absent(FIL_inode_type *dir, const FIL_dentry_type *dentry)
{
    const FIL_fat_inode_type *fi = FIL_FAT_I(dir);
    /* The dentry's address alone would not do, as the dentry could carry another name by now; the
       hash and the names counter must match too. */
    return dentry && fi->absent == dentry && fi->absent_hash == dentry->name.hash && fi->absent_names == fi->names;
}

/* Every change of a directory's names goes through here. */
static void vfat_names_changed(FIL_inode_type *dir)
{
    FIL_FAT_I(dir)->names++;
}

/* Writes the entries of a new name; its short entry stays held in buf
 * (de). */
static int32_t vfat_insert_entry(FIL_inode_type *dir, const char *name, uint32_t len, int is_dir,
                                 const FIL_dentry_type *dentry, FIL_fat_slot_info_type *info,
                                 HWM_buffer_type **buf, uint8_t **de)
{
    FIL_fat_slot_info_type found_info;
    /* fat_find_long_name gives 0 for a name that is not there, the same value that a remembered
       miss stands for. */
    int32_t found = vfat_known_absent(dir, dentry) ? 0 : fat_find_long_name(dir, name, len, &found_info);
    if (found != 0) {
        if (found < 0)
            UTL_ASSERT_FALSE();
        return ERR_EXIST;
    }
    uint16_t uni[VFAT_PADDED_UNITS + 1];
    /* This conversion serves the unit count and the check for device names; vfat_fill_slots
       converts the name again for itself. */
    int32_t status = vfat_check_long_name(name, len, vfat_utf8_to_utf16(name, len, uni));
    if (status != ERR_NO_ERR)
        return status;
    uint8_t slots[VFAT_MAX_ENTRIES * FIL_FAT_DIR_ENTRY];
    /* The entries are complete in memory before the directory is searched for room, so a refused
       name leaves it unchanged. */
    int32_t n = vfat_fill_slots(dir, slots, name, len, is_dir);
    if (n < 0) {
        UTL_ASSERT_FALSE();
        return n;
    }
    int32_t offset = fat_find_free_entries(dir, (uint32_t)n);
    if (offset < 0)
        return offset;
    /* Done before the first entry is written, so a remembered miss is stale even if the writing
       stops halfway. */
    vfat_names_changed(dir);
    uint32_t pos = (uint32_t)offset;
    uint32_t ipos = 0;
    *buf = NULL;
    for (int32_t i = 0; i < n; i++) {
        /* pos moves on from entry to entry. The short entry is the last of the n, so after the
           loop buf, de and ipos belong to it. */
        if (fat_get_entry(dir, &pos, buf, de, &ipos) < 0) {
            UTL_ASSERT_FALSE();
            fat_brelse(buf);
            return ERR_IO;
        }
        memcpy(*de, slots + (uint32_t)i * FIL_FAT_DIR_ENTRY, FIL_FAT_DIR_ENTRY);
        HWM_buffers_mark_dirty(*buf);
    }
    vfat_touch_dir(dir);
    uint16_t time;
    uint16_t date;
    /* Uses the time that vfat_touch_dir has just set, so the entry and its directory agree. Only
       the short entry has fields for it. */
    fat_time_to_dos(dir->mtime, &time, &date);
    fil_fat_put16(*de + FIL_FAT_DE_TIME, time);
    fil_fat_put16(*de + FIL_FAT_DE_DATE, date);
    fil_fat_put16(*de + FIL_FAT_DE_CTIME, time);
    fil_fat_put16(*de + FIL_FAT_DE_CDATE, date);
    fil_fat_put16(*de + FIL_FAT_DE_ADATE, date);
    HWM_buffers_mark_dirty(*buf);
    /* The short entry is not counted, so a plain name has nr_slots 0 and slot_off at the short
       entry itself. */
    info->nr_slots = (uint32_t)n - 1u;
    info->slot_off = (uint32_t)offset;
    info->ipos = ipos;
    return ERR_NO_ERR;
}

static int32_t vfat_find_entry(FIL_inode_type *dir, const FIL_dentry_type *dentry, FIL_fat_slot_info_type *info)
{
    uint32_t len = vfat_trimmed_len(dentry->name.name, dentry->name.len);
    int32_t found = fat_find_long_name(dir, dentry->name.name, len, info);
    if (found < 0)
        return found;
    /* Turns the three-way result into a status: above 0 is found, 0 becomes ERR_NOENT, and errors
       were passed on before. */
    return found > 0 ? ERR_NO_ERR : ERR_NOENT;
}

static int32_t vfat_erase_entry(FIL_inode_type *dir, const FIL_fat_slot_info_type *info)
{
    vfat_touch_dir(dir);
    vfat_names_changed(dir);
    FIL_fat_inode_type *fi = FIL_FAT_I(dir);
    /* free_from ends at or below the first entry that becomes free here; a lower value stays. */
    if (fi->free_from > info->slot_off)
        fi->free_from = info->slot_off;
    HWM_buffer_type *buf = NULL;
    uint8_t *de = fat_entry_at(dir->sb, info->ipos, &buf);
    if (!de)
        return ERR_IO;
    /* The short entry goes first. If a slot cannot be read afterwards, what remains are slots
       without the entry they belong to. */
    de[0] = FIL_FAT_DELETED;
    HWM_buffers_mark_dirty(buf);
    fat_brelse(&buf);
    uint32_t pos = info->slot_off;
    uint32_t ipos;
    int32_t status = ERR_NO_ERR;
    /* Does not run for a plain name. The slots lie one after the other from slot_off, and
       fat_get_entry moves pos along them. */
    for (uint32_t i = 0; i < info->nr_slots; i++) {
        if (fat_get_entry(dir, &pos, &buf, &de, &ipos) < 0) {
            UTL_ASSERT_FALSE();
            status = ERR_IO;
            break;
        }
        de[0] = FIL_FAT_DELETED;
        /* Without this the freed entry would still carry the attribute of a long-name slot. */
        de[FIL_FAT_DE_ATTR] = 0;
        HWM_buffers_mark_dirty(buf);
    }
    fat_brelse(&buf);
    return status;
}

/* An inode whose entries are gone writes no entry any more. */
static void vfat_detach(FIL_inode_type *inode)
{
    FIL_FAT_I(inode)->entry_pos = 0;
}

/* The inode of a new short entry, held in buf, which is released. */
static FIL_inode_type *vfat_inode_of(FIL_inode_type *dir, HWM_buffer_type **buf, const uint8_t *de,
                                     uint32_t ipos)
{
    /* de points into the buffer, so the inode must be made before the buffer is released. */
    FIL_inode_type *inode = fat_make_inode(dir->sb, de, ipos);
    fat_brelse(buf);
    if (!inode)
        return NULL;
    inode->atime = inode->mtime = inode->ctime = fat_now();
    return inode;
}

/* Directory inode operations. */

static int32_t vfat_make_file(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode)
{
    (void)mode;
    FIL_fat_slot_info_type info;
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t len = vfat_trimmed_len(dentry->name.name, dentry->name.len);
    /* The dentry goes along so that a miss remembered by vfat_lookup can spare the search for the
       name. */
    int32_t status = vfat_insert_entry(dir, dentry->name.name, len, 0, dentry, &info, &buf, &de);
    if (status != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return status;
    }
    FIL_inode_type *inode = vfat_inode_of(dir, &buf, de, info.ipos);
    if (!inode) {
        UTL_ASSERT_FALSE();
        return ERR_NOMEM;
    }
    FIL_inode_mark_dirty(inode);
    FIL_dcache_instantiate(dentry, inode);
    return ERR_NO_ERR;
}

static int32_t vfat_lookup(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    /* Set before the dentry goes into the cache at the end, and on the paths for found and missing
       names alike. */
    dentry->d_ops = &FIL_fat_dentry_ops;
    UTL_DBG(UTL_DBG_TRACE, "vfat_lookup: name=%s, len=%d\n", dentry->name.name, (int)dentry->name.len);
    FIL_fat_slot_info_type info;
    FIL_inode_type *inode = NULL;
    int32_t status = vfat_find_entry(dir, dentry, &info);
    if (status == ERR_NO_ERR) {
        HWM_buffer_type *buf = NULL;
        const uint8_t *de = fat_entry_at(dir->sb, info.ipos, &buf);
        if (de)
            inode = fat_make_inode(dir->sb, de, info.ipos);
        fat_brelse(&buf);
        if (!inode)
            return ERR_NOMEM;
        if (inode->nlink == 0)
            UTL_ASSERT_FALSE();
    } else if (status != ERR_NOENT) {
        return status;
    } else {
        /* A missing name is no error: the dentry is cached without an inode. The miss is noted so
           that creating the same dentry next can skip its search. */
        FIL_fat_inode_type *fi = FIL_FAT_I(dir);
        fi->absent = dentry;
        fi->absent_hash = dentry->name.hash;
        fi->absent_names = fi->names;
    }
    FIL_dcache_instantiate(dentry, inode);
    FIL_dcache_rehash(dentry);
    return ERR_NO_ERR;
}

static int32_t vfat_make_dir(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode)
{
    (void)mode;
    FIL_fat_slot_info_type info;
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t len = vfat_trimmed_len(dentry->name.name, dentry->name.len);
    int32_t status = vfat_insert_entry(dir, dentry->name.name, len, 1, dentry, &info, &buf, &de);
    if (status != ERR_NO_ERR)
        return status;
    FIL_inode_type *inode = vfat_inode_of(dir, &buf, de, info.ipos);
    if (!inode)
        return ERR_NOMEM;
    /* The new directory's ".." counts as a link to its parent; its own name and "." are the two
       links of the new inode. */
    dir->nlink++;
    inode->nlink = 2;
    status = fat_init_dir(inode, dir);
    if (status != ERR_NO_ERR) {
        inode->nlink = 0;
        vfat_erase_entry(dir, &info);
        /* Must come before FIL_inode_put: the entry is already marked deleted, and letting the
           inode go must not write into it. */
        vfat_detach(inode);
        FIL_inode_put(inode);
        dir->nlink--;
        return status;
    }
    FIL_dcache_instantiate(dentry, inode);
    return ERR_NO_ERR;
}

static int32_t vfat_remove_dir(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    FIL_inode_type *inode = dentry->inode;
    /* Tested before anything is changed, so a directory that still has entries keeps its name and
       links. */
    int32_t status = fat_dir_is_empty(inode);
    if (status != ERR_NO_ERR)
        return status;
    FIL_fat_slot_info_type info;
    status = vfat_find_entry(dir, dentry, &info);
    if (status != ERR_NO_ERR)
        return status;
    inode->nlink = 0;
    inode->atime = inode->mtime = fat_now();
    status = vfat_erase_entry(dir, &info);
    vfat_detach(inode);
    /* The parent loses the link that the ".." of the removed directory stood for. */
    dir->nlink--;
    return status;
}

static int32_t vfat_delete(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    UTL_DBG(UTL_DBG_ALWAYS, "vfat_delete: %s\n", dentry->name.name);
    FIL_fat_slot_info_type info;
    int32_t status = vfat_find_entry(dir, dentry, &info);
    if (status != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return status;
    }
    FIL_inode_type *inode = dentry->inode;
    /* No name refers to the inode any more. Erasing only marks the directory entries; the file's
       clusters are not freed here. */
    inode->nlink = 0;
    inode->atime = inode->mtime = fat_now();
    status = vfat_erase_entry(dir, &info);
    vfat_detach(inode);
    return status;
}

/* The target of a rename that replaces an existing name: its entries must
 * be its own, and a directory must be empty. */
static int32_t vfat_rename_target(FIL_inode_type *new_dir, FIL_dentry_type *new_dentry, int is_dir,
                                  FIL_fat_slot_info_type *info)
{
    FIL_inode_type *target = new_dentry->inode;
    int32_t status = vfat_find_entry(new_dir, new_dentry, info);
    /* The entry found by name must be the one that the target's inode writes to. Otherwise the
       moved inode would take over the entry of some other file. */
    if (status != ERR_NO_ERR || info->ipos != FIL_FAT_I(target)->entry_pos) {
        UTL_DBG(UTL_DBG_ERR, "vfat_rename: fs corrupted\n");
        return status != ERR_NO_ERR ? status : ERR_IO;
    }
    if (is_dir && fat_dir_is_empty(target) != ERR_NO_ERR) {
        UTL_DBG(UTL_DBG_ERR, "vfat_rename: non empty directory\n");
        UTL_ASSERT_FALSE();
        return ERR_NOT_EMPTY;
    }
    return ERR_NO_ERR;
}

/* Points a moved directory's ".." at its new parent. */
static void vfat_rename_dotdot(FIL_inode_type *new_dir, HWM_buffer_type *buf, uint8_t *de)
{
    /* The FAT format writes 0 for a parent that is the root directory, even where the root has a
       start cluster of its own. */
    fat_entry_set_start(de, fat_is_root(new_dir) ? 0u : FIL_FAT_I(new_dir)->first);
    HWM_buffers_mark_dirty(buf);
}

static int32_t vfat_rename(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                           FIL_dentry_type *new_dentry)
{
    FIL_inode_type *moved = old_dentry->inode;
    FIL_inode_type *target = new_dentry->inode;
    int is_dir = FIL_IS_DIR(moved->mode);
    FIL_fat_slot_info_type old_info;
    FIL_fat_slot_info_type new_info;
    HWM_buffer_type *dotdot_buf = NULL;
    uint8_t *dotdot = NULL;
    uint32_t dotdot_ipos;
    int32_t status = vfat_find_entry(old_dir, old_dentry, &old_info);
    /* The ".." entry, in its padded eleven-byte form, is found before anything is changed, so a
       directory without one fails with its old name intact. Its buffer stays held until the end,
       because dotdot points into it. */
    if (status == ERR_NO_ERR && is_dir &&
        fat_scan_name(moved, (const uint8_t *)"..         ", &dotdot_buf, &dotdot, &dotdot_ipos) < 0) {
        UTL_ASSERT_FALSE();
        status = ERR_IO;
    }
    if (status == ERR_NO_ERR && !target) {
        HWM_buffer_type *buf = NULL;
        uint8_t *de;
        uint32_t len = vfat_trimmed_len(new_dentry->name.name, new_dentry->name.len);
        /* No dentry is passed, so the search for the new name is not skipped. */
        status = vfat_insert_entry(new_dir, new_dentry->name.name, len, is_dir, NULL, &new_info, &buf, &de);
        fat_brelse(&buf);
    } else if (status == ERR_NO_ERR) {
        /* With an existing target no entries are written: the moved inode takes over the target's
           short entry at new_info.ipos, and the target's stored name stays. */
        status = vfat_rename_target(new_dir, new_dentry, is_dir, &new_info);
    }
    if (status == ERR_NO_ERR) {
        /* The old name goes only after the new one stands, so the failures above leave the file
           under its old name. */
        status = vfat_erase_entry(old_dir, &old_info);
        /* From here on the inode writes to the new entry; its number is the entry's position and
           moves with it. */
        FIL_FAT_I(moved)->entry_pos = new_info.ipos;
        moved->ino = new_info.ipos;
        FIL_inode_mark_dirty(moved);
        old_dir->mtime = old_dir->ctime = fat_now();
        FIL_inode_mark_dirty(old_dir);
        if (target) {
            target->nlink--;
            target->ctime = fat_now();
            /* The entry now belongs to the moved inode, and two inodes must not write to the same
               one. */
            vfat_detach(target);
        }
        if (is_dir) {
            vfat_rename_dotdot(new_dir, dotdot_buf, dotdot);
            /* The old parent loses the ".." of the moved directory. The new parent gains it,
               unless a replaced directory gives its own up in exchange; that one loses a second
               link for its ".", going from 2 to 0. */
            old_dir->nlink--;
            if (!target)
                new_dir->nlink++;
            else
                target->nlink--;
        }
    }
    fat_brelse(&dotdot_buf);
    return status;
}

const FIL_inode_ops_type FIL_fat_dir_iops = {
    .create = vfat_make_file,
    .lookup = vfat_lookup,
    .mkdir = vfat_make_dir,
    .rmdir = vfat_remove_dir,
    .rename = vfat_rename,
    .unlink = vfat_delete,
};

/* Mount. */

static int32_t vfat_fill_super(FIL_super_block_type *sb, void *data, uint32_t flags)
{
    (void)data;
    (void)flags;
    int32_t status = fat_mount_volume(sb);
    if (status == ERR_NO_ERR)
        sb->root->d_ops = &FIL_fat_dentry_ops;
    return status;
}

FIL_super_block_type *vfat_mount(FIL_fs_type *type, uint32_t flags, const char *dev_name, void *data)
{
    /* vfat_fill_super is handed over to set up the super block. A failure comes back as an error
       pointer, which the caller must test for, since it is returned unchanged. */
    FIL_super_block_type *sb = FIL_super_get_bdev(type, flags, dev_name, data, vfat_fill_super);
    if (SYS_IS_ERR_PTR(sb))
        UTL_DBG(UTL_DBG_ERR, "VFS: Can't find a valid VFAT filesystem on dev %s.\n", dev_name ? dev_name : "");
    return sb;
}
