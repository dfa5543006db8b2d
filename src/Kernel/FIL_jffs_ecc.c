/* The checks that protect every JFFS record: a 16-bit code that corrects
 * one flipped bit (the parity of every data bit and the position of the
 * flipped one), the format's CRC-16, and the spare, dirnode and inode-node
 * records with their codes.
 *
 * Node and spare buffers are zero-filled before they are built: the bytes
 * the format leaves unset would otherwise carry stale memory to flash. */
#include <string.h>

#include "FIL_jffs.h"
#include "MTH_crc.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Added to the index of each byte with odd parity, so a flipped bit in data byte i changes bits 4
   to 15 of the code by 0xC00 + i. Bits 14 and 15 then change together, which one flip inside the
   code cannot do. This holds only for indexes below 1024, where the sum still fits 12 bits. */
#define JFFS_ECC_POS_BASE 0xC00u
/* JFFS_ECC_POS_BASE shifted left by 4, its place in the finished code: a difference at or above
   this value points at the data, one below it at the code. */
#define JFFS_ECC_DATA_ERROR 0xC000u

/* Entry b: the parity of b in bit 0, the XOR of the numbers of its set bits
 * in bits 1 to 3. */
const uint8_t JFFS_ecc_parity_table[256] = {
    0x00, 0x01, 0x03, 0x02, 0x05, 0x04, 0x06, 0x07, 0x07, 0x06, 0x04, 0x05, 0x02, 0x03, 0x01, 0x00,
    0x09, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0x0F, 0x0E, 0x0E, 0x0F, 0x0D, 0x0C, 0x0B, 0x0A, 0x08, 0x09,
    0x0B, 0x0A, 0x08, 0x09, 0x0E, 0x0F, 0x0D, 0x0C, 0x0C, 0x0D, 0x0F, 0x0E, 0x09, 0x08, 0x0A, 0x0B,
    0x02, 0x03, 0x01, 0x00, 0x07, 0x06, 0x04, 0x05, 0x05, 0x04, 0x06, 0x07, 0x00, 0x01, 0x03, 0x02,
    0x0D, 0x0C, 0x0E, 0x0F, 0x08, 0x09, 0x0B, 0x0A, 0x0A, 0x0B, 0x09, 0x08, 0x0F, 0x0E, 0x0C, 0x0D,
    0x04, 0x05, 0x07, 0x06, 0x01, 0x00, 0x02, 0x03, 0x03, 0x02, 0x00, 0x01, 0x06, 0x07, 0x05, 0x04,
    0x06, 0x07, 0x05, 0x04, 0x03, 0x02, 0x00, 0x01, 0x01, 0x00, 0x02, 0x03, 0x04, 0x05, 0x07, 0x06,
    0x0F, 0x0E, 0x0C, 0x0D, 0x0A, 0x0B, 0x09, 0x08, 0x08, 0x09, 0x0B, 0x0A, 0x0D, 0x0C, 0x0E, 0x0F,
    0x0F, 0x0E, 0x0C, 0x0D, 0x0A, 0x0B, 0x09, 0x08, 0x08, 0x09, 0x0B, 0x0A, 0x0D, 0x0C, 0x0E, 0x0F,
    0x06, 0x07, 0x05, 0x04, 0x03, 0x02, 0x00, 0x01, 0x01, 0x00, 0x02, 0x03, 0x04, 0x05, 0x07, 0x06,
    0x04, 0x05, 0x07, 0x06, 0x01, 0x00, 0x02, 0x03, 0x03, 0x02, 0x00, 0x01, 0x06, 0x07, 0x05, 0x04,
    0x0D, 0x0C, 0x0E, 0x0F, 0x08, 0x09, 0x0B, 0x0A, 0x0A, 0x0B, 0x09, 0x08, 0x0F, 0x0E, 0x0C, 0x0D,
    0x02, 0x03, 0x01, 0x00, 0x07, 0x06, 0x04, 0x05, 0x05, 0x04, 0x06, 0x07, 0x00, 0x01, 0x03, 0x02,
    0x0B, 0x0A, 0x08, 0x09, 0x0E, 0x0F, 0x0D, 0x0C, 0x0C, 0x0D, 0x0F, 0x0E, 0x09, 0x08, 0x0A, 0x0B,
    0x09, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0x0F, 0x0E, 0x0E, 0x0F, 0x0D, 0x0C, 0x0B, 0x0A, 0x08, 0x09,
    0x00, 0x01, 0x03, 0x02, 0x05, 0x04, 0x06, 0x07, 0x07, 0x06, 0x04, 0x05, 0x02, 0x03, 0x01, 0x00,
};

