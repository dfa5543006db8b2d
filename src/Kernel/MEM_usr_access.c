/* Reading and writing memory that a caller passed to a privileged entry
 * point. Caller pointers are host pointers; before a byte moves, the whole
 * range must lie in memory the caller owns:
 *  - its own stack: the host thread's stack stands for a task's stack
 *    region (and is a host caller's own memory);
 *  - the kernel's image, which the original board keeps in RAM mapped into
 *    every address space (writable data only, for writes);
 *  - RAM pages that the caller's address space maps (a task: its
 *    process's space; a host thread: space 0);
 *  - a host buffer registered by the host program or the card build.
 * Anything else (unregistered heap, another thread's stack, wild
 * pointers) is refused without being touched. */
#include <link.h>
#include <pthread.h>
#include <string.h>

/* gcc says so with __SANITIZE_ADDRESS__, clang with __has_feature. */
#if defined(__SANITIZE_ADDRESS__)
#define MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_ASAN 1
#endif
#endif

#if defined(MEM_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "MEM_prv.h"
#include "SYS_err.h"
#include "TSK_win.h"
#include "UTL_assert.h"

typedef struct mem_area_type {
    uintptr_t lo;
    uintptr_t hi;
} mem_area_type;

static mem_area_type mem_host_bufs[MEM_USR_HOST_BUFS];
static pthread_mutex_t mem_host_bufs_mtx = PTHREAD_MUTEX_INITIALIZER;

#define MEM_IMAGE_SEGS 16
typedef struct mem_image_type {
    mem_area_type seg[MEM_IMAGE_SEGS];
    uint8_t writable[MEM_IMAGE_SEGS];
    uint32_t count;
    mem_area_type relro;
} mem_image_type;

static mem_image_type mem_image;
static pthread_once_t mem_image_once = PTHREAD_ONCE_INIT;
static const int mem_image_anchor = 1;

static OMB_TLS mem_area_type mem_own_stack;
static OMB_TLS int mem_own_stack_known;

static uintptr_t mem_min(uintptr_t a, uintptr_t b)
{
    return a < b ? a : b;
}

static uintptr_t mem_area_avail(const mem_area_type *a, uintptr_t p, uintptr_t want)
{
    if (p < a->lo || p >= a->hi)
        return 0;
    return mem_min(want, a->hi - p);
}

static int mem_image_segment(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    uintptr_t anchor = (uintptr_t)data;
    int ours = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        uintptr_t lo = info->dlpi_addr + ph->p_vaddr;
        if (ph->p_type == PT_LOAD && anchor >= lo && anchor < lo + ph->p_memsz)
            ours = 1;
    }
    if (!ours)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        uintptr_t lo = info->dlpi_addr + ph->p_vaddr;
        if (ph->p_type == PT_GNU_RELRO) {
            mem_image.relro.lo = lo;
            mem_image.relro.hi = lo + ph->p_memsz;
        }
        if (ph->p_type != PT_LOAD || mem_image.count >= MEM_IMAGE_SEGS)
            continue;
        mem_image.seg[mem_image.count].lo = lo;
        mem_image.seg[mem_image.count].hi = lo + ph->p_memsz;
        mem_image.writable[mem_image.count] = (ph->p_flags & PF_W) != 0;
        mem_image.count++;
    }
    return 1;
}

static void mem_image_find(void)
{
    dl_iterate_phdr(mem_image_segment, (void *)(uintptr_t)&mem_image_anchor);
}

/* Bytes from p, at most want, inside one segment of the kernel's image;
 * for writes only its writable data, less the relocated constants that
 * become read-only once the image is loaded. */
static uintptr_t mem_image_avail(uintptr_t p, uintptr_t want, int write)
{
    pthread_once(&mem_image_once, mem_image_find);
    for (uint32_t i = 0; i < mem_image.count; i++) {
        uintptr_t n = mem_area_avail(&mem_image.seg[i], p, want);
        if (!n)
            continue;
        if (!write)
            return n;
        if (!mem_image.writable[i] || (p >= mem_image.relro.lo && p < mem_image.relro.hi))
            return 0;
        if (p < mem_image.relro.lo && p + n > mem_image.relro.lo)
            n = mem_image.relro.lo - p;
        return n;
    }
    return 0;
}

int MEM_usr_in_image(uintptr_t p, uintptr_t len, int write)
{
    return len && mem_image_avail(p, len, write) == len;
}

