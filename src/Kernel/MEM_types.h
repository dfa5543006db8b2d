/* Records of the memory manager: page frames, page-cache records, address
 * spaces, mappings and regions.
 *
 * Simulated physical addresses are 32-bit numbers from 0xA0000000; the
 * RAM block that stands for them is host memory wherever the host put it.
 * Translation tables and regions hold physical addresses; kernel code uses
 * host addresses (a frame's kernel address), and the two are converted
 * explicitly, never by truncating a host pointer. */
#ifndef MEM_TYPES_H
#define MEM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define MEM_PAGE_SIZE 4096u
#define MEM_PAGE_SHIFT 12
#define MEM_PAGE_MASK 0xFFFu
#define MEM_SECTION_SIZE 0x100000u
#define MEM_LARGE_PAGE_SIZE 0x10000u

#define MEM_PHYS_BASE 0xA0000000u       /* physical address of the first frame */
#define MEM_FRAME_TABLE_PHYS 0xA1407F40u
#define MEM_LOW_RESERVED_FRAMES 5128u   /* the memory below 0xA1408000 */

#define MEM_MAX_SPACES 25
#define MEM_NO_SPACE 25

#define MEM_L1_ENTRIES 4096
#define MEM_L2_ENTRIES 256
#define MEM_MAX_L2_TABLES 1200

/* A circular doubly linked list; an unlinked element points at itself. */
typedef struct MEM_list_type {
    struct MEM_list_type *next;
    struct MEM_list_type *prev;
} MEM_list_type;

#define MEM_CONTAINER(ptr, type, member) ((type *)(void *)((char *)(ptr) - offsetof(type, member)))

/* Page flags. A frame whose flags word is 0 is free. */
enum {
    MEM_PG_DIRTY = 0x01,
    MEM_PG_ERROR = 0x02,
    MEM_PG_ALLOCATED = 0x04,
    MEM_PG_BUSY = 0x08,
    MEM_PG_RESERVED = 0x20,
    MEM_PG_UPTODATE = 0x40
};

struct MEM_addr_space_type;
struct HWM_buffer_type;
struct FIL_page_ops_type;
struct FIL_inode_type;
struct FIL_file_type;

/* One 4096-byte page frame. */
typedef struct MEM_page_type {
    MEM_list_type list;                   /* in one of the owner's page lists */
    struct MEM_addr_space_type *mapping;  /* owning page-cache record, or none */
    MEM_list_type hash;                   /* in a bucket of the page-cache hash */
    uint32_t index;                       /* page number within the owning file */
    int32_t count;
    uint16_t flags;
    MEM_list_type lru;                    /* in the recency list */
    struct HWM_buffer_type *buffers;      /* first of the page's buffer ring */
    uint8_t *kaddr;                       /* host address of the frame's bytes */
} MEM_page_type;

/* The page-cache record of one inode. */
typedef struct MEM_addr_space_type {
    MEM_list_type clean_pages;
    MEM_list_type dirty_pages;
    MEM_list_type locked_pages;
    uint32_t nr_pages;
    const struct FIL_page_ops_type *ops;
    struct FIL_inode_type *host;
    MEM_list_type priv_maps;
    MEM_list_type shared_maps;
} MEM_addr_space_type;

/* Mapping flags. */
enum {
    MEM_VM_READ = 0x1,
    MEM_VM_WRITE = 0x2,
    MEM_VM_EXEC = 0x4,
    MEM_VM_SHARED = 0x8,
    MEM_VM_MAYREAD = 0x10,
    MEM_VM_MAYWRITE = 0x20,
    MEM_VM_MAYEXEC = 0x40,
    MEM_VM_MAYSHARE = 0x80,
    MEM_VM_GROWS = 0x300,
    MEM_VM_DENYWRITE = 0x800,
    MEM_VM_LOCKED = 0x2000,
    MEM_VM_NO_READ_AROUND = 0x10000,
    MEM_VM_NOT_CACHEABLE = 0x100000,
    MEM_VM_NOT_BUFFERABLE = 0x200000
};

