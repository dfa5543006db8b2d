/* Mapping records: the pool, lookup in an address space's list and tree,
 * linking into a file's mapping lists, unmapping and the release of a
 * process's address space. */
#include <string.h>

#include "FIL_files.h"
#include "MEM_prv.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_prefault.h"

/* Keeps each process's mappings in an address-ordered list and a search tree at once, with records
   drawn from a fixed pool. Linking enters a record into the list, the tree and, for a file
   mapping, one of the file's lists; unmapping detaches the affected records first, then clears
   their pages, and frees or shortens and relinks each one. MEM_MAP_SMPHR is taken outermost,
   around a whole unmapping or release, then MEM_SHR_MAP_SMPHR for file lists, then
   MEM_PAGE_TABLE_SMPHR for list, tree and tables. Tables are released last, once no remaining
   mapping needs them. */
#define MEM_VMA_POOL 200u
#define MEM_MAX_MAP_COUNT 100
#define MEM_MAP_AREA_LOW 0x100000u
#define MEM_MAP_AREA_END 0x30000000u
#define MEM_RB_LINKED 3u

static MEM_vma_type mem_vma_pool[MEM_VMA_POOL];
static MEM_list_type mem_vma_free_list;
static uint32_t mem_vma_used;
static uint32_t mem_vma_free_cnt;

static void mem_vma_reset(MEM_vma_type *vma)
{
    memset(vma, 0, sizeof *vma);
    MEM_list_init(&vma->shared);
}

/* Takes no lock and relinks every record, so it must run before the first allocation; a later call
   would put records still in use back on the free list. */
void MEM_vma_init_pool(void)
{
    MEM_list_init(&mem_vma_free_list);
    UTL_prefault(mem_vma_pool, sizeof mem_vma_pool); /* every record is linked below */
    for (uint32_t i = 0; i < MEM_VMA_POOL; i++) {
        mem_vma_reset(&mem_vma_pool[i]);
        MEM_list_add_tail(&mem_vma_pool[i].shared, &mem_vma_free_list);
    }
    mem_vma_used = 0;
    mem_vma_free_cnt = MEM_VMA_POOL;
}

uint32_t MEM_vma_in_use(void)
{
    return mem_vma_used;
}

/* Returns a zeroed record whose list element points at itself, or NULL after an assertion when the
   pool is empty. The used and free counters move together and add up to MEM_VMA_POOL. */
MEM_vma_type *MEM_vma_alloc(void)
{
    int taken = MEM_LOCK(MEM_VMA_SMPHR, MEM_WAIT_FOREVER);
    MEM_vma_type *vma = NULL;
    if (mem_vma_used >= MEM_VMA_POOL || MEM_list_empty(&mem_vma_free_list)) {
        UTL_ASSERT_FALSE();
    } else {
        vma = MEM_CONTAINER(mem_vma_free_list.prev, MEM_vma_type, shared);
        MEM_list_del(&vma->shared);
        mem_vma_reset(vma);
        mem_vma_used++;
        mem_vma_free_cnt--;
    }
    MEM_UNLOCK(MEM_VMA_SMPHR, taken);
    return vma;
}

/* The record must already be out of its space's list and tree and its file's list, because the
   reset wipes those links without repairing the neighbours. A file reference must be dropped
   beforehand too. */
void MEM_vma_free(MEM_vma_type *vma)
{
    int taken = MEM_LOCK(MEM_VMA_SMPHR, MEM_WAIT_FOREVER);
    mem_vma_reset(vma);
    MEM_list_add_tail(&vma->shared, &mem_vma_free_list);
    mem_vma_used--;
    mem_vma_free_cnt++;
    MEM_UNLOCK(MEM_VMA_SMPHR, taken);
}

/* Finds the lowest mapping that ends above addr. It may start above addr, so a caller that needs
   addr to be mapped must check start as well. */
MEM_vma_type *MEM_find_vma(MEM_proc_space_type *space, uint32_t addr)
{
    if (!space) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    MEM_vma_type *vma = space->mmap_cache;
    if (vma && vma->start <= addr && addr < vma->end)
        return vma;
    MEM_vma_type *found = NULL;
    for (MEM_vma_type *node = space->mm_rb; node;) {
        if (node->end > addr) {
            found = node;
            if (node->start <= addr)
                break;
            node = node->rb_left;
        } else {
            node = node->rb_right;
        }
    }
    /* The result may be a mapping that only follows addr. Caching it does no harm, because the
       cache is used only when it contains the address asked for. */
    if (found)
        space->mmap_cache = found;
    return found;
}

