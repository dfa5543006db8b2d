/* File and anonymous mappings: placing them, creating them locked and
 * fully present, and the no-page routine of file mappings. */
#include "FIL_files.h"
#include "MEM_prv.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Automatic placement searches from MEM_MMAP_BASE up to MEM_MMAP_END, a window of 0x10000000
   bytes. A hint is held only to the upper bound, so it may lie below the base. */
#define MEM_MMAP_BASE 0x20000000u
#define MEM_MMAP_END 0x30000000u
#define MEM_MMAP_MAX_LEN 0x8000000u
/* Exclusive bound on the bytes one space may map: the test is >=, so a total of exactly 0x9600000
   still passes. */
#define MEM_MMAP_MAX_MAPPED 0x9600001u
#define MEM_MAX_MAP_COUNT 100
/* Must stay a power of two, because MEM_filemap_read_around rounds down with a mask built from it. */
#define MEM_READ_AROUND 16u

const MEM_vm_ops_type MEM_filemap_ops = {MEM_filemap_nopage};

/* Gives NULL for a missing file or dentry, and the inode of a dentry may be NULL as well, so
   callers test the result before using it. */
FIL_inode_type *MEM_file_inode(const FIL_file_type *file)
{
    return (file && file->dentry) ? file->dentry->inode : NULL;
}

/* Translates only the request bits. The MAY bits and the sharing bits are added by MEM_do_mmap,
   since they depend on the file and the mapping type. */
uint32_t MEM_vm_flags(uint32_t prot, uint32_t map_flags)
{
    uint32_t flags = MEM_VM_LOCKED; /* every mapping is locked and populated */
    if (prot & MEM_PROT_READ)
        flags |= MEM_VM_READ;
    if (prot & MEM_PROT_WRITE)
        flags |= MEM_VM_WRITE;
    if (prot & MEM_PROT_EXEC)
        flags |= MEM_VM_EXEC;
    if (map_flags & MEM_MAP_LOCKED)
        flags |= MEM_VM_LOCKED;
    if (map_flags & MEM_MAP_DENYWRITE)
        flags |= MEM_VM_DENYWRITE;
    if (map_flags & MEM_MAP_NO_READ_AROUND)
        flags |= MEM_VM_NO_READ_AROUND;
    return flags;
}

/* Placed mappings keep one unmapped page between them. */
uint32_t MEM_get_unmapped_area(uint32_t hint, uint32_t len)
{
    if (len > MEM_ram_size) {
        UTL_ASSERT_FALSE();
        return (uint32_t)ERR_NOMEM;
    }
    if (hint & MEM_PAGE_MASK)
        UTL_ASSERT_FALSE();
    MEM_proc_space_type *space = MEM_space_cur();
    /* Comparing len with the space left above the hint, instead of testing hint + len, keeps the
       sum from wrapping. A hint that does not fit or is taken is no error: the search below runs
       instead. */
    if (hint && hint < MEM_MMAP_END && len <= MEM_MMAP_END - hint) {
        MEM_vma_type *vma = MEM_find_vma(space, hint);
        if (!vma || hint + len <= vma->start)
            return hint;
    }
    uint32_t addr = MEM_MMAP_BASE;
    for (;;) {
        if (len > MEM_MMAP_END - addr)
            return (uint32_t)ERR_NOMEM;
        MEM_vma_type *vma = MEM_find_vma(space, addr);
        if (!vma || addr + len <= vma->start)
            return addr;
        /* Ensures the next addr is at most MEM_MMAP_END; otherwise MEM_MMAP_END - addr would wrap
           and the length test would accept anything. */
        if (vma->end > MEM_MMAP_END - MEM_PAGE_SIZE)
            return (uint32_t)ERR_NOMEM;
        addr = vma->end + MEM_PAGE_SIZE;
    }
}

