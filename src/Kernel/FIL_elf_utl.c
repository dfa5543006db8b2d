/* The records of a program file: its header, its program headers and its
 * dynamic segment. Each is read at an offset that the file's own fields
 * give, so each offset and size is held against the file first; a field
 * that points outside the file or the segment makes the file damaged. */
#include <string.h>

#include "FIL_elf.h"
#include "FIL_vfs.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

uint32_t fil_elf_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t fil_elf_le16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

/* Whether [offset, offset + len) lies inside the file and can be read at
 * a signed 32-bit offset. */
static int fil_elf_in_file(const FIL_elf_hdr_type *hdr, uint64_t offset, uint64_t len)
{
    return offset + len <= hdr->size && offset + len <= (uint64_t)INT32_MAX;
}

int32_t FIL_elf_read_hdr(int32_t fd, FIL_elf_hdr_type *hdr)
{
    uint8_t b[FIL_ELF_HDR_SIZE];
    int32_t got = FIL_vfs_read_ofst(fd, b, sizeof b, 0);
    if (got != (int32_t)sizeof b) {
        UTL_DBG(UTL_DBG_ERR, "elf error reading header\n");
        return ERR_GENERIC;
    }
    static const uint8_t magic[4] = {0x7F, 'E', 'L', 'F'};
    if (memcmp(b, magic, sizeof magic) != 0 || b[4] != 1 || b[5] != 1 || b[6] != 1) {
        UTL_DBG(UTL_DBG_ERR, "elf invalid header error\n");
        UTL_DBG(UTL_DBG_ERR, "elf header not valid\n");
        return ERR_INVAL;
    }
    int32_t size = FIL_vfs_size(fd);
    if (size < 0)
        return ERR_GENERIC;
    hdr->phoff = fil_elf_le32(b + 28);
    hdr->shoff = fil_elf_le32(b + 32);
    hdr->phnum = fil_elf_le16(b + 44);
    hdr->shnum = fil_elf_le16(b + 48);
    hdr->size = (uint32_t)size;
    return ERR_NO_ERR;
}

int32_t FIL_elf_read_phdr(int32_t fd, const FIL_elf_hdr_type *hdr, uint32_t i, FIL_elf_phdr_type *ph)
{
    uint64_t at = (uint64_t)hdr->phoff + (uint64_t)i * FIL_ELF_PHDR_SIZE;
    uint8_t b[FIL_ELF_PHDR_SIZE];
    int32_t got = 0;
    if (i < hdr->phnum && fil_elf_in_file(hdr, at, sizeof b))
        got = FIL_vfs_read_ofst(fd, b, sizeof b, (int32_t)at);
    if (got != (int32_t)sizeof b) {
        UTL_DBG(UTL_DBG_ERR, "elf error reading program hdrs = %i\n", (int)got);
        return got < 0 ? got : ERR_GENERIC;
    }
    ph->type = fil_elf_le32(b);
    ph->offset = fil_elf_le32(b + 4);
    ph->vaddr = fil_elf_le32(b + 8);
    ph->filesz = fil_elf_le32(b + 16);
    return ERR_NO_ERR;
}

/* The tables' offsets must lie inside the segment; a hash table must hold
 * its buckets there too. */
static int32_t fil_elf_note_table(FIL_elf_dyn_type *dyn, uint32_t tag, uint32_t value)
{
    if (value >= dyn->len)
        return ERR_INVAL;
    switch (tag) {
    case FIL_ELF_DT_HASH:
        if (dyn->len - value < 8u ||
            (uint64_t)fil_elf_le32(dyn->bytes + value) * 4u > (uint64_t)(dyn->len - value - 8u))
            return ERR_INVAL;
        dyn->hash = value;
        break;
    case FIL_ELF_DT_STRTAB:
        dyn->strtab = value;
        break;
    case FIL_ELF_DT_SYMTAB:
        dyn->symtab = value;
        break;
    default:
        break;
    }
    return ERR_NO_ERR;
}

int32_t FIL_elf_read_dyn(int32_t fd, FIL_elf_dyn_type *dyn)
{
    FIL_elf_hdr_type hdr;
    if (FIL_elf_read_hdr(fd, &hdr) != ERR_NO_ERR)
        return ERR_NOENT;
    FIL_elf_phdr_type ph;
    uint32_t i = 0;
    for (; i < hdr.phnum; i++) {
        int32_t status = FIL_elf_read_phdr(fd, &hdr, i, &ph);
        if (status != ERR_NO_ERR)
            return status;
        if (ph.type == FIL_ELF_PT_DYNAMIC)
            break;
    }
    if (i == hdr.phnum)
        return ERR_NOENT;
    if (ph.filesz >= FIL_ELF_DYN_MAX) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (!fil_elf_in_file(&hdr, ph.offset, ph.filesz)) {
        UTL_DBG(UTL_DBG_ERR, "elf dynamic segment outside the file\n");
        return ERR_INVAL;
    }
    memset(dyn, 0, sizeof *dyn);
    dyn->len = ph.filesz;
    dyn->hash = dyn->strtab = dyn->symtab = FIL_ELF_NO_TABLE;
    if (ph.filesz) {
        int32_t got = FIL_vfs_read_ofst(fd, dyn->bytes, ph.filesz, (int32_t)ph.offset);
        if (got != (int32_t)ph.filesz)
            return got < 0 ? got : ERR_GENERIC;
    }
    /* Entries of 8 bytes up to the end entry, or to the segment's end. */
    for (uint32_t at = 0; at + 8u <= dyn->len; at += 8u) {
        uint32_t tag = fil_elf_le32(dyn->bytes + at);
        if (tag == FIL_ELF_DT_NULL)
            break;
        if (++dyn->entries > FIL_ELF_DYN_ENTRIES) {
            UTL_ASSERT_FALSE();
            return ERR_INVAL;
        }
        if (tag == FIL_ELF_DT_HASH || tag == FIL_ELF_DT_STRTAB || tag == FIL_ELF_DT_SYMTAB) {
            if (fil_elf_note_table(dyn, tag, fil_elf_le32(dyn->bytes + at + 4u)) != ERR_NO_ERR) {
                UTL_DBG(UTL_DBG_ERR, "elf dynamic table %i outside the segment\n", (int)tag);
                return ERR_INVAL;
            }
        }
    }
    return ERR_NO_ERR;
}

const char *FIL_elf_dyn_str(const FIL_elf_dyn_type *dyn, uint32_t offset)
{
    if (dyn->strtab == FIL_ELF_NO_TABLE || offset >= dyn->len - dyn->strtab)
        return NULL;
    const char *s = (const char *)dyn->bytes + dyn->strtab + offset;
    return memchr(s, 0, dyn->len - dyn->strtab - offset) ? s : NULL;
}

uint32_t FIL_elf_hash(const char *name)
{
    uint32_t h = 0;
    for (const uint8_t *p = (const uint8_t *)name; *p; p++) {
        h = (h << 4) + *p;
        uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