/* Descends like MEM_find_vma but also records where a new mapping at addr would go: the empty
   child slot, its parent and the predecessor in address order. If the result contains addr, the
   descent stops early and the slot is occupied, so it must not be used for insertion. */
MEM_vma_type *MEM_find_vma_prepare(MEM_proc_space_type *space, uint32_t addr, MEM_vma_type **prev,
                                   MEM_vma_type ***link, MEM_vma_type **parent)
{
    MEM_vma_type *found = NULL;
    MEM_vma_type **slot = &space->mm_rb;
    *prev = NULL;
    *parent = NULL;
    while (*slot) {
        MEM_vma_type *node = *slot;
        *parent = node;
        if (node->end > addr) {
            found = node;
            if (node->start <= addr)
                break;
            slot = &node->rb_left;
        } else {
            *prev = node;
            slot = &node->rb_right;
        }
    }
    *link = slot;
    return found;
}

/* Accepts the kernel address a file mapping returned in place of its
 * start; gives the mapping that contains or follows addr and the one in
 * front of it. */
MEM_vma_type *MEM_find_vma_prev(MEM_proc_space_type *space, uintptr_t *addr, MEM_vma_type **prev)
{
    for (MEM_vma_type *v = space->mmap; v; v = v->next) {
        if (v->kstart && (uintptr_t)v->kstart == *addr) {
            *addr = v->start;
            break;
        }
    }
    *prev = NULL;
    /* A host address that matched no file mapping can exceed 32 bits; it lies in no mapping, and
       both the result and prev are then NULL. */
    if (*addr > UINT32_MAX)
        return NULL;
    for (MEM_vma_type *v = space->mmap; v; v = v->next) {
        if (v->end > *addr) {
            if ((*prev ? (*prev)->next : space->mmap) != v)
                UTL_ASSERT_FALSE();
            return v;
        }
        *prev = v;
    }
    return NULL;
}

/* Redirects the parent's pointer, or the root, from old to repl, which may be NULL. Old's own
   links and repl's children are left for the caller to settle. */
static void mem_rb_replace_child(MEM_proc_space_type *space, MEM_vma_type *old, MEM_vma_type *repl)
{
    MEM_vma_type *p = old->rb_parent;
    if (!p)
        space->mm_rb = repl;
    else if (p->rb_left == old)
        p->rb_left = repl;
    else
        p->rb_right = repl;
    if (repl)
        repl->rb_parent = p;
}

/* The tree is a plain search tree: new mappings are leaves and nothing
 * is rebalanced. */
static void mem_rb_erase(MEM_proc_space_type *space, MEM_vma_type *n)
{
    if (!n->rb_left) {
        mem_rb_replace_child(space, n, n->rb_right);
    } else if (!n->rb_right) {
        mem_rb_replace_child(space, n, n->rb_left);
    } else {
        /* With two children, the successor s (the leftmost record of the right subtree) takes n's
           place. If 40 has children 20 and 60, and 60 has left child 50 with right child 55, then
           55 moves up under 60 and 50 replaces 40. */
        MEM_vma_type *s = n->rb_right;
        while (s->rb_left)
            s = s->rb_left;
        if (s->rb_parent != n) {
            mem_rb_replace_child(space, s, s->rb_right);
            s->rb_right = n->rb_right;
            s->rb_right->rb_parent = s;
        }
        s->rb_left = n->rb_left;
        s->rb_left->rb_parent = s;
        /* Done last because it reads n's parent link, which must still be intact. */
        mem_rb_replace_child(space, n, s);
    }
    n->rb_parent = n->rb_left = n->rb_right = NULL;
    n->rb_color = 0;
}

