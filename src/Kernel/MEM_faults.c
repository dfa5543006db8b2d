/* Faults: the routine that makes a page of a mapping present, the fault
 * entry of the current process and the processor's abort entry. */
#include <string.h>

#include "MEM_prv.h"
#include "SYS_err.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Resolves memory faults by filling in missing page-table entries, and ends the process or the
   system when that fails. MEM_data_abort works out the address and the kind of access,
   MEM_do_page_fault checks them against the current process's mappings, and MEM_handle_mm_fault
   installs the page. The map lock is taken before the page-table lock and stays held while a file
   page is read, but the page-table lock does not. */
#define MEM_FAULT_LIMIT 0x30000000u
/* Drops the domain bits of the fault status: 0x27 becomes 7. Values 5 and 7 are the ARM
   translation faults for a section and a page. */
#define MEM_FSR_MASK 0x40Fu
#define MEM_CPSR_THUMB 0x20u
#define MEM_CPSR_MODE 0x1Fu
#define MEM_MODE_USER 0x10u

/* Pairs of a faulting address and its continuation; this system has
 * none. */
typedef struct mem_fixup_type {
    uint32_t insn;
    uint32_t fixup;
} mem_fixup_type;
/* The search in mem_kernel_fault is binary, so entries would have to be in ascending order of
   insn. */
static const mem_fixup_type *const mem_fixups = NULL;
static const uint32_t mem_fixup_count = 0;

/* A newly installed page counts as major, anonymous ones included; every other result, errors too,
   counts as minor. */
void MEM_count_fault(MEM_proc_space_type *space, int32_t result)
{
    if (result == 2)
        space->maj_flt++;
    else
        space->min_flt++;
}

static int mem_group_empty(const uint32_t *pte)
{
    /* Sixteen 4-byte entries fill 64 bytes, so clearing the low six bits finds the group's first
       entry. This relies on tables being aligned to 64 bytes in host memory. */
    const uint32_t *group = (const uint32_t *)(const void *)((uintptr_t)pte & ~(uintptr_t)0x3F);
    for (uint32_t i = 0; i < 16; i++) {
        if (group[i])
            return 0;
    }
    return 1;
}

/* Anonymous memory: a 64 KB group at once where it fits, else a frame. */
static MEM_page_type *mem_anon_page(MEM_vma_type *vma, uint32_t addr, const uint32_t *pte, int *large)
{
    *large = 0;
    /* The address must start a 64 KB group and the mapping must cover all of it. At 0x20000 with
       the end at 0x2F000 only 0xF000 bytes remain, so one frame is used. */
    if (!(addr & 0xFFFFu) && vma->end - addr >= MEM_LARGE_PAGE_SIZE && mem_group_empty(pte)) {
        MEM_page_type *run = MEM_pages_alloc(16, MEM_LARGE_PAGE_SIZE);
        if (run && !SYS_IS_ERR_PTR(run)) {
            /* Each frame carries its own count, since the frames are later put one by one. */
            for (uint32_t i = 0; i < 16; i++)
                run[i].count = 1;
            *large = 1;
            return run;
        }
        UTL_DBG(UTL_DBG_ERR, "no page: couldn't allocate large pages\n");
    }
    MEM_page_type *page = MEM_page_alloc();
    if (!page || SYS_IS_ERR_PTR(page)) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        return NULL;
    }
    page->count = 1;
    return page;
}

/* Called with the page-table lock held (taken); gives it back while the
 * mapping's no-page routine reads file pages. */
