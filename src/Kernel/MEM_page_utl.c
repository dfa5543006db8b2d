/* Page entries, removing pages from a range, and making the pages of a
 * mapping present. */
#include "CPU_int.h"
#include "MEM_prv.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Builds and edits second-level page entries and drives the two walks that use them, one clearing
   a range and one faulting it in. A populate request arranges the file's cached pages on
   consecutive frames, then faults in each page that is not present. Clearing runs the other way:
   the entry leads back to its page, whose reference is put before the entry becomes zero. Both
   walks read entries under the page-table semaphore, but a fault is served with it given back. */
#define MEM_PTE_GROUP 16u

static uint32_t *mem_pte_group(uint32_t *pte)
{
    /* Sixteen entries of four bytes fill 64 bytes, so a pte at offset 0x54 in its table belongs to
       the group at 0x40, as entry 5. */
    return (uint32_t *)(void *)((uintptr_t)pte & ~(uintptr_t)0x3F);
}

/* Sixteen small pages of consecutive frames from a 64 KB boundary become
 * one large page; a large group is split before one of its entries is
 * cleared. */
void MEM_set_pte(uint32_t *pte, uint32_t value)
{
    uint32_t *group = mem_pte_group(pte);
    if ((group[0] & 3) == MEM_L2_LARGE) {
        /* The mask also removes the 0x1000 that large entries carry; left in, it would shift all
           sixteen frames by one page. */
        uint32_t small = (group[0] & ~0xF003u) | MEM_L2_SMALL;
        for (uint32_t i = 0; i < MEM_PTE_GROUP; i++)
            group[i] = small + i * MEM_PAGE_SIZE;
        if (value != 0)
            UTL_ASSERT_FALSE();
        *pte = value;
        return;
    }
    if ((value & 3) == MEM_L2_LARGE) {
        if (pte != group)
            UTL_ASSERT_FALSE();
        /* The walk may reach the large page through any of its sixteen entries, so each holds the
           same value. */
        for (uint32_t i = 0; i < MEM_PTE_GROUP; i++)
            group[i] = value;
        return;
    }
    *pte = value;
    uint32_t first = group[0];
    if ((first & 3) != MEM_L2_SMALL || (first & 0xF000u))
        return;
    /* Equality covers the access and cache bits as well as the frame, so one differing or empty
       entry keeps the group small. */
    for (uint32_t i = 1; i < MEM_PTE_GROUP; i++) {
        if (group[i] != first + i * MEM_PAGE_SIZE)
            return;
    }
    uint32_t large = (first & 0xFFFF0000u) | (first & 0xFFCu) | 0x1000u | MEM_L2_LARGE;
    for (uint32_t i = 0; i < MEM_PTE_GROUP; i++)
        group[i] = large;
}

uint32_t MEM_mk_pte(const MEM_page_type *page, uint32_t vm_flags, int large)
{
    uint32_t phys = MEM_page_phys(page);
    /* The low 16 bits of a large entry hold flags, so the frame must start on a 64 KB boundary. */
    if (large && (phys & 0xFFFFu))
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    uint32_t e = phys | (large ? (MEM_L2_LARGE | 0x1000u) : MEM_L2_SMALL);
    if (vm_flags & MEM_VM_WRITE)
        e |= 0xFF0u;
    else if (vm_flags & MEM_VM_READ)
        e |= 0xAA0u;
    else
        UTL_ASSERT_FALSE();
    if (!(vm_flags & MEM_VM_NOT_BUFFERABLE))
        e |= 0x4u;
    if (!(vm_flags & MEM_VM_NOT_CACHEABLE))
        e |= 0x8u;
    return e;
}

MEM_page_type *MEM_pte_page(uint32_t entry, uint32_t idx)
{
    /* A large entry gives only the 64 KB base: index 0x25 is page 5 of its group, hence base +
       0x5000. */
    uint32_t phys = (entry & 3) == MEM_L2_LARGE ? (entry & 0xFFFF0000u) + (idx % MEM_PTE_GROUP) * MEM_PAGE_SIZE
                                                : entry & 0xFFFFF000u;
    uint8_t *host = MEM_phys_to_host(phys);
    return host ? MEM_virt_to_page(host) : NULL;
}

void MEM_zap_range(MEM_vma_type *vma, uint32_t start, uint32_t length)
{
    uint32_t end = start + length;
    /* Rejects a zero length and a sum that wraps, including a range that ends exactly at 4 GB. */
    if (end <= start) {
        UTL_ASSERT_FALSE();
        return;
    }
    MEM_proc_space_type *space = vma->space;
    uint32_t removed = 0;
    int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    for (uint32_t addr = start & ~MEM_PAGE_MASK; addr < end && addr >= (start & ~MEM_PAGE_MASK);
         addr += MEM_PAGE_SIZE) {
        uint32_t *pte = MEM_pte_lookup(space->pgd, addr);
        if (!pte) {
            /* No table for this megabyte: on to the next one. */
            uint32_t next = (addr | 0xFFFFFu) + 1 - MEM_PAGE_SIZE;
            /* From 0x00123000 this gives 0x001FF000, and the loop's own step then lands on
               0x00200000. */
            addr = next > addr ? next : addr;
            continue;
        }
        if (!*pte)
            continue;
        if ((*pte & 3) == 0) {
            UTL_ASSERT_FALSE();
            continue;
        }
        MEM_page_type *page = MEM_pte_page(*pte, (addr >> 12) & 0xFF);
        if (!page) {
            UTL_ASSERT_FALSE();
        } else if (page->flags & MEM_PG_RESERVED) {
            UTL_ASSERT_FALSE();
        } else {
            MEM_page_put(page);
        }
        /* In a large group this first splits it, so the other fifteen pages stay mapped. */
        MEM_set_pte(pte, 0);
        removed++;
    }
    space->rss = space->rss > removed ? space->rss - removed : 0;
    MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
}