static int32_t mem_mmap_file_flags(FIL_file_type *file, uint32_t prot, uint32_t type, uint32_t *flags)
{
    /* A shared mapping could write to the file, so it is refused for a file open for appending
       writes, and PROT_WRITE needs a file open for writing. */
    if (type == MEM_MAP_SHARED) {
        if (((file->flags & FIL_OPEN_APPEND) && (file->mode & FIL_OPEN_WRITE)) ||
            ((prot & MEM_PROT_WRITE) && !(file->mode & FIL_OPEN_WRITE)))
            return ERR_ACCES;
        *flags |= MEM_VM_SHARED | MEM_VM_MAYSHARE;
        /* A shared mapping of a file not open for writing keeps only MAYSHARE. Without SHARED and
           MAYWRITE, MEM_filemap_generic_mmap does not expect a writepage routine for it. */
        if (!(file->mode & FIL_OPEN_WRITE))
            *flags &= ~(uint32_t)(MEM_VM_MAYWRITE | MEM_VM_SHARED);
    } else if (type != MEM_MAP_PRIVATE) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (!(file->mode & FIL_OPEN_READ)) {
        UTL_ASSERT_FALSE();
        return ERR_ACCES;
    }
    return ERR_NO_ERR;
}

static int32_t mem_mmap_check_room(MEM_proc_space_type *space, uint32_t addr, uint32_t len, uint32_t flags)
{
    MEM_vma_type *vma = MEM_find_vma(space, addr);
    if (vma && vma->start < addr + len) {
        UTL_ASSERT_FALSE();
        return ERR_NOMEM;
    }
    /* Widened to 64 bits so that the page count times the page size cannot overflow before the
       comparison. */
    if ((uint64_t)space->total_vm * MEM_PAGE_SIZE + len >= MEM_MMAP_MAX_MAPPED) {
        UTL_ASSERT_FALSE();
        return ERR_NOMEM;
    }
    /* Only private writable mappings need frames of their own here. If too few are free, the page
       cache is asked to give up pages, and the mapping fails when it yields fewer than needed. */
    if ((flags & (MEM_VM_WRITE | MEM_VM_SHARED)) == MEM_VM_WRITE) {
        uint32_t pages = len >> MEM_PAGE_SHIFT;
        if (!MEM_pages_available(pages) && MEM_page_cache_shrink(pages) < pages)
            return ERR_NOMEM;
    }
    return ERR_NO_ERR;
}

/* Undoes a mapping that was made but cannot be used: nothing of it
 * stays, and the pages it took go back. */
static void mem_mmap_undo(MEM_proc_space_type *space, MEM_vma_type *vma, int linked)
{
    if (linked) {
        /* A file mapping is known to its user by its kernel address, an anonymous one by its
           start. kstart is set only once MEM_filemap_kernel_range has fully succeeded, so earlier
           failures use the start. */
        uintptr_t returned = vma->kstart ? (uintptr_t)vma->kstart : vma->start;
        MEM_do_munmap(space, returned, vma->end - vma->start);
        return;
    }
    MEM_zap_range(vma, vma->start, vma->end - vma->start);
    if (vma->file)
        FIL_files_put(vma->file);
    MEM_vma_free(vma);
}

/* Binds the file to a vma that is not linked yet. On failure the write denial is already lifted
   here, but the file reference stays with vma->file, and mem_mmap_undo drops it. */
static int32_t mem_mmap_attach(MEM_vma_type *vma, FIL_file_type *file, int shared, int *denied)
{
    *denied = 0;
    if (!file) {
        if (shared) { /* anonymous memory is private */
            UTL_ASSERT_FALSE();
            return ERR_INVAL;
        }
        return ERR_NO_ERR;
    }
    if (vma->flags & MEM_VM_GROWS)
        UTL_ASSERT_FALSE();
    if (vma->flags & MEM_VM_DENYWRITE) {
        int32_t status = FIL_perm_deny_write(file);
        if (status != ERR_NO_ERR)
            return status;
        *denied = 1;
    }
    /* Stored together with taking the reference, so that undoing puts the file exactly when it was
       taken. The file's own mmap routine runs after this and can rely on vma->file. */
    vma->file = file;
    FIL_files_get(file);
    int32_t status = file->ops->mmap(file, vma);
    if (status == ERR_NO_ERR)
        return ERR_NO_ERR;
    if (*denied)
        FIL_perm_allow_write(file);
    *denied = 0;
    /* A positive result counts as failure too and becomes ERR_INVAL. */
    return status < 0 ? status : ERR_INVAL;
}

