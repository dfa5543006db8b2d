/* The RAM block, the memory manager's start-up, address spaces, fixed
 * regions and second-level translation tables. */
#include <errno.h>
#include <string.h>
#include <sys/mman.h>

#include "MEM_prv.h"
#include "SYS_err.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"
#include "UTL_prefault.h"

uint8_t *MEM_ram_base;
uint32_t MEM_ram_size;
static size_t mem_ram_mapped;    /* size of the host block actually held */
static int mem_tables_used;      /* the tables hold more than the zeros they start with */

MEM_proc_space_type MEM_spaces[MEM_MAX_SPACES];
uint32_t (*MEM_l1_tables)[MEM_L1_ENTRIES];
static uint32_t mem_l1_fallback[MEM_MAX_SPACES][MEM_L1_ENTRIES];
uint32_t MEM_cur_table = MEM_NO_SPACE;
static uint32_t mem_l2_tables;

/* Access permission (0 none, 2 read-only, 3 read/write) of three rights
 * bits (4 read, 2 write, 1 execute). */
const uint8_t MEM_rights_ap[8] = {0, 2, 3, 3, 2, 2, 3, 3};

int MEM_smphr_take(uint32_t id, int32_t timeout, const char *file, uint32_t line)
{
    if (!TSK_sch_running)
        return 0;
    if (TSK_usr_reserve_smphr(id, timeout) == TSK_STS_OK)
        return 1;
    UTL_assert_false(file, line);
    return 0;
}

void MEM_smphr_give(uint32_t id, int taken, const char *file, uint32_t line)
{
    if (taken && TSK_usr_release_smphr(id) != TSK_STS_OK)
        UTL_assert_false(file, line);
}

int MEM_pc_lock(int32_t timeout, const char *file, uint32_t line)
{
    if (!TSK_sch_running)
        return 0;
    if (TSK_usr_smphr_held(MEM_PAGE_CACHE_SMPHR, TSK_CUR_TASK) == 1)
        return 0;
    return MEM_smphr_take(MEM_PAGE_CACHE_SMPHR, timeout, file, line);
}

/* Start-up, in this order: the size, the mapping pool, the RAM block and
 * the tables, the frame table inside the RAM block, the page cache. */
void MEM_init(uint32_t frame_table_phys, uint32_t mem_size)
{
    MEM_ram_size = mem_size;
    MEM_vma_init_pool();
    MEM_map_init();
    uint32_t offset = frame_table_phys - MEM_PHYS_BASE; /* modulo 2^32 */
    if (!MEM_ram_base || offset >= MEM_ram_size) {
        UTL_ASSERT_FALSE();
        return;
    }
    MEM_frame_table_init(MEM_ram_base + offset);
    MEM_page_cache_init();
}

/* Host memory committed on first touch, in huge pages where the host
 * has them: the kernel touches its frame table, every frame it hands out
 * and a few entries of each space's table all over, and a fault per
 * 4096-byte page would cost more than the card build's own work. */
#define MEM_HUGE_PAGE ((size_t)2 << 20)

/* A huge page needs a whole one of the mapping: sizes are rounded up. */
static size_t mem_huge_size(size_t size)
{
    return (size + MEM_HUGE_PAGE - 1) & ~(MEM_HUGE_PAGE - 1);
}

