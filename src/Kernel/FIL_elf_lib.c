/* ELF programs and libraries: their needed libraries, their symbols and
 * their sections mapped into the current process.
 *
 * This host does not execute the simulated system's code: a library's
 * sections are mapped so that its symbols can be found, and its entry
 * "SYS_dll_main" is looked up and reported, never called. */
#include <string.h>

#include "FIL_elf.h"
#include "FIL_vfs.h"
#include "MEM_api.h"
#include "MEM_prv.h"
#include "SYS_err.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Sections go into the process's part of the address space: above the
 * first megabyte, below the kernel's mappings. */
#define FIL_ELF_USER_LO 0x100000u
#define FIL_ELF_USER_HI 0x30000000u

#define FIL_ELF_TEXT_PROT 5u     /* read and execute */
#define FIL_ELF_TEXT_FLAGS 0x1Bu /* at the address, shared, locked, writers denied */
#define FIL_ELF_DATA_PROT 6u     /* read and write */
#define FIL_ELF_DATA_FLAGS 0xDu  /* at the address, private, locked */

int32_t FIL_elf_load_needed(int32_t fd)
{
    FIL_elf_dyn_type dyn;
    int32_t status = FIL_elf_read_dyn(fd, &dyn);
    if (status != ERR_NO_ERR)
        return status;
    /* A file without its tables is damaged, not a reason to stop the
     * system: it is logged and refused. */
    if (dyn.strtab == FIL_ELF_NO_TABLE) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "elf no string table");
        return ERR_INVAL;
    }
    /* Each needed library counts: the result is 0 only when all of them
     * loaded. */
    int32_t result = ERR_NO_ERR;
    for (uint32_t at = 0, n = 0; n < dyn.entries; at += 8u, n++) {
        if (fil_elf_le32(dyn.bytes + at) != FIL_ELF_DT_NEEDED)
            continue;
        const char *name = FIL_elf_dyn_str(&dyn, fil_elf_le32(dyn.bytes + at + 4u));
        int32_t handle = name ? FIL_dll_load(name, 0) : ERR_INVAL;
        if (!name)
            UTL_DBG(UTL_DBG_ERR, "elf needed library name outside the segment\n");
        if (handle == 0 || SYS_IS_ERR32(handle))
            result = -1;
    }
    return result;
}

int32_t FIL_elf_find_symbol(int32_t fd, const char *name)
{
    uint32_t hash = FIL_elf_hash(name);
    FIL_elf_dyn_type dyn;
    int32_t status = FIL_elf_read_dyn(fd, &dyn);
    if (status != ERR_NO_ERR)
        return status;
    if (dyn.strtab == FIL_ELF_NO_TABLE)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "elf no string table");
    if (dyn.symtab == FIL_ELF_NO_TABLE)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "elf no symbol table");
    if (dyn.hash == FIL_ELF_NO_TABLE)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "elf no hash table");
    if (dyn.strtab == FIL_ELF_NO_TABLE || dyn.symtab == FIL_ELF_NO_TABLE || dyn.hash == FIL_ELF_NO_TABLE)
        return ERR_INVAL;
    uint32_t buckets = fil_elf_le32(dyn.bytes + dyn.hash);
    const uint8_t *bucket = dyn.bytes + dyn.hash + 8u;
    if (buckets == 0)
        return 0;
    /* The buckets are probed one after the other up to the table's end;
     * the chain array is not used. */
    for (uint32_t b = hash % buckets; b < buckets; b++) {
        uint32_t index = fil_elf_le32(bucket + 4u * b);
        if (index == 0)
            return 0;
        uint64_t at = (uint64_t)dyn.symtab + (uint64_t)index * 16u;
        if (at + 16u > dyn.len) {
            UTL_DBG(UTL_DBG_ERR, "elf symbol %u outside the segment\n", (unsigned)index);
            return ERR_INVAL;
        }
        const char *sym = FIL_elf_dyn_str(&dyn, fil_elf_le32(dyn.bytes + at));
        if (sym && strcmp(sym, name) == 0)
            return (int32_t)fil_elf_le32(dyn.bytes + at + 4u);
    }
    return 0;
}

typedef struct fil_elf_shdr_type {
    uint32_t type;
    uint32_t flags;
    uint32_t addr;
    uint32_t offset;
    uint32_t size;
} fil_elf_shdr_type;