static int32_t mem_do_no_page(MEM_proc_space_type *space, MEM_vma_type *vma, uint32_t addr, int write,
                              uint32_t *pte, int *taken)
{
    MEM_page_type *page;
    int large = 0;
    if (vma->ops && vma->ops->nopage) {
        if (write && !(vma->flags & MEM_VM_SHARED))
            UTL_ASSERT_FALSE();
        /* Reading may take long, and other tasks can change the table meanwhile; the entry is
           therefore tested again before it is written. */
        MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, *taken);
        page = vma->ops->nopage(vma, addr);
        *taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    } else {
        page = mem_anon_page(vma, addr, pte, &large);
    }
    if (!page) {
        UTL_ASSERT_FALSE();
        /* Nothing was installed, yet MEM_do_page_fault treats 1 as success. */
        return 1;
    }
    if (SYS_IS_ERR_PTR(page)) {
        int32_t code = (int32_t)(intptr_t)page;
        if (code == ERR_FAULT)
            return ERR_FAULT; /* beyond the end of the file */
        UTL_ASSERT_FALSE();
        return 1;
    }
    uint32_t *target = large ? (uint32_t *)(void *)((uintptr_t)pte & ~(uintptr_t)0x3F) : pte;
    if (*target || (large && !mem_group_empty(target))) {
        for (uint32_t i = 0; i < (large ? 16u : 1u); i++)
            MEM_page_put(&page[i]); /* another task filled it meanwhile */
        return 1;
    }
    space->rss += large ? 16u : 1u;
    MEM_set_pte(target, MEM_mk_pte(page, vma->flags, large));
    return 2;
}

/* 2 when a page was installed, 1 when it was present (or could not be
 * had), ERR_FAULT for a page beyond the end of a mapped file, ERR_NOMEM
 * when no second-level table is left. */
int32_t MEM_handle_mm_fault(MEM_proc_space_type *space, MEM_vma_type *vma, uint32_t addr, int write)
{
    int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    uint32_t *pte = MEM_pte_table_get(space, addr);
    int32_t result;
    if (!pte) {
        UTL_DBG(UTL_DBG_ERR, "out of 2nd page tables\n");
        UTL_ASSERT_FALSE();
        result = ERR_NOMEM;
    } else if (*pte & 3) {
        if (write) {
            /* The second argument is the page's index within its megabyte: address 0x123000 gives
               0x23. */
            MEM_page_type *page = MEM_pte_page(*pte, (addr >> 12) & 0xFF);
            if (page)
                MEM_page_mark_dirty(page);
            MEM_set_pte(pte, *pte);
        }
        result = 1;
    } else if (*pte) {
        UTL_ASSERT_FALSE();
        result = 1;
    } else {
        result = mem_do_no_page(space, vma, addr, write, pte, &taken);
    }
    MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
    return result;
}

int32_t MEM_do_page_fault(uint32_t addr, int write)
{
    int taken = MEM_LOCK(MEM_MAP_SMPHR, MEM_WAIT_FOREVER);
    MEM_proc_space_type *space = MEM_space_cur();
    MEM_vma_type *vma = MEM_find_vma(space, addr);
    int32_t status = ERR_NO_ERR;
    /* The start is tested as well, because a mapping found for the address may begin above it. */
    if (!vma || addr < vma->start) {
        status = ERR_DATA_ABORT;
    } else if (write ? !(vma->flags & MEM_VM_WRITE) : !(vma->flags & (MEM_VM_READ | MEM_VM_EXEC))) {
        status = ERR_PERM;
    } else {
        int32_t r = MEM_handle_mm_fault(space, vma, addr & ~MEM_PAGE_MASK, write);
        MEM_count_fault(space, r);
        if (r < 0)
            status = r;
    }
    MEM_UNLOCK(MEM_MAP_SMPHR, taken);
    return status;
}

static void mem_fault_report(HWM_err_rpt_type *rpt, int32_t code, const uint32_t *regs, const char *text)
{
    memset(rpt, 0, sizeof *rpt);
    rpt->code = code;
    /* The task id is asked for only while the scheduler runs, as a fault can come before any task
       exists. */
    rpt->task_id = TSK_sch_running ? TSK_pvg_get_id() : HWM_ERR_RPT_NO_TASK;
    memcpy(rpt->regs, regs, sizeof rpt->regs);
    if (text) {
        /* Copying one byte less than the field keeps the final zero left by the memset. */
        strncpy(rpt->text, text, sizeof rpt->text - 1);
    }
}