static int mem_pte_present(const MEM_proc_space_type *space, uint32_t addr)
{
    const uint32_t *pte = MEM_pte_lookup(space->pgd, addr);
    return pte && (*pte & 3);
}

/* Faults in what is missing of count pages from addr; the number of pages
 * made present, or the error of a fault that could not be served. */
int32_t MEM_make_pages_present(MEM_proc_space_type *space, uint32_t addr, uint32_t count, int write, int force)
{
    uint32_t done = 0;
    uint32_t need = write ? (MEM_VM_WRITE | MEM_VM_MAYWRITE) : (MEM_VM_READ | MEM_VM_MAYREAD);
    /* Without force the right itself must be set; with force the matching MAY flag alone decides.
       A plain write thus needs MEM_VM_WRITE, a forced one MEM_VM_MAYWRITE. */
    need &= force ? (MEM_VM_MAYREAD | MEM_VM_MAYWRITE) : (MEM_VM_READ | MEM_VM_WRITE);
    while (done < count) {
        MEM_vma_type *vma = MEM_find_vma(space, addr);
        /* A hole or a missing right ends the walk without an error; the caller sees it as a count
           below the one requested. */
        if (!vma || vma->start > addr || !(vma->flags & need))
            break;
        int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
        while (done < count && addr < vma->end) {
            if (!mem_pte_present(space, addr)) {
                MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
                int32_t r = MEM_handle_mm_fault(space, vma, addr, write);
                MEM_count_fault(space, r);
                if (r != 1 && r != 2) {
                    if (r != ERR_FAULT)
                        UTL_ASSERT_FALSE();
                    /* A result of 0 or above becomes ERR_FAULT, so that it cannot be read as a
                       page count. Pages already faulted in stay present. */
                    return r < 0 ? r : ERR_FAULT;
                }
                taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
            }
            addr += MEM_PAGE_SIZE;
            done++;
        }
        MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
    }
    return (int32_t)done;
}

/* The file pages of a mapping are arranged on consecutive frames first,
 * so that the mapping can hand out one kernel address for all of them;
 * then every page is faulted in. */
int32_t MEM_populate_range(uint32_t start, uint32_t end)
{
    MEM_proc_space_type *space = MEM_space_cur();
    MEM_vma_type *vma = MEM_find_vma(space, start);
    if (!vma || vma->start > start) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (end > vma->end) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t pages = (end - start) >> MEM_PAGE_SHIFT;
    FIL_inode_type *inode = vma->file ? MEM_file_inode(vma->file) : NULL;
    MEM_addr_space_type *rec = inode ? inode->mapping : NULL;
    uint32_t first = vma->pgoff + ((start - vma->start) >> MEM_PAGE_SHIFT);
    uint32_t in_file = 0; /* pages of the range that lie inside the file */
    if (rec) {
        /* The 64-bit sum keeps the rounding up from overflowing for sizes near 4 GB; a size of
           0x2001 gives 3 pages. */
        uint32_t file_pages = (uint32_t)(((uint64_t)inode->size + MEM_PAGE_MASK) >> MEM_PAGE_SHIFT);
        in_file = first >= file_pages ? 0 : file_pages - first;
        in_file = in_file < pages ? in_file : pages;
    }
    if (in_file > 1) {
        uint32_t s = CPU_dsbl_int();
        for (uint32_t i = 0; i < in_file; i++) {
            MEM_page_type *page = MEM_page_cache_find(rec, first + i);
            if (page) {
                MEM_page_put(page);
                continue;
            }
            /* The first page not cached starts one run for all the rest. With 8 pages and only the
               first cached, the other 7 get consecutive frames, which leaves at most one break for
               the next call to close by moving that first page. The grab returns null if a later
               page is already cached. */
            if (!MEM_page_cache_grab(rec, first + i, in_file - i))
                UTL_ASSERT_FALSE();
            break;
        }
        MEM_page_cache_make_contiguous(rec, first, in_file);
        CPU_rstr_int(s);
    }
    /* A writable mapping is faulted in for writing from the start. */
    int32_t made = MEM_make_pages_present(space, start, pages, (vma->flags & MEM_VM_WRITE) != 0, 0);
    if (made != (int32_t)pages) {
        if (made >= 0)
            UTL_ASSERT_FALSE();
        return made < 0 ? made : ERR_FAULT;
    }
    if (rec) {
        for (uint32_t i = 0; i < pages; i++) {
            MEM_page_type *page = MEM_page_cache_find(rec, first + i);
            if (!page)
                UTL_ASSERT_FALSE();
            else
                MEM_page_put(page);
        }
    }
    return ERR_NO_ERR;
}
