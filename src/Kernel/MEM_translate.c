/* Frames and their addresses, translation through the simulated tables,
 * and the address-space slots of virtual addresses. */
#include "MEM_prv.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Converts between the simulated physical addresses, host pointers and frame records that stand
   for the same RAM, and walks the two-level tables in both directions. Work on virtual addresses
   starts from the current space's first-level table, while the conversions between RAM and frames
   need only the RAM base, its size and the frame table. A table entry holds a physical address, so
   each second-level table is reached through MEM_phys_to_host before it is read. Failure shows as
   0 or NULL, which no RAM address can equal. */
#define MEM_SLOT_BASE 0x100000u
#define MEM_SLOT_END 0x30000000u
#define MEM_SLOT_SIZE 0x2000000u
#define MEM_KERNEL_LOW_END 0xA1407F40u

/* Slot i of the process address range belongs to space i. */
static const uint8_t mem_slot_space[MEM_MAX_SPACES] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

uint8_t *MEM_phys_to_host(uint32_t phys)
{
    /* The lower bound is tested first so that the unsigned subtraction cannot wrap; the upper
       bound is then an offset comparison that needs no end address. */
    if (!MEM_ram_base || phys < MEM_PHYS_BASE || phys - MEM_PHYS_BASE >= MEM_ram_size)
        return NULL;
    return MEM_ram_base + (phys - MEM_PHYS_BASE);
}

uint32_t MEM_host_to_phys(const void *host)
{
    const uint8_t *p = host;
    if (!MEM_ram_base || p < MEM_ram_base || (size_t)(p - MEM_ram_base) >= MEM_ram_size)
        return 0;
    return MEM_PHYS_BASE + (uint32_t)(p - MEM_ram_base);
}

/* Takes the host address of a frame's first byte, not a simulated virtual address. Anything
   outside RAM, off a page boundary or beyond the frame table asserts and gives NULL. */
MEM_page_type *MEM_virt_to_page(const void *kaddr)
{
    const uint8_t *p = kaddr;
    if (!MEM_ram_base || p < MEM_ram_base || (size_t)(p - MEM_ram_base) >= MEM_ram_size) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    size_t offset = (size_t)(p - MEM_ram_base);
    if (offset & MEM_PAGE_MASK) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    if ((offset >> MEM_PAGE_SHIFT) >= MEM_frame_count) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    return &MEM_frame_table[offset >> MEM_PAGE_SHIFT];
}

uint8_t *MEM_page_address(const MEM_page_type *page)
{
    const uint8_t *p = page->kaddr;
    if (!MEM_ram_base || p < MEM_ram_base || (size_t)(p - MEM_ram_base) >= MEM_ram_size) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    return page->kaddr;
}

/* The record's position in the frame table is the frame number: record 3 gives 0xA0003000. The
   pointer must therefore point into MEM_frame_table. */
uint32_t MEM_page_phys(const MEM_page_type *page)
{
    return MEM_PHYS_BASE + (uint32_t)(page - MEM_frame_table) * MEM_PAGE_SIZE;
}

/* The RAM is mapped onto itself in every space, so its addresses need no
 * table. */
uint32_t MEM_translate_addr(uint32_t addr, const uint32_t *table)
{
    if (addr >= MEM_PHYS_BASE && addr - MEM_PHYS_BASE < MEM_ram_size)
        return addr;
    /* The top 12 bits pick the first-level entry, the next 8 the second-level one. For 0x00123456
       these are entry 1 and entry 0x23, leaving offset 0x456 in a small page. */
    uint32_t l1 = table[addr >> 20];
    switch (l1 & 3) {
    case MEM_L1_COARSE: {
        if (!(l1 & 0xFFFFFC00u)) {
            UTL_ASSERT_FALSE();
            return 0;
        }
        const uint32_t *l2 = (const uint32_t *)(const void *)MEM_phys_to_host(l1 & 0xFFFFFC00u);
        uint32_t e = l2 ? l2[(addr >> 12) & 0xFF] : 0;
        if ((e & 3) == MEM_L2_SMALL)
            return (e & 0xFFFFF000u) + (addr & 0xFFFu);
        if ((e & 3) == MEM_L2_LARGE)
            return (e & 0xFFFF0000u) + (addr & 0xFFFFu);
        UTL_ASSERT_FALSE();
        return 0;
    }
    case MEM_L1_SECTION:
        return (l1 & 0xFFF00000u) + (addr & 0xFFFFFu);
    default:
        UTL_ASSERT_FALSE();
        return 0;
    }
}