static void *mem_huge_map(size_t size)
{
    const size_t huge = MEM_HUGE_PAGE;
    size = mem_huge_size(size);
    size_t span = size + huge;
    uint8_t *p = mmap(NULL, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return p;
    uint8_t *base = (uint8_t *)(((uintptr_t)p + huge - 1) & ~(uintptr_t)(huge - 1));
    if (base > p)
        munmap(p, (size_t)(base - p));
    if (p + span > base + size)
        munmap(base + size, (size_t)(p + span - (base + size)));
    madvise(base, size, MADV_HUGEPAGE); /* a hint: small pages serve as well */
    return base;
}

/* The first-level tables, zero when they are first set up; kept for the
 * life of the process. */
static void mem_l1_setup(void)
{
    if (MEM_l1_tables)
        return;
    void *p = mem_huge_map(sizeof mem_l1_fallback);
    /* Written before anything reads it: a first read would map the host's
     * shared zero page, and each table written after it would then fault
     * in small pages of its own, one by one. */
    if (p != MAP_FAILED)
        *(volatile uint32_t *)p = 0;
    MEM_l1_tables = p == MAP_FAILED ? mem_l1_fallback : p;
}

/* A second start-up in the same host process (the tests) reuses the RAM
 * block. */
void MEM_map_init(void)
{
    if (MEM_ram_base && mem_ram_mapped != mem_huge_size(MEM_ram_size))
        MEM_ram_release();
    if (!MEM_ram_base) {
        void *p = mem_huge_map(MEM_ram_size);
        if (p == MAP_FAILED) {
            UTL_DBG(UTL_DBG_ERR, " error=%u win32 vitualalloc", (unsigned)errno);
        } else {
            MEM_ram_base = p;
            mem_ram_mapped = mem_huge_size(MEM_ram_size);
        }
    }
    UTL_prefault(MEM_spaces, sizeof MEM_spaces);
    memset(MEM_spaces, 0, sizeof MEM_spaces);
    /* Zero at the first start-up of the process: clearing them then would
     * only fault their pages in. */
    mem_l1_setup();
    if (mem_tables_used)
        memset(MEM_l1_tables, 0, sizeof mem_l1_fallback);
    mem_tables_used = 1;
    for (uint32_t i = 0; i < MEM_MAX_SPACES; i++)
        MEM_spaces[i].pgd = MEM_l1_tables[i];
    mem_l2_tables = 0;
    MEM_cur_table = MEM_NO_SPACE;
}

void MEM_ram_release(void)
{
    if (MEM_ram_base)
        munmap(MEM_ram_base, mem_ram_mapped);
    MEM_ram_base = NULL;
    mem_ram_mapped = 0;
}

/* Kernel tasks keep the table of the process that ran before them; only
 * a switch to another process (or the first switch) changes it. */
void MEM_switch_addr_space(uint32_t index)
{
    if (index >= MEM_MAX_SPACES) {
        UTL_ASSERT_FALSE();
        return;
    }
    if ((index != MEM_cur_table && index != 0) || MEM_cur_table == MEM_NO_SPACE)
        MEM_cur_table = index; /* no hardware walks the table: nothing more to load */
}

MEM_proc_space_type *MEM_space_cur(void)
{
    return &MEM_spaces[TSK_cur_proc < MEM_MAX_SPACES ? TSK_cur_proc : 0];
}

uint32_t MEM_pte_tables_used(void)
{
    return mem_l2_tables;
}

static uint32_t *mem_l2_of(uint32_t l1_entry)
{
    return (uint32_t *)(void *)MEM_phys_to_host(l1_entry & 0xFFFFFC00u);
}

uint32_t MEM_walk(const uint32_t *pgd, uint32_t addr)
{
    uint32_t l1 = pgd[addr >> 20];
    if ((l1 & 3) == MEM_L1_SECTION)
        return (l1 & 0xFFF00000u) + (addr & 0xFFFFFu);
    if ((l1 & 3) != MEM_L1_COARSE)
        return 0;
    const uint32_t *l2 = mem_l2_of(l1);
    if (!l2)
        return 0;
    uint32_t e = l2[(addr >> 12) & 0xFF];
    if ((e & 3) == MEM_L2_SMALL)
        return (e & 0xFFFFF000u) + (addr & 0xFFFu);
    if ((e & 3) == MEM_L2_LARGE)
        return (e & 0xFFFF0000u) + (addr & 0xFFFFu);
    return 0;
}

uint32_t *MEM_pte_table_alloc(void)
{
    if (mem_l2_tables >= MEM_MAX_L2_TABLES) {
        UTL_DBG(UTL_DBG_ERR, "out of secondary page tables");
        UTL_ASSERT_FALSE();
        return NULL;
    }
    MEM_page_type *page = MEM_page_alloc();
    if (!page || SYS_IS_ERR_PTR(page)) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    if (MEM_page_phys(page) & MEM_PAGE_MASK) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    mem_l2_tables++;
    memset(page->kaddr, 0, MEM_PAGE_SIZE);
    return (uint32_t *)(void *)page->kaddr;
}

uint32_t *MEM_pte_lookup(const uint32_t *pgd, uint32_t addr)
{
    uint32_t l1 = pgd[addr >> 20];
    if ((l1 & 3) != MEM_L1_COARSE)
        return NULL;
    uint32_t *l2 = mem_l2_of(l1);
    return l2 ? &l2[(addr >> 12) & 0xFF] : NULL;
}

/* Tables made on demand for a process carry domain 0 and bit 9. */
uint32_t *MEM_pte_table_get(MEM_proc_space_type *space, uint32_t addr)
{
    uint32_t *l1 = &space->pgd[addr >> 20];
    if ((*l1 & 3) == MEM_L1_EMPTY) {
        uint32_t *t = MEM_pte_table_alloc();
        if (!t)
            return NULL;
        *l1 = MEM_host_to_phys(t) | 0x201u;
    } else if ((*l1 & 3) != MEM_L1_COARSE) {
        UTL_ASSERT_FALSE(); /* a section has no second-level table */
        return NULL;
    }
    return MEM_pte_lookup(space->pgd, addr);
}

void MEM_pte_table_free(uint32_t l1_entry)
{
    uint32_t *t = mem_l2_of(l1_entry);
    MEM_page_type *page = t ? MEM_virt_to_page(t) : NULL;
    if (!page || SYS_IS_ERR_PTR(page)) {
        UTL_ASSERT_FALSE();
        return;
    }
    MEM_page_free(page);
    if (mem_l2_tables)
        mem_l2_tables--;
}

void MEM_free_pgd_range(MEM_proc_space_type *space, uint32_t first, uint32_t count)
{
    for (uint32_t i = first; i < first + count && i < MEM_L1_ENTRIES; i++) {
        uint32_t e = space->pgd[i];
        if (!e)
            continue;
        space->pgd[i] = 0;
        if ((e & 3) == MEM_L1_COARSE)
            MEM_pte_table_free(e);
    }
}

static uint32_t mem_section_template(uint32_t a)
{
    return MEM_L1_SECTION | ((a & 1u) << 2) | ((a & 2u) << 2) | (((a >> 3) & 0xFu) << 5) |
           (((a >> 8) & 3u) << 10) | (((a >> 2) & 1u) << 12) | (((a >> 7) & 1u) << 9);
}

static uint32_t mem_page_template(uint32_t a)
{
    uint32_t ap = (a >> 8) & 3u;
    return ((a & 1u) << 2) | ((a & 2u) << 2) | (ap << 4) | (ap << 6) | (ap << 8) | (ap << 10);
}

static int32_t mem_map_coarse(uint32_t *pgd, uint32_t virt, uint32_t phys, uint64_t size, uint32_t domain,
                              uint32_t tmpl, uint32_t *step)
{
    if (virt & MEM_PAGE_MASK) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (phys & MEM_PAGE_MASK) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t *l1 = &pgd[virt >> 20];
    if ((*l1 & 3) == MEM_L1_EMPTY) {
        uint32_t *t = MEM_pte_table_alloc();
        if (!t)
            return ERR_NOMEM;
        *l1 = MEM_host_to_phys(t) | (domain << 5) | MEM_L1_COARSE;
    } else if ((*l1 & 3) != MEM_L1_COARSE || ((*l1 >> 5) & 0xFu) != domain) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t *l2 = mem_l2_of(*l1);
    uint32_t idx = (virt >> 12) & 0xFF;
    if (size >= MEM_LARGE_PAGE_SIZE && !(virt & 0xFFFFu) && !(phys & 0xFFFFu)) {
        for (uint32_t k = 0; k < 16; k++) {
            if (l2[idx + k]) {
                UTL_ASSERT_FALSE();
                return ERR_INVAL;
            }
        }
        for (uint32_t k = 0; k < 16; k++)
            l2[idx + k] = tmpl | phys | MEM_L2_LARGE;
        *step = MEM_LARGE_PAGE_SIZE;
        return ERR_NO_ERR;
    }
    /* A whole page, or the remainder below a page: one small-page entry. */
    if (l2[idx]) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    l2[idx] = tmpl | phys | MEM_L2_SMALL;
    *step = size >= MEM_PAGE_SIZE ? MEM_PAGE_SIZE : (uint32_t)size;
    return ERR_NO_ERR;
}

static int32_t mem_map_section(uint32_t *pgd, uint32_t virt, uint32_t phys, uint32_t tmpl)
{
    uint32_t *l1 = &pgd[virt >> 20];
    if (*l1) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (virt & 0xFFFFFu) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    *l1 = tmpl | (phys & 0xFFF00000u);
    return ERR_NO_ERR;
}

int32_t MEM_map_region(MEM_region_type *rgn)
{
    if (rgn->space >= MEM_MAX_SPACES) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t *pgd = MEM_l1_tables[rgn->space];
    uint32_t sect = mem_section_template(rgn->attrs);
    uint32_t tmpl = mem_page_template(rgn->attrs);
    uint32_t domain = MEM_ATTR_DOMAIN(rgn->attrs);

    if (rgn->flags & MEM_RGN_TAKE_FRAMES) {
        uint32_t align = (rgn->flags & MEM_RGN_SECTIONS_ONLY) ? MEM_SECTION_SIZE
                         : rgn->size <= MEM_LARGE_PAGE_SIZE   ? MEM_PAGE_SIZE
                                                              : MEM_LARGE_PAGE_SIZE;
        uint32_t n = (uint32_t)(((uint64_t)rgn->size + MEM_PAGE_MASK) >> MEM_PAGE_SHIFT);
        MEM_page_type *first = MEM_pages_alloc(n, align);
        if (!first || SYS_IS_ERR_PTR(first)) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            return ERR_NOMEM;
        }
        rgn->phys = MEM_page_phys(first);
    }

    uint32_t virt = rgn->virt & ~MEM_PAGE_MASK;
    uint32_t phys = rgn->phys & ~MEM_PAGE_MASK;
    uint64_t size = (uint64_t)rgn->size + (rgn->virt & MEM_PAGE_MASK);
    while (size > 0) {
        uint32_t step;
        int32_t status;
        int section = (rgn->flags & MEM_RGN_SECTIONS_ONLY) ||
                      ((rgn->flags & MEM_RGN_SECTIONS) && size > MEM_SECTION_SIZE && !(virt & 0xFFFFFu) &&
                       !(phys & 0xFFFFFu));
        if (section) {
            status = mem_map_section(pgd, virt, phys, sect);
            step = MEM_SECTION_SIZE;
        } else {
            status = mem_map_coarse(pgd, virt, phys, size, domain, tmpl, &step);
        }
        if (status != ERR_NO_ERR)
            return status;
        virt += step;
        phys += step;
        size -= step < size ? step : size;
    }
    if (rgn->flags & MEM_RGN_ALL_SPACES)
        MEM_map_region_all(rgn);
    return ERR_NO_ERR;
}

/* The other spaces map the same physical memory, with the rights the
 * region gives them. */
void MEM_map_region_all(MEM_region_type *rgn)
{
    rgn->phys = MEM_translate_addr(rgn->virt, MEM_l1_tables[rgn->space]);
    rgn->flags &= (uint8_t)~(MEM_RGN_TAKE_FRAMES | MEM_RGN_ALL_SPACES);
    uint32_t others = rgn->rights & 7u;
    if (others)
        rgn->attrs = (rgn->attrs & ~0x300u) | ((uint32_t)MEM_rights_ap[others] << 8);
    for (uint32_t i = 0; i < MEM_MAX_SPACES; i++) {
        if (i == rgn->space)
            continue;
        MEM_region_type copy = *rgn;
        copy.space = (uint8_t)i;
        MEM_map_region(&copy);
    }
}

int32_t MEM_map_region_checked(MEM_region_type *rgn)
{
    if (MEM_ATTR_AP(rgn->attrs) != MEM_rights_ap[(rgn->rights >> 8) & 7u]) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    return MEM_map_region(rgn);
}