static void mem_vma_link_file(MEM_vma_type *vma)
{
    if (!vma->file)
        return;
    MEM_addr_space_type *rec = MEM_file_inode(vma->file)->mapping;
    MEM_list_type *lists[2] = {&rec->priv_maps, &rec->shared_maps};
    for (uint32_t i = 0; i < 2; i++) {
        for (MEM_list_type *e = lists[i]->next; e != lists[i]; e = e->next) {
            if (MEM_CONTAINER(e, MEM_vma_type, shared)->space == vma->space)
                UTL_ASSERT_FALSE(); /* one mapping of a file per space */
        }
    }
    /* The mapping holds one write denial on the file for as long as it is on the file's list;
       MEM_vma_unlink_file gives it back. */
    if (vma->flags & MEM_VM_DENYWRITE)
        FIL_perm_deny_write(vma->file);
    MEM_list_add_tail(&vma->shared, (vma->flags & MEM_VM_SHARED) ? &rec->shared_maps : &rec->priv_maps);
}

/* List, tree and file lists; the caller holds the locks. */
static int mem_vma_insert(MEM_proc_space_type *space, MEM_vma_type *vma)
{
    MEM_vma_type *prev;
    MEM_vma_type **link;
    MEM_vma_type *parent;
    MEM_vma_type *found = MEM_find_vma_prepare(space, vma->start, &prev, &link, &parent);
    /* found already ends above the new start, so starting below the new end is all that overlap
       still requires. Ends are exclusive: a mapping at 0x203000 does not collide with a new one
       ending there. */
    if (found && found->start < vma->end) {
        UTL_ASSERT_FALSE(); /* mappings never overlap */
        return 0;
    }
    if (prev) {
        vma->next = prev->next;
        prev->next = vma;
    } else {
        vma->next = space->mmap;
        space->mmap = vma;
    }
    vma->rb_parent = parent;
    vma->rb_left = vma->rb_right = NULL;
    vma->rb_color = MEM_RB_LINKED;
    *link = vma;
    mem_vma_link_file(vma);
    /* Every insertion counts, including a remainder linked again after a partial unmap, so whoever
       detaches a record must decrement first. */
    space->map_count++;
    return 1;
}

void MEM_vma_link(MEM_proc_space_type *space, MEM_vma_type *vma)
{
    int file_taken = vma->file ? MEM_LOCK(MEM_SHR_MAP_SMPHR, MEM_WAIT_FOREVER) : 0;
    int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    /* Set before the insertion, because the check for a second mapping of the file compares this
       field. */
    vma->space = space;
    mem_vma_insert(space, vma);
    MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
    MEM_UNLOCK(MEM_SHR_MAP_SMPHR, file_taken);
}

/* Leaves vma->file set and its reference held, so the caller can still use the file and must drop
   the reference or pass it on. */
void MEM_vma_unlink_file(MEM_vma_type *vma)
{
    if (!vma->file)
        return;
    int taken = MEM_LOCK(MEM_SHR_MAP_SMPHR, MEM_WAIT_FOREVER);
    MEM_list_del(&vma->shared);
    if (vma->flags & MEM_VM_DENYWRITE)
        FIL_perm_allow_write(vma->file);
    MEM_UNLOCK(MEM_SHR_MAP_SMPHR, taken);
}

/* Expects a detached record and a page-aligned range within it. Depending on which ends the range
   touches, the record is freed, cut at its upper or lower end, or split in two; what remains is
   inserted again. */
static void mem_unmap_fixup(MEM_proc_space_type *space, MEM_vma_type *area, uint32_t addr, uint32_t len,
                            MEM_vma_type **extra)
{
    uint32_t pages = len >> MEM_PAGE_SHIFT;
    uint32_t end = addr + len;
    space->total_vm -= (int32_t)pages;
    if (area->flags & MEM_VM_LOCKED)
        space->locked_vm -= (int32_t)pages;
    if (addr == area->start && end == area->end) {
        if (area->file)
            FIL_files_put(area->file);
        MEM_vma_free(area);
        return;
    }
    int file_taken = area->file ? MEM_LOCK(MEM_SHR_MAP_SMPHR, MEM_WAIT_FOREVER) : 0;
    int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    if (end == area->end) {
        area->end = addr;
        if (area->kstart)
            area->kend = area->kstart + (addr - area->start);
    } else if (addr == area->start) {
        /* The first remaining page lies further into the file, so pgoff, kstart and start all
           advance by the removed part, while kend stays. */
        area->pgoff += pages;
        if (area->kstart)
            area->kstart += len;
        area->start = end;
    } else {
        /* Taking the spare and clearing *extra tells the caller that it no longer owns the record. */
        MEM_vma_type *upper = *extra;
        *extra = NULL;
        upper->space = space;
        upper->start = end;
        upper->end = area->end;
        upper->flags = area->flags;
        upper->ops = area->ops;
        upper->spare = area->spare;
        upper->file = area->file;
        /* For an area at 0x200000 with pgoff 10 and a hole ending at 0x204000, the upper part
           starts four pages in and gets pgoff 14. */
        upper->pgoff = area->pgoff + ((end - area->start) >> MEM_PAGE_SHIFT);
        if (area->kstart) {
            upper->kstart = area->kstart + (end - area->start);
            upper->kend = area->kend;
            area->kend = area->kstart + (addr - area->start);
        }
        /* Two records now name the file, and each drops its own reference when it goes. */
        if (upper->file)
            FIL_files_get(upper->file);
        /* Must precede the insertion of upper and area, whose ranges would otherwise overlap. */
        area->end = addr;
        mem_vma_insert(space, upper);
    }
    mem_vma_insert(space, area);
    MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
    MEM_UNLOCK(MEM_SHR_MAP_SMPHR, file_taken);
}