uintptr_t MEM_do_mmap(FIL_file_type *file, uint32_t hint, uint32_t length, uint32_t pgoff, uint32_t prot,
                      uint32_t map_flags)
{
    if (file && !(file->ops && file->ops->mmap))
        return SYS_ERR_PTR(ERR_NOEXEC);
    /* Above 0xFFFFF000 the rounding below would wrap: 0xFFFFF001 + 0xFFF is 0, which would give an
       empty mapping. */
    if (length == 0 || length > 0xFFFFF000u) {
        UTL_ASSERT_FALSE();
        return SYS_ERR_PTR(ERR_INVAL);
    }
    uint32_t len = (length + MEM_PAGE_MASK) & ~MEM_PAGE_MASK;
    /* Offset and length together must stay within MEM_MMAP_MAX_LEN: one page at pgoff 0x7FFF ends
       exactly at 0x8000000 and passes, at pgoff 0x8000 it is refused. */
    if (len > MEM_MMAP_MAX_LEN || pgoff > (UINT32_MAX >> MEM_PAGE_SHIFT) ||
        (uint64_t)len + ((uint64_t)pgoff << MEM_PAGE_SHIFT) > MEM_MMAP_MAX_LEN) {
        UTL_ASSERT_FALSE();
        return SYS_ERR_PTR(ERR_INVAL);
    }
    MEM_proc_space_type *space = MEM_space_cur();
    if (space->map_count > MEM_MAX_MAP_COUNT) {
        UTL_ASSERT_FALSE();
        return SYS_ERR_PTR(ERR_NOMEM);
    }
    uint32_t addr = MEM_get_unmapped_area(hint, len);
    if (SYS_IS_ERR32(addr))
        return SYS_ERR_PTR((int32_t)addr);
    if (addr & MEM_PAGE_MASK)
        UTL_ASSERT_FALSE();

    uint32_t flags = MEM_vm_flags(prot, map_flags) | MEM_VM_MAYREAD | MEM_VM_MAYWRITE | MEM_VM_MAYEXEC;
    uint32_t type = map_flags & (MEM_MAP_SHARED | MEM_MAP_PRIVATE);
    int32_t status;
    if (file) {
        status = mem_mmap_file_flags(file, prot, type, &flags);
        if (status != ERR_NO_ERR)
            return SYS_ERR_PTR(status);
    } else {
        /* Anonymous memory is writable whatever prot says, so a private one always goes through
           the free-page test in mem_mmap_check_room. */
        flags |= MEM_VM_MAYSHARE | MEM_VM_WRITE;
        if (type != MEM_MAP_SHARED) {
            if (type != MEM_MAP_PRIVATE)
                UTL_ASSERT_FALSE();
            flags &= ~(uint32_t)(MEM_VM_SHARED | MEM_VM_MAYSHARE);
        }
    }
    status = mem_mmap_check_room(space, addr, len, flags);
    if (status != ERR_NO_ERR)
        return SYS_ERR_PTR(status);

    MEM_vma_type *vma = MEM_vma_alloc();
    if (!vma)
        return SYS_ERR_PTR(ERR_NOMEM);
    vma->space = space;
    vma->start = addr;
    vma->end = addr + len;
    vma->flags = flags;
    vma->pgoff = pgoff;
    int denied;
    status = mem_mmap_attach(vma, file, type == MEM_MAP_SHARED, &denied);
    if (status != ERR_NO_ERR) {
        /* The vma is on no list yet, so it is taken apart by hand instead of through
           MEM_do_munmap. */
        mem_mmap_undo(space, vma, 0);
        return SYS_ERR_PTR(status);
    }

    MEM_vma_link(space, vma);
    /* The temporary denial has covered the time from before the file's mmap routine until the vma
       was linked. */
    if (denied)
        FIL_perm_allow_write(file); /* the mapping keeps its own denial */
    space->total_vm += (int32_t)(len >> MEM_PAGE_SHIFT);
    space->locked_vm += (int32_t)(len >> MEM_PAGE_SHIFT);
    /* All pages are brought in now, and a page that cannot be had fails the whole call. The file
       case below depends on this, as it looks the pages up in the page cache. */
    status = MEM_populate_range(addr, addr + len);
    if (status != ERR_NO_ERR) {
        mem_mmap_undo(space, vma, 1);
        return SYS_ERR_PTR(status);
    }
    if (!file)
        return addr; /* anonymous memory: its pages are reached by translation */
    uintptr_t k = MEM_filemap_kernel_range(vma);
    /* The error is held in k, so it can still be returned after the vma has been freed. */
    if (SYS_IS_ERR_PTR(k))
        mem_mmap_undo(space, vma, 1);
    return k;
}