uint32_t MEM_virt_to_phys(uint32_t addr)
{
    return MEM_translate_addr(addr, MEM_space_cur()->pgd);
}

uint8_t *MEM_virt_to_host(uint32_t addr)
{
    if (addr >= MEM_PHYS_BASE && addr - MEM_PHYS_BASE < MEM_ram_size)
        return MEM_phys_to_host(addr);
    uint32_t phys = MEM_walk(MEM_space_cur()->pgd, addr);
    return phys ? MEM_phys_to_host(phys) : NULL;
}

/* Gives how many bytes from addr, at most length, lie in physically consecutive pages. With addr
   at page offset 0x800 and length 0x2000, a break after the first page gives 0x800; without one
   the answer is 0x2000. */
void MEM_contiguous_length(uint32_t addr, uint32_t length, uint32_t *out)
{
    *out = length;
    uint32_t contiguous = MEM_PAGE_SIZE - (addr & MEM_PAGE_MASK);
    uint32_t page = addr & ~MEM_PAGE_MASK;
    uint32_t prev = MEM_virt_to_phys(page);
    while (contiguous < length) {
        page += MEM_PAGE_SIZE;
        uint32_t next = MEM_virt_to_phys(page);
        /* An untranslatable page gives 0, which also ends the run, since 0 never equals the
           previous page's address plus a page. */
        if (next != prev + MEM_PAGE_SIZE) {
            *out = contiguous;
            return;
        }
        prev = next;
        contiguous += MEM_PAGE_SIZE;
    }
}

static uint32_t mem_l2_match(uint32_t e, uint32_t phys, uint32_t vbase)
{
    if ((e & 3) == MEM_L2_SMALL && (e & 0xFFFFF000u) == (phys & 0xFFFFF000u))
        return vbase + (phys & 0xFFFu);
    if ((e & 3) == MEM_L2_LARGE && (e & 0xFFFF0000u) == (phys & 0xFFFF0000u))
        return vbase + (phys & 0xFFFFu);
    return 0;
}

/* Reverse search of the current table from start upwards. */
uint32_t MEM_phys_to_virt(uint32_t phys, uint32_t start)
{
    if (phys >= MEM_PHYS_BASE && phys < MEM_KERNEL_LOW_END)
        return phys;
    const uint32_t *pgd = MEM_space_cur()->pgd;
    /* The second-level part of start applies to the first table only; the loop resets it so that
       later tables are scanned from entry 0. */
    uint32_t first_l2 = (start >> 12) & 0xFF;
    for (uint32_t i = start >> 20; i < MEM_L1_ENTRIES; i++, first_l2 = 0) {
        uint32_t l1 = pgd[i];
        switch (l1 & 3) {
        case MEM_L1_SECTION:
            if ((l1 & 0xFFF00000u) == (phys & 0xFFF00000u))
                return (i << 20) | (phys & 0xFFFFFu);
            break;
        case MEM_L1_COARSE: {
            if (l1 < 1024) {
                UTL_ASSERT_FALSE();
                break;
            }
            const uint32_t *l2 = (const uint32_t *)(const void *)MEM_phys_to_host(l1 & 0xFFFFFC00u);
            if (!l2)
                break;
            for (uint32_t k = first_l2; k < MEM_L2_ENTRIES;) {
                uint32_t e = l2[k];
                uint32_t vbase = (i << 20) | (k << 12);
                /* A large page repeats over 16 entries, so its base drops the low four bits of k:
                   entry 0x35 belongs to the page starting at entry 0x30. */
                if ((e & 3) == MEM_L2_LARGE)
                    vbase = (i << 20) | ((k & ~15u) << 12);
                uint32_t v = mem_l2_match(e, phys, vbase);
                if (v)
                    return v;
                k += (e & 3) == MEM_L2_LARGE ? 16 : 1;
            }
            break;
        }
        case 3:
            UTL_ASSERT_FALSE();
            break;
        default:
            break;
        }
    }
    return 0;
}

uint32_t MEM_addr_to_space(uint32_t vaddr)
{
    if (vaddr < MEM_SLOT_BASE || vaddr >= MEM_SLOT_END)
        return 0;
    /* Slots count from 1, so space 0 owns none and is the answer for addresses outside the range.
       0x2100000 is one full slot above the base and gives slot 2; the last address below
       0x30000000 gives slot 24. */
    uint32_t slot = (vaddr - MEM_SLOT_BASE) / MEM_SLOT_SIZE + 1;
    if (slot >= MEM_MAX_SPACES) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    return mem_slot_space[slot];
}