/* Protection and map flags of a mapping request. */
enum {
    MEM_PROT_EXEC = 0x1,
    MEM_PROT_WRITE = 0x2,
    MEM_PROT_READ = 0x4,
    MEM_MAP_SHARED = 0x2,
    MEM_MAP_PRIVATE = 0x4,
    MEM_MAP_LOCKED = 0x8,
    MEM_MAP_DENYWRITE = 0x10,
    MEM_MAP_NO_READ_AROUND = 0x20
};

struct MEM_vma_type;
struct MEM_proc_space_type;

/* The no-page routine supplies the page for an address of a mapping: a page
 * with a reference taken, null, or an error value (SYS_IS_ERR_PTR). */
typedef struct MEM_vm_ops_type {
    MEM_page_type *(*nopage)(struct MEM_vma_type *vma, uint32_t address);
} MEM_vm_ops_type;

/* One mapping: a range of virtual addresses of one address space. */
typedef struct MEM_vma_type {
    struct MEM_proc_space_type *space;
    uint32_t start;
    uint32_t end;                 /* exclusive */
    uint8_t *kstart;              /* host address of the first mapped file page */
    uint8_t *kend;                /* just past the mapped file pages */
    struct MEM_vma_type *next;    /* in address order */
    uint8_t spare;
    uint32_t flags;
    struct MEM_vma_type *rb_parent;
    struct MEM_vma_type *rb_right;  /* higher addresses */
    struct MEM_vma_type *rb_left;   /* lower addresses */
    uint32_t rb_color;              /* 3 while linked */
    MEM_list_type shared;           /* file's mapping list, or the pool's free list */
    const MEM_vm_ops_type *ops;
    uint32_t pgoff;
    struct FIL_file_type *file;
} MEM_vma_type;

/* The address space of one process. */
typedef struct MEM_proc_space_type {
    MEM_vma_type *mmap;        /* first mapping in address order */
    MEM_vma_type *mm_rb;       /* root of the search tree */
    MEM_vma_type *mmap_cache;  /* last found */
    uint32_t *pgd;             /* first-level table, 4096 entries */
    int32_t map_count;
    int32_t maj_flt;           /* faults that installed a page */
    int32_t min_flt;           /* faults that found it present, or failed */
    int32_t total_vm;
    int32_t locked_vm;
    uint32_t rss;
} MEM_proc_space_type;

/* Region flags. */
enum {
    MEM_RGN_TAKE_FRAMES = 0x1,
    MEM_RGN_SECTIONS = 0x2,
    MEM_RGN_SECTIONS_ONLY = 0x4,
    MEM_RGN_ALL_SPACES = 0x8
};

/* A fixed region entered into translation tables. */
typedef struct MEM_region_type {
    uint8_t space;
    uint16_t rights;  /* owner rights at bits 8..10, other spaces' at 0..2 */
    uint8_t flags;
    uint32_t phys;
    uint32_t virt;
    uint32_t size;
    uint32_t attrs;   /* 0 bufferable, 1 cacheable, 3..6 domain, 8..9 access */
} MEM_region_type;

#define MEM_ATTR_AP(attrs) (((attrs) >> 8) & 3u)
#define MEM_ATTR_DOMAIN(attrs) (((attrs) >> 3) & 0xFu)

/* First- and second-level entry types (their two low bits). */
enum {
    MEM_L1_EMPTY = 0,
    MEM_L1_COARSE = 1,
    MEM_L1_SECTION = 2,
    MEM_L2_LARGE = 1,
    MEM_L2_SMALL = 2
};

/* Register record of a processor exception: R0 to R12, SP, LR, CPSR, PC,
 * FSR, FAR. */
#define MEM_REG_CPSR 15
#define MEM_REG_PC 16
#define MEM_REG_COUNT 19

OMB_END_DECLS

#endif