/* Second-level tables of the megabytes that no mapping touches any more;
 * sections are fixed regions and stay. */
static void mem_free_pgtables(MEM_proc_space_type *space, const MEM_vma_type *prev, const MEM_vma_type *next)
{
    uint32_t lo = prev ? prev->end : MEM_MAP_AREA_LOW;
    uint32_t hi = next ? next->start : MEM_MAP_AREA_END;
    /* Rounds up while the upper bound rounds down, so megabytes shared with a neighbour keep their
       table. With prev ending at 0x280000 and next starting at 0x560000, only entries 3 and 4 go.
       The 64-bit sum keeps the rounding from wrapping. */
    uint32_t first = (uint32_t)(((uint64_t)lo + MEM_SECTION_SIZE - 1) >> 20);
    uint32_t last = hi >> 20;
    int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    for (uint32_t i = first ? first : 1; i < last; i++) {
        uint32_t e = space->pgd[i];
        if ((e & 3) != MEM_L1_COARSE)
            continue;
        /* Cleared before the table is freed, so the first level never points at a released table. */
        space->pgd[i] = 0;
        MEM_pte_table_free(e);
    }
    MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
}

/* addr is what the mapping returned: the kernel address of a file
 * mapping, the start of an anonymous one. */
int32_t MEM_do_munmap(MEM_proc_space_type *space, uintptr_t addr, uint32_t length)
{
    uintptr_t a = addr;
    MEM_vma_type *prev = NULL;
    MEM_vma_type *mpnt = MEM_find_vma_prev(space, &a, &prev);
    /* Checks the start that the lookup put in place of a kernel address. Testing a against the end
       first keeps the subtraction after it from wrapping. */
    if ((a & MEM_PAGE_MASK) || a < MEM_MAP_AREA_LOW || a > MEM_MAP_AREA_END || length > MEM_MAP_AREA_END - a) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (length == 0 || length > 0xFFFFF000u) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    /* Part of a page counts as a whole one: a length of 5000 unmaps 8192 bytes. */
    uint32_t len = (length + MEM_PAGE_MASK) & ~MEM_PAGE_MASK;
    if (!mpnt) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    /* Only the exact address handed out is accepted. A file mapping with a kernel address cannot
       be unmapped by its virtual start, nor any mapping by an address in its middle. */
    uintptr_t returned = mpnt->kstart ? (uintptr_t)mpnt->kstart : mpnt->start;
    if (addr != returned) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t start = mpnt->start;
    uint32_t end = start + len;
    if (mpnt->start >= end) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (mpnt->start < start && mpnt->end > end && space->map_count >= MEM_MAX_MAP_COUNT) {
        UTL_ASSERT_FALSE();
        return ERR_NOMEM;
    }
    /* Reserved before anything is detached, so running out of records fails with the mappings
       unchanged. */
    MEM_vma_type *extra = MEM_vma_alloc();
    if (!extra) {
        UTL_ASSERT_FALSE();
        return ERR_NOMEM;
    }

    int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    MEM_vma_type *detached = NULL;
    MEM_vma_type **tail = &detached;
    MEM_vma_type **npp = prev ? &prev->next : &space->mmap;
    /* Detaches every record that starts below end. npp stays put while the list closes up behind
       it, and tail keeps the detached records in address order. */
    while (*npp && (*npp)->start < end) {
        MEM_vma_type *v = *npp;
        *npp = v->next;
        mem_rb_erase(space, v);
        v->next = NULL;
        *tail = v;
        tail = &v->next;
    }
    /* The cached record may be one of those just detached. */
    space->mmap_cache = NULL;
    MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);

    for (MEM_vma_type *v = detached; v;) {
        /* Saved now, because the fixup either frees v or links it again, and both overwrite next. */
        MEM_vma_type *next = v->next;
        uint32_t st = v->start > start ? v->start : start;
        uint32_t en = v->end < end ? v->end : end;
        FIL_file_type *file = v->file;
        /* Unlinking gives up the record's denial and relinking a remainder takes a new one. The
           extra denial bridges the gap and is needed only when part of the mapping survives. */
        int extra_denial = (v->flags & MEM_VM_DENYWRITE) && file && (st != v->start || en != v->end);
        if (extra_denial)
            FIL_perm_deny_write(file); /* keeps writers out while the rest is linked again */
        MEM_vma_unlink_file(v);
        space->map_count--;
        /* Runs before the fixup, while the record still describes the full range whose pages are
           being cleared. */
        MEM_zap_range(v, st, en - st);
        mem_unmap_fixup(space, v, st, en - st, &extra);
        if (extra_denial)
            FIL_perm_allow_write(file);
        v = next;
    }
    if (extra)
        MEM_vma_free(extra);
    /* Looks up the neighbours afresh, since a remainder linked again above may now be the nearest
       mapping and its tables must stay. */
    MEM_vma_type *before = NULL;
    MEM_vma_type *after = NULL;
    for (MEM_vma_type *v = space->mmap; v && !after; v = v->next) {
        if (v->end <= start)
            before = v;
        else if (v->start >= end)
            after = v;
    }
    mem_free_pgtables(space, before, after);
    return ERR_NO_ERR;
}