/* Bits 1 to 3 of the result are the XOR of the bit numbers of the set bits, bits 4 to 15 the XOR
   of the based indexes of the odd-parity bytes, and bit 0 makes the parity of the whole code equal
   that of the data. As these are all XOR sums, the codes of two buffers differ by the code of
   their differing bits, which is what JFFS_ecc16_correct decodes. */
uint16_t JFFS_ecc16(const uint8_t *buf, uint32_t len)
{
    uint32_t acc = 0;
    for (uint32_t i = 0; i < len; i++) {
        uint32_t t = JFFS_ecc_parity_table[buf[i]];
        /* The table's four bits wait in bits 28 to 31, clear of the 12-bit positions, until the
           rotation below puts them underneath. */
        acc ^= t << 28;
        if (t & 1u)
            acc ^= JFFS_ECC_POS_BASE + i;
    }
    /* With only bit 3 of byte 5 set, the table entry is 7 and acc goes from 0x70000C05 to 0xC057. */
    acc = (acc << 4) | (acc >> 28);
    /* q is the parity of bits 1 to 15, the two shifts laying both halves over each other. For
       0xC057 it is 0, and the code keeps seven set bits, odd like the data. */
    uint32_t q = JFFS_ecc_parity_table[((acc >> 1) ^ (acc >> 9)) & 0xFFu] & 1u;
    return (uint16_t)((acc ^ q) & 0xFFFFu);
}

static uint32_t jffs_parity16(uint32_t v)
{
    return (JFFS_ecc_parity_table[v & 0xFFu] ^ JFFS_ecc_parity_table[(v >> 8) & 0xFFu]) & 1u;
}

/* Returns 0 when the codes agree or one bit was repaired, in buf or in *stored, and -1 otherwise.
   *stored is the caller's copy, so a repaired code reaches the record only if the caller puts it
   back. Three flips can look like one, which is why callers that have a CRC compare it again
   afterwards. */
int32_t JFFS_ecc16_correct(uint16_t *stored, uint16_t computed, uint8_t *buf, uint32_t len)
{
    if (*stored == computed)
        return 0;
    uint32_t s = (uint32_t)(*stored ^ computed);
    /* One flip, in data or code, changes an odd number of code bits; two flips change an even
       number and are refused with nothing altered. */
    if (!jffs_parity16(s)) {
        UTL_DBG(UTL_DBG_ERR, "unable to correct multibit ecc error\n");
        return -1;
    }
    uint32_t c = s >> 1;
    if (s < JFFS_ECC_DATA_ERROR) {
        /* With odd parity, a difference below 2 can only be 1: the code's own bit 0 flipped and
           the data is intact. */
        if (s < 2) {
            *stored ^= 1u;
            return 0;
        }
        /* s is at least 2 here, so c is not zero, as __builtin_ctz requires. */
        uint32_t d = (uint32_t)__builtin_ctz(c);
        if (c & ~(1u << d)) {
            UTL_DBG(UTL_DBG_ERR, "unable to correct ecc\n");
            return -1;
        }
        *stored ^= (uint16_t)(1u << (d + 1));
        return 0;
    }
    /* A difference of 0xC057 gives c = 0x602B; c >> 3 is 0xC05, hence byte 5, and c & 7 is bit 3. */
    uint32_t byte = (c >> 3) - JFFS_ECC_POS_BASE;
    /* Several flips can add up to an index beyond a short record, and the write below must stay
       inside buf. */
    if (byte >= len) {
        UTL_DBG(UTL_DBG_ERR, "unable to correct ecc\n");
        return -1;
    }
    buf[byte] ^= (uint8_t)(1u << (c & 7u));
    return 0;
}