/* A section's memory must lie page-aligned in the process's range, and
 * what it takes from the file inside the file. */
static int fil_elf_section_ok(const FIL_elf_hdr_type *hdr, const fil_elf_shdr_type *sh, int from_file)
{
    if ((sh->addr & MEM_PAGE_MASK) != 0 || sh->addr < FIL_ELF_USER_LO || sh->addr >= FIL_ELF_USER_HI ||
        sh->size > FIL_ELF_USER_HI - sh->addr)
        return 0;
    return !from_file || (uint64_t)sh->offset + sh->size <= hdr->size;
}

/* Whether nothing is mapped where the section goes. */
static int fil_elf_range_free(uint32_t addr, uint32_t size)
{
    MEM_vma_type *vma = MEM_find_vma(MEM_space_cur(), addr);
    return !vma || vma->start >= addr + ((size + MEM_PAGE_MASK) & ~MEM_PAGE_MASK);
}

/* Whether the mapping just made (kernel address k for file pages) is the
 * one at addr: a mapping whose address was taken lands elsewhere. */
static int fil_elf_mapped_at(uint32_t addr, uintptr_t k)
{
    MEM_vma_type *vma = MEM_find_vma(MEM_space_cur(), addr);
    return vma && vma->start == addr && (!k || (uintptr_t)vma->kstart == k);
}

static int32_t fil_elf_map_text(int32_t fd, const fil_elf_shdr_type *sh, uintptr_t *made)
{
    if (sh->offset & MEM_PAGE_MASK)
        return ERR_INVAL;
    uintptr_t k = FIL_vfs_mmap(fd, sh->addr, sh->size, sh->offset, FIL_ELF_TEXT_PROT, FIL_ELF_TEXT_FLAGS);
    if (SYS_IS_ERR_PTR(k))
        return (int32_t)(intptr_t)k;
    if (!fil_elf_mapped_at(sh->addr, k)) {
        mem_unmap(k, sh->size);
        return ERR_NOMEM;
    }
    *made = k;
    return ERR_NO_ERR;
}

/* Anonymous memory, cleared, with the section's bytes from the file when
 * it holds program data. */
static int32_t fil_elf_map_data(int32_t fd, const fil_elf_shdr_type *sh, uintptr_t *made)
{
    /* The size comes from the file: it may take at most half of the
     * memory that is free. */
    uint32_t pages = (sh->size + MEM_PAGE_MASK) >> MEM_PAGE_SHIFT;
    if (pages > (MEM_frame_count - MEM_frames_used()) / 2u) {
        UTL_DBG(UTL_DBG_ERR, "elf section of %u bytes: not that much memory free\n", (unsigned)sh->size);
        return ERR_NOMEM;
    }
    uintptr_t v = MEM_filemap_mmap(NULL, sh->addr, sh->size, 0, FIL_ELF_DATA_PROT, FIL_ELF_DATA_FLAGS);
    if (SYS_IS_ERR_PTR(v))
        return (int32_t)(intptr_t)v;
    if (v != sh->addr || !fil_elf_mapped_at(sh->addr, 0)) {
        mem_unmap(v, sh->size);
        return ERR_NOMEM;
    }
    *made = v;
    for (uint32_t done = 0; done < sh->size;) {
        uint32_t n = MEM_PAGE_SIZE - ((sh->addr + done) & MEM_PAGE_MASK);
        if (n > sh->size - done)
            n = sh->size - done;
        uint8_t *host = MEM_virt_to_host(sh->addr + done);
        if (!host)
            return ERR_FAULT;
        memset(host, 0, n);
        if (sh->type == FIL_ELF_SHT_PROGBITS) {
            int32_t got = FIL_vfs_read_ofst(fd, host, n, (int32_t)(sh->offset + done));
            if (got != (int32_t)n) {
                UTL_DBG(UTL_DBG_ERR, "elf error reading RW section data = %i\n", (int)got);
                return got < 0 ? got : ERR_IO;
            }
        }
        done += n;
    }
    return ERR_NO_ERR;
}

