/* Internal interface between the parts of the memory manager. */
#ifndef MEM_PRV_H
#define MEM_PRV_H

#include <stdint.h>

#include "MEM_api.h"
#include "MEM_list.h"

OMB_BEGIN_DECLS

/* Semaphores of the memory manager (fixed table ids). */
enum {
    MEM_ALLOC_SMPHR = 57,
    MEM_MAP_SMPHR = 58,
    MEM_PAGE_CACHE_SMPHR = 59,
    MEM_PAGE_TABLE_SMPHR = 60,
    MEM_SHR_MAP_SMPHR = 61,
    MEM_VMA_SMPHR = 62
};

#define MEM_WAIT_FOREVER (-1)

/* Reserves a memory-manager semaphore and tells whether it was taken.
 * Before scheduling runs only the boot thread works, and nothing is
 * taken. A failed reservation is an assertion report naming the caller's
 * file and line; work goes on. */
int MEM_smphr_take(uint32_t id, int32_t timeout, const char *file, uint32_t line);
void MEM_smphr_give(uint32_t id, int taken, const char *file, uint32_t line);
#define MEM_LOCK(id, timeout) MEM_smphr_take((id), (timeout), __FILE__, __LINE__)
#define MEM_UNLOCK(id, taken) MEM_smphr_give((id), (taken), __FILE__, __LINE__)

/* The page-cache lock; not taken again by a task that already holds it. */
int MEM_pc_lock(int32_t timeout, const char *file, uint32_t line);
#define MEM_PC_LOCK(timeout) MEM_pc_lock((timeout), __FILE__, __LINE__)

/* First-level tables, one per address space. */
/* MEM_MAX_SPACES tables, set up by the memory manager's start-up. */
extern uint32_t (*MEM_l1_tables)[MEM_L1_ENTRIES];
extern const uint8_t MEM_rights_ap[8];

/* The address space of the current process. */
MEM_proc_space_type *MEM_space_cur(void);

/* Second-level tables. */
uint32_t *MEM_pte_table_alloc(void);
uint32_t *MEM_pte_table_get(MEM_proc_space_type *space, uint32_t addr);
/* The second-level entry for addr when a table exists, else null. */
uint32_t *MEM_pte_lookup(const uint32_t *pgd, uint32_t addr);
void MEM_pte_table_free(uint32_t l1_entry);
void MEM_free_pgd_range(MEM_proc_space_type *space, uint32_t first, uint32_t count);
void MEM_map_region_all(MEM_region_type *rgn);
/* Physical address that a table walk gives for addr, or 0. */
uint32_t MEM_walk(const uint32_t *pgd, uint32_t addr);

/* Page entries. */
void MEM_set_pte(uint32_t *pte, uint32_t value);
uint32_t MEM_mk_pte(const MEM_page_type *page, uint32_t vm_flags, int large);
/* The frame that a present second-level entry at index idx maps. */
MEM_page_type *MEM_pte_page(uint32_t entry, uint32_t idx);
void MEM_zap_range(MEM_vma_type *vma, uint32_t start, uint32_t length);
int32_t MEM_make_pages_present(MEM_proc_space_type *space, uint32_t addr, uint32_t count, int write,
                               int force);
int32_t MEM_populate_range(uint32_t start, uint32_t end);

/* Faults. */
int32_t MEM_handle_mm_fault(MEM_proc_space_type *space, MEM_vma_type *vma, uint32_t addr, int write);
void MEM_count_fault(MEM_proc_space_type *space, int32_t result);

/* Mappings. */
uintptr_t MEM_do_mmap(FIL_file_type *file, uint32_t hint, uint32_t length, uint32_t pgoff,
                      uint32_t prot, uint32_t map_flags);
uint32_t MEM_vm_flags(uint32_t prot, uint32_t map_flags);
uint32_t MEM_get_unmapped_area(uint32_t hint, uint32_t len);
MEM_page_type *MEM_filemap_nopage(MEM_vma_type *vma, uint32_t addr);
int32_t MEM_filemap_read_around(FIL_file_type *file, uint32_t index, uint32_t end);
uintptr_t MEM_filemap_kernel_range(MEM_vma_type *vma);
FIL_inode_type *MEM_file_inode(const FIL_file_type *file);

void MEM_vma_init_pool(void);
MEM_vma_type *MEM_vma_alloc(void);
void MEM_vma_free(MEM_vma_type *vma);
uint32_t MEM_vma_in_use(void);
MEM_vma_type *MEM_find_vma_prepare(MEM_proc_space_type *space, uint32_t addr, MEM_vma_type **prev,
                                   MEM_vma_type ***link, MEM_vma_type **parent);
MEM_vma_type *MEM_find_vma_prev(MEM_proc_space_type *space, uintptr_t *addr, MEM_vma_type **prev);
void MEM_vma_link(MEM_proc_space_type *space, MEM_vma_type *vma);
void MEM_vma_unlink_file(MEM_vma_type *vma);
int32_t MEM_do_munmap(MEM_proc_space_type *space, uintptr_t addr, uint32_t length);
void MEM_exit_mmap(MEM_proc_space_type *space);

/* Caller memory of the kernel image (set up once). */
int MEM_usr_in_image(uintptr_t p, uintptr_t len, int write);

OMB_END_DECLS

#endif