uint16_t JFFS_crc16(const uint8_t *buf, uint32_t len)
{
    return MTH_crc16(buf, len, 0xFFFFu, MTH_CRC16_REFLECTED);
}

/* Stops at 0xFFFF, so that a long run of errors cannot wrap round to a small count. */
static void jffs_count(uint16_t *count)
{
    if (*count != 0xFFFFu)
        (*count)++;
}

/* A code stored at code_at (inside or after the bytes) over the first len
 * bytes of buf: one flipped bit is corrected, in the bytes or the code. */
static int32_t jffs_check_code(JFFS_sb_type *sb, uint8_t *buf, uint32_t len, uint32_t code_at)
{
    uint16_t computed = JFFS_ecc16(buf, len);
    uint16_t stored = JFFS_get16(buf + code_at);
    if (computed == stored)
        return ERR_NO_ERR;
    /* Counted before the repair is tried, so ecc_errs includes the errors that uncorrectable
       counts too. */
    jffs_count(&sb->ecc_errs);
    if (JFFS_ecc16_correct(&stored, computed, buf, len) != 0) {
        jffs_count(&sb->uncorrectable);
        return ERR_INTEGRITY;
    }
    JFFS_put16(buf + code_at, stored);
    return ERR_NO_ERR;
}

/* The spare's own code over its first 14 bytes. */
static int32_t jffs_check_spare(JFFS_sb_type *sb, uint8_t *spare)
{
    if (jffs_check_code(sb, spare, JFFS_SP_ECC_LEN, JFFS_SP_ECC) == ERR_NO_ERR)
        return ERR_NO_ERR;
    UTL_DBG(UTL_DBG_ERR, "jffs unable to fix mnode ecc error\n");
    /* During a mount the failure is only logged and returned, without an error report. */
    if (!(sb->flags & JFFS_SB_MOUNTING))
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    return ERR_INTEGRITY;
}

/* The CRC decides and the code serves only for repair, so a flip in the stored code goes unnoticed
   while the CRC agrees. After ERR_INTEGRITY, data may differ from what was read by one wrongly
   flipped bit. */
static int32_t jffs_check_data(JFFS_sb_type *sb, const uint8_t *spare, uint8_t *data)
{
    if (JFFS_crc16(data, JFFS_SEC_SIZE) == JFFS_get16(spare + JFFS_SP_DATA_CRC))
        return ERR_NO_ERR;
    jffs_count(&sb->ecc_errs);
    uint16_t stored = JFFS_get16(spare + JFFS_SP_DATA_ECC);
    uint16_t computed = JFFS_ecc16(data, JFFS_SEC_SIZE);
    int32_t ok = -1;
    /* Equal codes must not reach JFFS_ecc16_correct, which would return 0 for them as if the data
       were repaired. */
    if (computed == stored)
        UTL_ASSERT_FALSE(); /* the CRC fails where the code sees no error */
    else
        ok = JFFS_ecc16_correct(&stored, computed, data, JFFS_SEC_SIZE);
    if (ok == 0 && JFFS_crc16(data, JFFS_SEC_SIZE) != JFFS_get16(spare + JFFS_SP_DATA_CRC)) {
        UTL_ASSERT_FALSE(); /* a "correction" that made the data wrong */
        ok = -1;
    }
    if (ok == 0)
        return ERR_NO_ERR;
    jffs_count(&sb->uncorrectable);
    UTL_DBG(UTL_DBG_ERR, "jffs unable to fix mnode decc error\n");
    UTL_ASSERT_FALSE();
    return ERR_INTEGRITY;
}

