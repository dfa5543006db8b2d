/* The memory manager as the rest of the kernel uses it: the simulated RAM
 * and its page frames, address translation, the caller-memory routines,
 * the page cache, regions, file and anonymous mappings, and faults. */
#ifndef MEM_API_H
#define MEM_API_H

#include <stdint.h>

#include "FIL_types.h"
#include "MEM_types.h"

OMB_BEGIN_DECLS

/* The RAM block: host memory standing for the physical addresses from
 * MEM_PHYS_BASE. */
extern uint8_t *MEM_ram_base;
extern uint32_t MEM_ram_size;
extern MEM_page_type *MEM_frame_table;
extern uint32_t MEM_frame_count;

/* Start-up: the frame table at its physical address, the mapping pool,
 * the address spaces and the page cache. */
void MEM_init(uint32_t frame_table_phys, uint32_t mem_size);
void MEM_map_init(void);
void MEM_ram_release(void);
void MEM_frame_table_init(uint8_t *table);

/* Page frames. A pointer result counts as failed when it is null or an
 * error value (SYS_IS_ERR_PTR). */
void MEM_pages_reserve(uint32_t first, uint32_t count);
MEM_page_type *MEM_page_alloc(void);
MEM_page_type *MEM_pages_alloc(uint32_t count, uint32_t align);
MEM_page_type *MEM_page_alloc_at(uint8_t *kaddr, uint32_t count, int at_address);
void MEM_page_free(MEM_page_type *page);
int MEM_pages_available(uint32_t n);
uint32_t MEM_frames_used(void);

/* Frames, physical and host addresses. Conversions give null or 0 for an
 * address outside the RAM block; 0 is never a RAM physical address. */
MEM_page_type *MEM_virt_to_page(const void *kaddr);
uint8_t *MEM_page_address(const MEM_page_type *page);
uint32_t MEM_page_phys(const MEM_page_type *page);
uint8_t *MEM_phys_to_host(uint32_t phys);
uint32_t MEM_host_to_phys(const void *host);

/* Translation of 32-bit virtual addresses through the simulated tables. */
uint32_t MEM_translate_addr(uint32_t addr, const uint32_t *table);
uint32_t MEM_virt_to_phys(uint32_t addr);
/* Host address of a virtual address of the current process, or null. */
uint8_t *MEM_virt_to_host(uint32_t addr);
void MEM_contiguous_length(uint32_t addr, uint32_t length, uint32_t *out);
uint32_t MEM_phys_to_virt(uint32_t phys, uint32_t start);
uint32_t MEM_addr_to_space(uint32_t vaddr);

/* Caller memory. Every routine checks the whole range against the
 * caller's memory before it touches a byte: its address space's mappings,
 * its own stack, the kernel's image, or a registered host buffer. The
 * copies return the number of bytes not copied (0 on success). */
uint32_t MEM_copy_from_usr(void *dst, const void *src, uint32_t len);
uint32_t MEM_copy_to_usr(void *dst, const void *src, uint32_t len);
enum { MEM_USR_READ = 0, MEM_USR_WRITE = 1 };
int MEM_usr_ptr_ok(uint32_t kind, const void *ptr, uint32_t len);
int32_t MEM_get_usr_u8(uint8_t *out, const void *src);
int32_t MEM_get_usr_u16(uint16_t *out, const void *src);
int32_t MEM_get_usr_u32(uint32_t *out, const void *src);
int32_t MEM_put_usr_u8(void *dst, uint8_t value);
int32_t MEM_put_usr_u16(void *dst, uint16_t value);
int32_t MEM_put_usr_u32(void *dst, uint32_t value);
int32_t MEM_usr_strlen(const char *str);

/* Host memory that the host program (or the card build) passes to the
 * kernel's entry points: only registered buffers are accepted. */
#define MEM_USR_HOST_BUFS 32
OMB_EXPORT int32_t MEM_usr_host_buf_add(const void *buf, uint32_t len);
OMB_EXPORT void MEM_usr_host_buf_remove(const void *buf);

/* Page cache. */
void MEM_addr_space_init(MEM_addr_space_type *rec, const struct FIL_page_ops_type *ops,
                         struct FIL_inode_type *host);
void MEM_page_cache_init(void);
MEM_page_type *MEM_page_cache_find(MEM_addr_space_type *rec, uint32_t index);
MEM_page_type *MEM_page_cache_grab(MEM_addr_space_type *rec, uint32_t index, uint32_t count);
void MEM_page_cache_lru_add(MEM_page_type *page);
void MEM_page_get(MEM_page_type *page);
int32_t MEM_page_put(MEM_page_type *page);
void MEM_page_mark_dirty(MEM_page_type *page);
void MEM_page_cache_remove(MEM_page_type *page, int keep_frame);
uint32_t MEM_page_cache_reclaim(uint32_t n, int buffers_only);
/* Pages the cache holds before it frees its oldest for new ones, rather
 * than take frames never used. */
#define MEM_PAGE_CACHE_SOFT_PAGES 512u
uint32_t MEM_page_cache_shrink(uint32_t n);
uint32_t MEM_page_cache_free_buffers(uint32_t n);
int32_t MEM_page_cache_set_size(FIL_inode_type *inode, uint32_t size);
void MEM_page_cache_truncate(MEM_addr_space_type *rec, uint32_t size);
int32_t MEM_page_cache_read_pages(FIL_file_type *file, uint32_t index, uint32_t count);
void MEM_page_cache_make_contiguous(MEM_addr_space_type *rec, uint32_t first, uint32_t count);
void MEM_page_move(MEM_page_type *new_page, MEM_page_type *old_page);

/* Address spaces, regions and mappings. */
extern MEM_proc_space_type MEM_spaces[MEM_MAX_SPACES];
extern uint32_t MEM_cur_table;
void MEM_switch_addr_space(uint32_t index);
int32_t MEM_map_region(MEM_region_type *rgn);
int32_t MEM_map_region_checked(MEM_region_type *rgn);
uint32_t MEM_pte_tables_used(void);

/* The result is the kernel address of the mapped file pages, the virtual
 * start of an anonymous mapping, or an error value (SYS_IS_ERR_PTR). */
uintptr_t MEM_filemap_mmap(FIL_file_type *file, uint32_t hint, uint32_t length, uint32_t pgoff,
                           uint32_t prot, uint32_t map_flags);
int32_t MEM_filemap_generic_mmap(FIL_file_type *file, MEM_vma_type *vma);
extern const MEM_vm_ops_type MEM_filemap_ops;
/* Takes the address a mapping returned. */
OMB_EXPORT int32_t mem_unmap(uintptr_t addr, uint32_t length);
void MEM_release_addr_space(uint32_t index);
MEM_vma_type *MEM_find_vma(MEM_proc_space_type *space, uint32_t addr);

int32_t MEM_do_page_fault(uint32_t addr, int write);
int32_t MEM_data_abort(const uint32_t *regs, uint32_t fsr, uint32_t far, int prefetch);

OMB_END_DECLS

#endif