static const mem_area_type *mem_stack_of_caller(void)
{
    if (!mem_own_stack_known) {
        pthread_attr_t attr;
        void *addr = NULL;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
                mem_own_stack.lo = (uintptr_t)addr;
                mem_own_stack.hi = (uintptr_t)addr + size;
            }
            pthread_attr_destroy(&attr);
        }
        mem_own_stack_known = 1;
    }
    return &mem_own_stack;
}

static uintptr_t mem_host_buf_avail(uintptr_t p, uintptr_t want)
{
    uintptr_t n = 0;
    pthread_mutex_lock(&mem_host_bufs_mtx);
    for (uint32_t i = 0; i < MEM_USR_HOST_BUFS && !n; i++)
        n = mem_area_avail(&mem_host_bufs[i], p, want);
    pthread_mutex_unlock(&mem_host_bufs_mtx);
    return n;
}

static int mem_l2_maps(const uint32_t *l2, uint32_t phys)
{
    for (uint32_t k = 0; k < MEM_L2_ENTRIES; k++) {
        uint32_t e = l2[k];
        if ((e & 3) == MEM_L2_SMALL && (e & 0xFFFFF000u) == (phys & 0xFFFFF000u))
            return 1;
        if ((e & 3) == MEM_L2_LARGE && (e & 0xFFFF0000u) == (phys & 0xFFFF0000u))
            return 1;
    }
    return 0;
}

/* Whether some virtual address of the table reaches the physical page. */
static int mem_space_maps(const uint32_t *pgd, uint32_t phys)
{
    if (MEM_walk(pgd, phys) == phys)
        return 1; /* the RAM region onto itself */
    for (uint32_t i = 0; i < MEM_L1_ENTRIES; i++) {
        uint32_t l1 = pgd[i];
        if ((l1 & 3) == MEM_L1_SECTION && (l1 & 0xFFF00000u) == (phys & 0xFFF00000u))
            return 1;
        if ((l1 & 3) != MEM_L1_COARSE)
            continue;
        const uint32_t *l2 = (const uint32_t *)(const void *)MEM_phys_to_host(l1 & 0xFFFFFC00u);
        if (l2 && mem_l2_maps(l2, phys))
            return 1;
    }
    return 0;
}

static uintptr_t mem_ram_avail(uintptr_t p, uintptr_t want)
{
    uint32_t phys = MEM_host_to_phys((const void *)p);
    if (!phys)
        return 0;
    const uint32_t *pgd =
        TSK_win_caller() == TSK_CALLER_TASK ? MEM_space_cur()->pgd : MEM_l1_tables[0];
    uintptr_t done = 0;
    while (done < want && phys) {
        if (!mem_space_maps(pgd, phys & ~MEM_PAGE_MASK))
            break;
        uintptr_t in_page = MEM_PAGE_SIZE - (phys & MEM_PAGE_MASK);
        uintptr_t n = mem_min(in_page, want - done);
        done += n;
        phys = MEM_host_to_phys((const void *)(p + done));
    }
    return done;
}

/* Locals that the address sanitizer moved into a fake frame are still
 * the calling thread's own. */
static uintptr_t mem_fake_stack_avail(uintptr_t p, uintptr_t want)
{
#if defined(MEM_ASAN)
    void *beg = NULL;
    void *end = NULL;
    void *fake = __asan_get_current_fake_stack();
    if (fake && __asan_addr_is_in_fake_stack(fake, (void *)p, &beg, &end)) {
        mem_area_type frame = {(uintptr_t)beg, (uintptr_t)end};
        return mem_area_avail(&frame, p, want);
    }
#else
    (void)p;
    (void)want;
#endif
    return 0;
}

/* Bytes from p, at most want, inside one area of the caller's memory. */
static uintptr_t mem_usr_avail(uintptr_t p, uintptr_t want, int write)
{
    if (!p || !want)
        return 0;
    uintptr_t n = mem_area_avail(mem_stack_of_caller(), p, want);
    if (!n)
        n = mem_fake_stack_avail(p, want);
    if (!n)
        n = mem_host_buf_avail(p, want);
    if (!n)
        n = mem_image_avail(p, want, write);
    if (!n)
        n = mem_ram_avail(p, want);
    return n;
}

static int mem_usr_range_ok(const void *ptr, uint32_t len, int write)
{
    uintptr_t p = (uintptr_t)ptr;
    if (!p || p > UINTPTR_MAX - len)
        return 0;
    if (len == 0)
        return 1;
    return mem_usr_avail(p, len, write) == len;
}