int32_t JFFS_check_sector(JFFS_sb_type *sb, uint8_t *spare, uint8_t *data)
{
    /* The spare comes first because the data check relies on the CRC and code stored in it, which
       this step may repair. */
    if (jffs_check_spare(sb, spare) != ERR_NO_ERR)
        return ERR_INTEGRITY;
    return data ? jffs_check_data(sb, spare, data) : ERR_NO_ERR;
}

static int32_t jffs_check_header(JFFS_sb_type *sb, uint8_t *node)
{
    /* The dirnode offset serves both kinds of node, since the type is not yet known; the two
       layouts must keep the same header. */
    if (jffs_check_code(sb, node, JFFS_HDR_ECC_LEN, JFFS_DN_HDR_ECC) == ERR_NO_ERR)
        return ERR_NO_ERR;
    UTL_DBG(UTL_DBG_ERR, "jffs unable to fix node hdr ecc error\n");
    return ERR_INTEGRITY;
}

/* The dirnode's CRC is taken with its two codes (bytes 12 to 15) zero. */
static uint16_t jffs_dirnode_crc(const uint8_t *node)
{
    /* Works on a copy so that the node keeps its stored codes for the comparisons that follow. */
    uint8_t copy[JFFS_DN_SIZE];
    memcpy(copy, node, sizeof copy);
    memset(copy + JFFS_DN_BODY_ECC, 0, 4);
    return JFFS_crc16(copy, sizeof copy);
}

static int32_t jffs_check_dirnode(JFFS_sb_type *sb, uint8_t *node)
{
    const uint32_t body = JFFS_DN_CRC;
    const uint32_t body_len = JFFS_DN_SIZE - JFFS_DN_CRC;
    uint16_t ecc = JFFS_get16(node + JFFS_DN_BODY_ECC);
    uint16_t computed = JFFS_ecc16(node + body, body_len);
    if (jffs_dirnode_crc(node) == JFFS_get16(node + JFFS_DN_CRC) && computed == ecc)
        return ERR_NO_ERR;
    jffs_count(&sb->ecc_errs);
    /* If only the CRC disagreed, the codes are equal and this returns 0 without a change; the CRC
       comparison below then rejects the node. */
    if (JFFS_ecc16_correct(&ecc, computed, node + body, body_len) == 0) {
        JFFS_put16(node + JFFS_DN_BODY_ECC, ecc);
        if (jffs_dirnode_crc(node) == JFFS_get16(node + JFFS_DN_CRC))
            return ERR_NO_ERR;
        UTL_ASSERT_FALSE();
    }
    jffs_count(&sb->uncorrectable);
    UTL_DBG(UTL_DBG_ERR, "jffs unable to fix dirnode ecc error\n");
    return ERR_INTEGRITY;
}

static int32_t jffs_check_inode_node(JFFS_sb_type *sb, uint8_t *node)
{
    uint16_t ecc = JFFS_get16(node + JFFS_IN_ECC);
    /* The code covers everything before itself, the stored CRC included, so a flipped CRC bit can
       be repaired as well. */
    uint16_t computed = JFFS_ecc16(node, JFFS_IN_ECC);
    if (JFFS_crc16(node, JFFS_IN_CRC) == JFFS_get16(node + JFFS_IN_CRC) && computed == ecc)
        return ERR_NO_ERR;
    jffs_count(&sb->ecc_errs);
    if (JFFS_ecc16_correct(&ecc, computed, node, JFFS_IN_ECC) == 0) {
        JFFS_put16(node + JFFS_IN_ECC, ecc);
        if (JFFS_crc16(node, JFFS_IN_CRC) == JFFS_get16(node + JFFS_IN_CRC))
            return ERR_NO_ERR;
        UTL_ASSERT_FALSE();
    }
    jffs_count(&sb->uncorrectable);
    UTL_DBG(UTL_DBG_ERR, "jffs unable to fix node ecc error\n");
    UTL_ASSERT_FALSE();
    return ERR_INTEGRITY;
}