/* The locked entry to MEM_do_mmap, which takes no lock itself and changes the space's mappings and
   counters. */
uintptr_t MEM_filemap_mmap(FIL_file_type *file, uint32_t hint, uint32_t length, uint32_t pgoff, uint32_t prot,
                           uint32_t map_flags)
{
    int taken = MEM_LOCK(MEM_MAP_SMPHR, MEM_WAIT_FOREVER);
    uintptr_t r = MEM_do_mmap(file, hint, length, pgoff, prot, map_flags);
    MEM_UNLOCK(MEM_MAP_SMPHR, taken);
    return r;
}

/* The kernel address of the mapped file pages, which populating laid on
 * consecutive frames. */
uintptr_t MEM_filemap_kernel_range(MEM_vma_type *vma)
{
    FIL_inode_type *inode = MEM_file_inode(vma->file);
    if (!inode)
        return SYS_ERR_PTR(ERR_NOMEM);
    MEM_addr_space_type *rec = inode->mapping;
    uint32_t pages = (vma->end - vma->start) >> MEM_PAGE_SHIFT;
    MEM_page_type *page = MEM_page_cache_find(rec, vma->pgoff);
    if (!page)
        return SYS_ERR_PTR(ERR_NOMEM);
    uint8_t *k = page->kaddr;
    /* The reference from the lookup is needed only while kaddr is read. */
    MEM_page_put(page);
    for (uint32_t i = 1; i < pages; i++) {
        page = MEM_page_cache_find(rec, vma->pgoff + i);
        if (!page) {
            UTL_ASSERT_FALSE();
            return SYS_ERR_PTR(ERR_NOMEM);
        }
        uint8_t *at = page->kaddr;
        MEM_page_put(page);
        /* The caller gets one linear address, so page i must lie exactly i pages after the first:
           with three pages at k, the others must be at k + 0x1000 and k + 0x2000. */
        if (at != k + (size_t)i * MEM_PAGE_SIZE) {
            UTL_ASSERT_FALSE();
            return SYS_ERR_PTR(ERR_NOMEM);
        }
    }
    vma->kstart = k;
    vma->kend = k + (size_t)pages * MEM_PAGE_SIZE;
    return (uintptr_t)k;
}

/* Reads the aligned group of 16 pages around index, cut off at end. index must be below end, or
   end - start could wrap. For index 37 and end 100 it reads pages 32 to 47 in one call; with end
   40 it reads 32 to 39 one by one and stops at the first failure. */