int32_t mem_unmap(uintptr_t addr, uint32_t length)
{
    /* The host has no address space of its own, and the mapping locks are
     * semaphores that only a task can hold: once the kernel runs, a host
     * thread would change the current task's mappings under its feet. */
    if (TSK_sch_running && TSK_win_caller() != TSK_CALLER_TASK) {
        UTL_ASSERT_FALSE();
        return ERR_PERM;
    }
    int taken = MEM_LOCK(MEM_MAP_SMPHR, MEM_WAIT_FOREVER);
    int32_t status = MEM_do_munmap(MEM_space_cur(), addr, length);
    MEM_UNLOCK(MEM_MAP_SMPHR, taken);
    return status;
}

/* Empties the whole space. Records are not erased from the tree one by one: the root is dropped
   under the lock and MEM_vma_free wipes each record's links. The caller holds MEM_MAP_SMPHR, as
   MEM_release_addr_space does. */
void MEM_exit_mmap(MEM_proc_space_type *space)
{
    int taken = MEM_LOCK(MEM_PAGE_TABLE_SMPHR, MEM_WAIT_FOREVER);
    MEM_vma_type *list = space->mmap;
    space->mmap = NULL;
    space->mm_rb = NULL;
    space->mmap_cache = NULL;
    space->rss = 0;
    MEM_UNLOCK(MEM_PAGE_TABLE_SMPHR, taken);
    space->total_vm = 0;
    space->locked_vm = 0;
    while (list) {
        MEM_vma_type *next = list->next;
        space->map_count--;
        MEM_vma_unlink_file(list);
        MEM_zap_range(list, list->start, list->end - list->start);
        /* The reference is dropped only after unlinking and clearing the pages, both of which work
           on a record that still names the file. */
        if (list->file)
            FIL_files_put(list->file);
        MEM_vma_free(list);
        list = next;
    }
    /* A remainder here means that the count and the list disagreed; it is reported and the release
       goes on. */
    if (space->map_count != 0)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    /* Entry 767 covers the last megabyte below 0x30000000, where the mapping area ends. */
    MEM_free_pgd_range(space, 1, 767);
}

void MEM_release_addr_space(uint32_t index)
{
    if (index >= MEM_MAX_SPACES) {
        UTL_ASSERT_FALSE();
        return;
    }
    int taken = MEM_LOCK(MEM_MAP_SMPHR, MEM_WAIT_FOREVER);
    MEM_exit_mmap(&MEM_spaces[index]);
    MEM_UNLOCK(MEM_MAP_SMPHR, taken);
}