int32_t MEM_usr_host_buf_add(const void *buf, uint32_t len)
{
    uintptr_t p = (uintptr_t)buf;
    if (!p || !len || p > UINTPTR_MAX - len)
        return ERR_INVAL;
    int32_t status = ERR_NOMEM;
    pthread_mutex_lock(&mem_host_bufs_mtx);
    for (uint32_t i = 0; i < MEM_USR_HOST_BUFS; i++) {
        if (mem_host_bufs[i].hi == 0) {
            mem_host_bufs[i].lo = p;
            mem_host_bufs[i].hi = p + len;
            status = ERR_NO_ERR;
            break;
        }
    }
    pthread_mutex_unlock(&mem_host_bufs_mtx);
    return status;
}

void MEM_usr_host_buf_remove(const void *buf)
{
    pthread_mutex_lock(&mem_host_bufs_mtx);
    for (uint32_t i = 0; i < MEM_USR_HOST_BUFS; i++) {
        if (mem_host_bufs[i].lo == (uintptr_t)buf && mem_host_bufs[i].hi) {
            mem_host_bufs[i].lo = 0;
            mem_host_bufs[i].hi = 0;
        }
    }
    pthread_mutex_unlock(&mem_host_bufs_mtx);
}

uint32_t MEM_copy_from_usr(void *dst, const void *src, uint32_t len)
{
    if (!src || !mem_usr_range_ok(src, len, MEM_USR_READ))
        return len;
    if (len)
        memcpy(dst, src, len);
    return 0;
}

uint32_t MEM_copy_to_usr(void *dst, const void *src, uint32_t len)
{
    if (!dst || !mem_usr_range_ok(dst, len, MEM_USR_WRITE))
        return len;
    if (len)
        memcpy(dst, src, len);
    return 0;
}

int MEM_usr_ptr_ok(uint32_t kind, const void *ptr, uint32_t len)
{
    return mem_usr_range_ok(ptr, len, kind == MEM_USR_WRITE) ? 1 : 0;
}

static int32_t mem_get_usr(void *out, const void *src, uint32_t len)
{
    if (!src || !mem_usr_range_ok(src, len, MEM_USR_READ)) {
        UTL_ASSERT_FALSE();
        return ERR_FAULT;
    }
    memcpy(out, src, len);
    return ERR_NO_ERR;
}

static int32_t mem_put_usr(void *dst, const void *value, uint32_t len)
{
    if (!dst || !mem_usr_range_ok(dst, len, MEM_USR_WRITE)) {
        UTL_ASSERT_FALSE();
        return ERR_FAULT;
    }
    memcpy(dst, value, len);
    return ERR_NO_ERR;
}

int32_t MEM_get_usr_u8(uint8_t *out, const void *src)
{
    return mem_get_usr(out, src, sizeof *out);
}

int32_t MEM_get_usr_u16(uint16_t *out, const void *src)
{
    return mem_get_usr(out, src, sizeof *out);
}

int32_t MEM_get_usr_u32(uint32_t *out, const void *src)
{
    return mem_get_usr(out, src, sizeof *out);
}

int32_t MEM_put_usr_u8(void *dst, uint8_t value)
{
    return mem_put_usr(dst, &value, sizeof value);
}

int32_t MEM_put_usr_u16(void *dst, uint16_t value)
{
    return mem_put_usr(dst, &value, sizeof value);
}

int32_t MEM_put_usr_u32(void *dst, uint32_t value)
{
    return mem_put_usr(dst, &value, sizeof value);
}

/* The terminator must lie in the caller's memory too; the string is
 * read a page at a time so that nothing past it is touched. */
int32_t MEM_usr_strlen(const char *str)
{
    uintptr_t p = (uintptr_t)str;
    if (!p)
        return ERR_FAULT;
    uintptr_t len = 0;
    for (;;) {
        uintptr_t chunk = MEM_PAGE_SIZE - ((p + len) & MEM_PAGE_MASK);
        uintptr_t n = mem_usr_avail(p + len, chunk, MEM_USR_READ);
        if (!n)
            return ERR_FAULT;
        const char *end = memchr(str + len, 0, n);
        if (end) {
            len = (uintptr_t)(end - str);
            return len > INT32_MAX ? ERR_FAULT : (int32_t)len;
        }
        len += n;
        if (len > INT32_MAX)
            return ERR_FAULT;
    }
}