int32_t MEM_filemap_read_around(FIL_file_type *file, uint32_t index, uint32_t end)
{
    uint32_t start = index & ~(MEM_READ_AROUND - 1);
    if (end - start < MEM_READ_AROUND) {
        int32_t status = ERR_NO_ERR;
        for (uint32_t i = start; i < end && status == ERR_NO_ERR; i++)
            status = MEM_page_cache_read_pages(file, i, 1);
        return status;
    }
    return MEM_page_cache_read_pages(file, start, MEM_READ_AROUND);
}

/* The page of a file mapping; a page at or beyond the end of the file is
 * refused with ERR_FAULT, so the fault fails instead of mapping a page
 * that holds nothing of the file. */
MEM_page_type *MEM_filemap_nopage(MEM_vma_type *vma, uint32_t addr)
{
    FIL_file_type *file = vma->file;
    FIL_inode_type *inode = MEM_file_inode(file);
    if (!inode)
        return (MEM_page_type *)SYS_ERR_PTR(ERR_FAULT);
    MEM_addr_space_type *rec = inode->mapping;
    uint32_t index = ((addr - vma->start) >> MEM_PAGE_SHIFT) + vma->pgoff;
    /* Rounded up so that a partial last page counts: a size of 0x1801 gives 2 pages. The 64-bit
       sum keeps sizes near the 32-bit limit from wrapping. */
    uint32_t file_pages = (uint32_t)(((uint64_t)inode->size + MEM_PAGE_MASK) >> MEM_PAGE_SHIFT);
    if (index >= file_pages)
        return (MEM_page_type *)SYS_ERR_PTR(ERR_FAULT);
    uint32_t map_end = ((vma->end - vma->start) >> MEM_PAGE_SHIFT) + vma->pgoff;

    /* The first pass normally misses and reads, the second finds what was read. The page is
       returned with the reference from the lookup, which then belongs to the caller. */
    for (int tries = 0; tries < 2; tries++) {
        MEM_page_type *page = MEM_page_cache_find(rec, index);
        if (page) {
            if (page->flags & MEM_PG_UPTODATE)
                return page;
            /* The page is cached but not valid, so it is read again in place, marked busy
               meanwhile. Success needs both a good status and the UPTODATE flag; otherwise the
               reference is dropped and NULL reports the failed read. */
            page->flags |= MEM_PG_BUSY;
            int32_t status = (rec->ops && rec->ops->readpage) ? rec->ops->readpage(file, page) : ERR_IO;
            page->flags &= (uint16_t)~MEM_PG_BUSY;
            if (status == ERR_NO_ERR && (page->flags & MEM_PG_UPTODATE))
                return page;
            MEM_page_put(page);
            return NULL;
        }
        int32_t status;
        if (index < map_end && !(vma->flags & MEM_VM_NO_READ_AROUND))
            status = MEM_filemap_read_around(file, index, map_end < file_pages ? map_end : file_pages);
        else
            status = MEM_page_cache_read_pages(file, index, 1);
        /* Only lack of memory ends the attempt at once. After other errors the next lookup
           decides, since the wanted page may be there although a neighbour failed. */
        if (status == ERR_NOMEM)
            return (MEM_page_type *)SYS_ERR_PTR(ERR_NOMEM);
    }
    return NULL;
}

int32_t MEM_filemap_generic_mmap(FIL_file_type *file, MEM_vma_type *vma)
{
    FIL_inode_type *inode = MEM_file_inode(file);
    const FIL_page_ops_type *ops = inode ? inode->mapping->ops : NULL;
    if ((vma->flags & (MEM_VM_SHARED | MEM_VM_MAYWRITE)) == (MEM_VM_SHARED | MEM_VM_MAYWRITE) &&
        !(ops && ops->writepage))
        UTL_ASSERT_FALSE();
    /* Faults on the mapping reach MEM_filemap_nopage through this table, which is installed only
       if the file can read single pages. */
    if (ops && ops->readpage)
        vma->ops = &MEM_filemap_ops;
    return ERR_NO_ERR;
}