int32_t JFFS_check_node(JFFS_sb_type *sb, uint8_t *node)
{
    /* The header is repaired before its type is trusted to choose the layout, and before the
       dirnode's CRC, which covers header bytes that the body code cannot repair. */
    if (jffs_check_header(sb, node) != ERR_NO_ERR)
        return ERR_INTEGRITY;
    switch (JFFS_get16(node + JFFS_DN_TYPE)) {
    case JFFS_TYPE_DIRNODE:
        return jffs_check_dirnode(sb, node);
    case JFFS_TYPE_INODE:
        return jffs_check_inode_node(sb, node);
    default:
        UTL_ASSERT_FALSE();
        return ERR_INTEGRITY;
    }
}

/* Test this before JFFS_check_sector, as JFFS_large_positions does: 14 bytes of 0xFF have code 0,
   which against a stored 0xFFFF is an even difference and would count as uncorrectable. */
int JFFS_spare_erased(const uint8_t *spare)
{
    return spare[JFFS_SP_MARKER] == 0xFFu && JFFS_get16(spare + JFFS_SP_INODE) == JFFS_NO_INO;
}

/* Looks at the raw fields, because marking a spare obsolete changes its type and inode without
   renewing its code. */
int JFFS_spare_obsolete(const uint8_t *spare)
{
    return !(JFFS_get16(spare + JFFS_SP_TYPE) & JFFS_TYPE_LIVE) && JFFS_get16(spare + JFFS_SP_INODE) == 0;
}

/* Without data, or with a length of 0, the matching data field stays 0. JFFS_check_sector compares
   the CRC over a whole sector, so data to be checked there needs crc_len equal to JFFS_SEC_SIZE. */
void JFFS_spare_make(uint8_t *spare, uint8_t version, uint16_t type, uint16_t ino, uint16_t index,
                     const uint8_t *data, uint32_t crc_len, uint32_t ecc_len)
{
    memset(spare, 0, JFFS_SPARE_SIZE);
    spare[JFFS_SP_MARKER] = JFFS_MARKER;
    spare[JFFS_SP_VERSION] = version;
    JFFS_put16(spare + JFFS_SP_TYPE, type);
    JFFS_put16(spare + JFFS_SP_INODE, ino);
    JFFS_put16(spare + JFFS_SP_INDEX, index);
    if (data) {
        JFFS_put16(spare + JFFS_SP_DATA_CRC, crc_len ? JFFS_crc16(data, crc_len) : 0);
        JFFS_put16(spare + JFFS_SP_DATA_ECC, ecc_len ? JFFS_ecc16(data, ecc_len) : 0);
    }
    /* Last, because it covers the fields set above. */
    JFFS_put16(spare + JFFS_SP_ECC, JFFS_ecc16(spare, JFFS_SP_ECC_LEN));
}

/* Programmed over a written spare, this clears bit 15 of the type and the
 * inode and leaves every other bit as it was. */
void JFFS_spare_obsolete_make(uint8_t *spare)
{
    memset(spare, 0xFF, JFFS_SPARE_SIZE);
    JFFS_put16(spare + JFFS_SP_TYPE, JFFS_TYPE_OBSOLETE);
    JFFS_put16(spare + JFFS_SP_INODE, 0);
}

void JFFS_spare_bad_make(uint8_t *spare)
{
    /* The inode stays 0xFFFF, so this image with its type of 0 is not taken for an obsolete spare,
       which needs inode 0. */
    memset(spare, 0xFF, JFFS_SPARE_SIZE);
    spare[JFFS_SP_MARKER] = JFFS_MARKER;
    JFFS_put16(spare + JFFS_SP_TYPE, 0);
}