int32_t FIL_elf_load_sections(int32_t fd)
{
    UTL_DBG(UTL_DBG_TRACE, "Loading proc\n");
    FIL_elf_hdr_type hdr;
    FIL_elf_phdr_type ph0;
    int32_t status = FIL_elf_read_hdr(fd, &hdr);
    if (status == ERR_NO_ERR)
        status = FIL_elf_read_phdr(fd, &hdr, 0, &ph0);
    if (status != ERR_NO_ERR)
        return status;
    if (hdr.shnum > FIL_ELF_MAX_SECTIONS) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint8_t table[FIL_ELF_MAX_SECTIONS * FIL_ELF_SHDR_SIZE];
    uint32_t len = hdr.shnum * FIL_ELF_SHDR_SIZE;
    int32_t got = 0;
    if ((uint64_t)hdr.shoff + len <= hdr.size && (uint64_t)hdr.shoff + len <= (uint64_t)INT32_MAX)
        got = len ? FIL_vfs_read_ofst(fd, table, len, (int32_t)hdr.shoff) : 0;
    if (got != (int32_t)len) {
        UTL_DBG(UTL_DBG_ERR, "elf error reading section hdrs = %i\n", (int)got);
        return ERR_GENERIC;
    }
    /* What a load that fails half way had mapped is given back. */
    uintptr_t made[FIL_ELF_MAX_SECTIONS];
    uint32_t made_len[FIL_ELF_MAX_SECTIONS];
    uint32_t mapped = 0;
    status = ERR_NO_ERR;
    for (uint32_t i = 0; i < hdr.shnum && status == ERR_NO_ERR; i++) {
        const uint8_t *p = table + i * FIL_ELF_SHDR_SIZE;
        fil_elf_shdr_type sh = {fil_elf_le32(p + 4), fil_elf_le32(p + 8), fil_elf_le32(p + 12),
                                fil_elf_le32(p + 16), fil_elf_le32(p + 20)};
        if (!(sh.flags & FIL_ELF_SHF_ALLOC) || sh.size == 0)
            continue;
        int exec = (sh.flags & FIL_ELF_SHF_EXEC) != 0;
        int write = (sh.flags & FIL_ELF_SHF_WRITE) != 0;
        if (!exec && !write) {
            UTL_ASSERT_FALSE(); /* read-only data has no mapping here */
            continue;
        }
        if (!fil_elf_section_ok(&hdr, &sh, exec || sh.type == FIL_ELF_SHT_PROGBITS)) {
            UTL_DBG(UTL_DBG_ERR, "elf section %i outside the process or the file\n", (int)i);
            status = ERR_INVAL;
        } else if (!fil_elf_range_free(sh.addr, sh.size)) {
            UTL_DBG(UTL_DBG_ERR, "elf section %i at 0x%X: the address is taken\n", (int)i, (unsigned)sh.addr);
            status = ERR_EXIST;
        } else {
            made[mapped] = 0;
            status = exec ? fil_elf_map_text(fd, &sh, &made[mapped]) : fil_elf_map_data(fd, &sh, &made[mapped]);
            if (made[mapped])
                made_len[mapped++] = sh.size;
            if (status != ERR_NO_ERR)
                UTL_DBG(UTL_DBG_ERR, "elf error mapping section data = %i\n", (int)status);
        }
    }
    if (status != ERR_NO_ERR) {
        while (mapped-- > 0)
            mem_unmap(made[mapped], made_len[mapped]);
        return status;
    }
    return (int32_t)ph0.vaddr;
}

int32_t FIL_elf_load_proc(int32_t fd)
{
    int32_t status = FIL_elf_load_sections(fd);
    if (SYS_IS_ERR32(status))
        return status;
    if (TSK_cur_proc < TSK_MAX_PROCS)
        TSK_procs[TSK_cur_proc].image = (void *)(uintptr_t)(uint32_t)fd;
    return status;
}

int32_t FIL_elf_load_lib(int32_t fd)
{
    int32_t status = FIL_elf_load_sections(fd);
    if (SYS_IS_ERR32(status))
        return status;
    int32_t entry = FIL_elf_find_symbol(fd, "SYS_dll_main");
    if (entry == 0 || SYS_IS_ERR32(entry))
        UTL_DBG(UTL_DBG_ERR, "elf library without SYS_dll_main\n");
    else
        UTL_DBG(UTL_DBG_ERR, "elf library SYS_dll_main at 0x%X is not run: this host cannot run its code\n",
                (unsigned)entry);
    return ERR_NO_ERR;
}