static void mem_kernel_fault(const uint32_t *regs, uint32_t far, int32_t code)
{
    uint32_t pc = regs[MEM_REG_PC];
    uint32_t lo = 0;
    uint32_t hi = mem_fixup_count;
    /* With an empty table the loop is skipped, so every kernel fault ends in the shutdown below. */
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (mem_fixups[mid].insn == pc) {
            UTL_DBG(UTL_DBG_ERR, "tsk %i: Exception at [<%lx>] addr=%lx (fixup: %lx)\n",
                    (int)TSK_pvg_get_id(), (unsigned long)pc, (unsigned long)far,
                    (unsigned long)mem_fixups[mid].fixup);
            return;
        }
        if (mem_fixups[mid].insn < pc)
            lo = mid + 1;
        else
            hi = mid;
    }
    (void)code;
    HWM_err_rpt_type rpt;
    mem_fault_report(&rpt, ERR_DATA_ABORT, regs, "krnl fault");
    HWM_err_shutdown(ERR_DATA_ABORT, &rpt);
}

/* Whether the instruction at the saved program counter loads. */
static int mem_insn_loads(const uint32_t *regs, int *known)
{
    uint32_t pc = regs[MEM_REG_PC];
    int thumb = (regs[MEM_REG_CPSR] & MEM_CPSR_THUMB) != 0;
    /* The whole instruction must lie in the translated page, as the next page may be elsewhere in
       host memory. Offset 0xFFE is accepted for a 2-byte Thumb instruction but not for a 4-byte
       ARM one. */
    const uint8_t *p = MEM_virt_to_host(pc);
    *known = p != NULL && (pc & MEM_PAGE_MASK) <= MEM_PAGE_SIZE - (thumb ? 2u : 4u);
    if (!*known)
        return 0;
    if (thumb) {
        uint16_t insn;
        memcpy(&insn, p, sizeof insn);
        return (insn >> 11) & 1u;
    }
    uint32_t insn;
    memcpy(&insn, p, sizeof insn);
    /* Bit 20 is the ARM load bit: 0xE5910000 loads and 0xE5810000 stores. */
    return (insn >> 20) & 1u;
}

int32_t MEM_data_abort(const uint32_t *regs, uint32_t fsr, uint32_t far, int prefetch)
{
    uint32_t addr = far;
    int32_t status;
    if (prefetch) {
        /* A failed instruction fetch is handled as a read at the program counter; far is not used. */
        addr = regs[MEM_REG_PC];
        status = addr >= MEM_FAULT_LIMIT ? ERR_DATA_ABORT : MEM_do_page_fault(addr, 0);
    } else if ((fsr & MEM_FSR_MASK) == 5 || (fsr & MEM_FSR_MASK) == 7) {
        int known;
        int load = mem_insn_loads(regs, &known);
        if (!known)
            status = ERR_FAULT; /* the faulting instruction cannot be read */
        else
            status = addr >= MEM_FAULT_LIMIT ? ERR_DATA_ABORT : MEM_do_page_fault(addr, !load);
    } else {
        status = ERR_FAULT;
    }
    if (status == ERR_NO_ERR)
        return status;
    /* A fault in user mode costs only the current process; in any other mode it goes to
       mem_kernel_fault. */
    if ((regs[MEM_REG_CPSR] & MEM_CPSR_MODE) == MEM_MODE_USER) {
        HWM_err_rpt_type rpt;
        mem_fault_report(&rpt, status, regs, NULL);
        TSK_pvg_kill_process(TSK_CUR_PROC, 0, status, &rpt);
    } else {
        mem_kernel_fault(regs, addr, status);
    }
    return status;
}