void JFFS_dirnode_make(uint8_t *sec, uint8_t version, uint16_t ino, uint16_t parent, uint32_t time,
                       const char *name, uint32_t len, uint32_t seq)
{
    memset(sec, 0, JFFS_SEC_SIZE);
    sec[JFFS_DN_MARKER] = JFFS_MARKER;
    sec[JFFS_DN_VERSION] = version;
    JFFS_put16(sec + JFFS_DN_TYPE, JFFS_TYPE_DIRNODE);
    JFFS_put32(sec + JFFS_DN_SEC_SIZE, JFFS_SEC_SIZE);
    JFFS_put16(sec + JFFS_DN_INODE, ino);
    /* Fields set after this point must lie outside the header code's range, or the header check
       would fail. */
    JFFS_put16(sec + JFFS_DN_HDR_ECC, JFFS_ecc16(sec, JFFS_HDR_ECC_LEN));
    JFFS_put32(sec + JFFS_DN_SEQ, seq);
    JFFS_put16(sec + JFFS_DN_PARENT, parent);
    JFFS_put32(sec + JFFS_DN_TIME, time);
    /* A longer name is cut without an error, and one of full length has no terminating zero. */
    if (len > JFFS_NAME_MAX)
        len = JFFS_NAME_MAX;
    memcpy(sec + JFFS_DN_NAME, name, len);
    JFFS_put16(sec + JFFS_DN_CRC, JFFS_crc16(sec, JFFS_DN_SIZE)); /* codes still zero */
    /* Taken after the CRC is stored, since the range starts with it. */
    JFFS_put16(sec + JFFS_DN_BODY_ECC, JFFS_ecc16(sec + JFFS_DN_CRC, JFFS_DN_SIZE - JFFS_DN_CRC));
}

void JFFS_inode_node_make(uint8_t *sec, uint8_t version, const JFFS_inode_image_type *image)
{
    memset(sec, 0, JFFS_SEC_SIZE);
    sec[JFFS_IN_MARKER] = JFFS_MARKER;
    sec[JFFS_IN_VERSION] = version;
    JFFS_put16(sec + JFFS_IN_TYPE, JFFS_TYPE_INODE);
    JFFS_put32(sec + JFFS_IN_SEC_SIZE, JFFS_SEC_SIZE);
    JFFS_put16(sec + JFFS_IN_INODE, image->ino);
    JFFS_put16(sec + JFFS_IN_HDR_ECC, JFFS_ecc16(sec, JFFS_HDR_ECC_LEN));
    sec[JFFS_IN_OWNER] = image->owner;
    sec[JFFS_IN_GROUP] = image->group;
    JFFS_put32(sec + JFFS_IN_MODE, image->mode);
    JFFS_put32(sec + JFFS_IN_SIZE, image->size);
    JFFS_put32(sec + JFFS_IN_ATIME, image->atime);
    JFFS_put32(sec + JFFS_IN_MTIME, image->mtime);
    JFFS_put32(sec + JFFS_IN_CTIME, image->ctime);
    /* The CRC has to be in place before the code below, which covers it. */
    JFFS_put16(sec + JFFS_IN_CRC, JFFS_crc16(sec, JFFS_IN_CRC));
    JFFS_put16(sec + JFFS_IN_ECC, JFFS_ecc16(sec, JFFS_IN_ECC));
}

/* Checks nothing itself; JFFS_check_node, run beforehand on the same buffer, leaves any repaired
   bytes there for this to read. */
void JFFS_inode_node_parse(const uint8_t *sec, JFFS_inode_image_type *image)
{
    image->ino = JFFS_get16(sec + JFFS_IN_INODE);
    image->owner = sec[JFFS_IN_OWNER];
    image->group = sec[JFFS_IN_GROUP];
    image->mode = JFFS_get32(sec + JFFS_IN_MODE);
    image->size = JFFS_get32(sec + JFFS_IN_SIZE);
    image->atime = JFFS_get32(sec + JFFS_IN_ATIME);
    image->mtime = JFFS_get32(sec + JFFS_IN_MTIME);
    image->ctime = JFFS_get32(sec + JFFS_IN_CTIME);
}

uint32_t JFFS_dirnode_name_len(const uint8_t *sec)
{
    uint32_t n = 0;
    /* The limit is tested first, so a name that fills the field ends the scan without reading past
       it. */
    while (n < JFFS_NAME_MAX && sec[JFFS_DN_NAME + n])
        n++;
    return n;
}
