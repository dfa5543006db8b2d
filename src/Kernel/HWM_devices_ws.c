/* The host-file device "ws": major 2, minor "NOR_FLASH0", the card image
 * file that the host names, in 512-byte blocks. It remembers the end of
 * the highest block written since the last format, so that the card build
 * can cut the zero-filled tail off the image at the end.
 *
 * Staged, the device works on a new file beside the named one, which
 * becomes the image only when the card build commits it: a build that
 * fails, is refused or is stopped leaves the named file as it was, and
 * builds side by side each put a whole image in place. */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include "HWM_devices.h"
#include "HWM_host_file.h"
#include "SIM_host.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define HWM_WS_MINORS 2
#define HWM_WS_DEFAULT_SIZE 0x1000000u
#define HWM_WS_BLK_SHIFT 9
#define HWM_WS_FORMAT_CHUNK 4096u
#define HWM_WS_TRIM_UNIT 2048u
#define HWM_WS_RUN_MAX 512u

static const char *const hwm_ws_names[1] = {"NOR_FLASH0"};

static const HWM_blk_dev_ops_type hwm_ws_ops = {
    HWM_devices_ws_open, NULL, HWM_devices_ws_ioctl, NULL,
};

static const HWM_blk_rqst_ops_type hwm_ws_rqst_ops = {
    HWM_devices_ws_transfer, HWM_devices_ws_write, HWM_devices_ws_write_run,
};

static HWM_blk_minor_type hwm_ws_minor = {HWM_WS_DEFAULT_SIZE, HWM_WS_BLK_SHIFT, &hwm_ws_rqst_ops, NULL};
static HWM_blk_dev_type hwm_ws_dev;
static int hwm_ws_files[HWM_WS_MINORS] = {-1, -1};
static uint64_t hwm_ws_mark;
static uint32_t hwm_ws_staged;
static HWM_host_new_file_type hwm_ws_new = HWM_HOST_NEW_FILE_NONE;
static const char *hwm_ws_path;
static int hwm_ws_error; /* of the image file's open */
/* The host's error of the first write of the image file that failed since
 * the start (the card build cannot give a whole image after it). */
static int hwm_ws_write_err;

static int32_t hwm_ws_pwritev(int fd, struct iovec *iov, uint32_t count, uint64_t offset);

/* Notes a failed write of the image file; ERR_IO. */
static int32_t hwm_ws_write_failed(int err)
{
    if (hwm_ws_write_err == 0)
        hwm_ws_write_err = err != 0 ? err : EIO;
    return ERR_IO;
}

void HWM_devices_ws_set_staged(uint32_t staged)
{
    hwm_ws_staged = staged ? 1u : 0u;
}

void HWM_devices_ws_init(void)
{
    HWM_devices_ws_discard(); /* a second start in the same host process */
    for (uint32_t i = 0; i < HWM_WS_MINORS; i++) {
        if (hwm_ws_files[i] >= 0)
            close(hwm_ws_files[i]);
        hwm_ws_files[i] = -1;
    }
    memset(&hwm_ws_dev, 0, sizeof hwm_ws_dev);
    hwm_ws_mark = 0;
    hwm_ws_write_err = 0;
    const char *path = (const char *)SIM_proc_rqst(SIM_RQST_LOAD_OUT);
    uint32_t size = (uint32_t)SIM_proc_rqst(SIM_RQST_IMAGE_SIZE);
    hwm_ws_path = path;
    hwm_ws_minor.size = size;
    hwm_ws_minor.owner = NULL;

    int fd = -1;
    if (!hwm_ws_staged)
        fd = HWM_host_file_open(path, 1);
    else if (HWM_host_file_new(path, &hwm_ws_new) == 0)
        fd = hwm_ws_new.fd;
    hwm_ws_error = fd < 0 ? errno : 0;
    struct stat st;
    if (fd < 0) {
        UTL_DBG(UTL_DBG_ERR, "unable to open device file %s\n", path ? path : "");
    } else if (fstat(fd, &st) != 0 || (uint64_t)st.st_size != size) {
        if (ftruncate(fd, (off_t)size) != 0)
            UTL_DBG(UTL_DBG_ERR, "unable to size device file %s\n", path);
    }
    hwm_ws_files[0] = fd;

    /* Registered even without its file: every access then fails. */
    hwm_ws_dev.major = HWM_MAJOR_WS;
    hwm_ws_dev.names = hwm_ws_names;
    hwm_ws_dev.minor_cnt = 1;
    hwm_ws_dev.ops = &hwm_ws_ops;
    hwm_ws_dev.minors = &hwm_ws_minor;
    hwm_ws_dev.priv = NULL;
    HWM_devices_register(&hwm_ws_dev);
}

int32_t HWM_devices_ws_open(FIL_inode_type *inode, FIL_file_type *file)
{
    (void)file;
    if (HWM_DEV_MAJOR(inode->dev) != HWM_MAJOR_WS)
        return ERR_NODEV;
    if (HWM_DEV_MINOR(inode->dev) >= HWM_WS_MINORS)
        return ERR_INVAL;
    return ERR_NO_ERR;
}

int32_t HWM_devices_ws_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t cmd, uint32_t arg)
{
    (void)file;
    if (HWM_DEV_MAJOR(inode->dev) != HWM_MAJOR_WS)
        return ERR_NODEV;
    uint32_t minor = HWM_DEV_MINOR(inode->dev);
    if (minor >= HWM_WS_MINORS) {
        UTL_ASSERT_FALSE();
        return ERR_NODEV;
    }
    if (cmd != HWM_IOCTL_FORMAT) {
        UTL_ASSERT_FALSE();
        return ERR_NOT_SUPPORTED;
    }
    int32_t status = HWM_devices_ws_format(minor, (uint8_t)arg);
    return status == ERR_NO_ERR ? (int32_t)hwm_ws_minor.size : status;
}

/* Fills the device with the fill byte, whole 4096-byte pieces up to its
 * size; nothing counts as written afterwards. A zero fill writes nothing:
 * the file is emptied and extended, and the host reads the hole as zero
 * bytes, so only what the card build writes later costs a write. */
static int32_t hwm_ws_fill(int fd, uint64_t end, uint8_t fill)
{
    if (fill == 0) {
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, (off_t)end) != 0) {
            int err = errno;
            hwm_ws_write_failed(err); /* a host without sparse files may have no room for it */
            return -err;
        }
        return ERR_NO_ERR;
    }
    uint8_t chunk[HWM_WS_FORMAT_CHUNK];
    memset(chunk, fill, sizeof chunk);
    for (uint64_t done = 0; done < end; done += sizeof chunk) {
        ssize_t n = pwrite(fd, chunk, sizeof chunk, (off_t)done);
        if (n != (ssize_t)sizeof chunk) {
            int err = n < 0 ? errno : ENOSPC;
            hwm_ws_write_failed(err);
            return -err;
        }
    }
    return ERR_NO_ERR;
}

int32_t HWM_devices_ws_format(uint32_t minor, uint8_t fill)
{
    if (minor >= hwm_ws_dev.minor_cnt) {
        UTL_ASSERT_FALSE();
        return ERR_NODEV;
    }
    hwm_ws_mark = 0;
    UTL_DBG(UTL_DBG_ALWAYS, "ws formatting device\n");
    int32_t status = HWM_chip_enable(HWM_CHIP_CARD, minor, 1);
    if (status != ERR_NO_ERR)
        return status;
    uint64_t end = ((uint64_t)hwm_ws_minor.size + HWM_WS_FORMAT_CHUNK - 1) / HWM_WS_FORMAT_CHUNK;
    end *= HWM_WS_FORMAT_CHUNK;
    status = hwm_ws_fill(hwm_ws_files[minor], end, fill);
    HWM_chip_disable(HWM_CHIP_CARD, minor, 1);
    return status;
}

/* The minor of a buffer's device, with the device held; null (device
 * released) after a failed check. */
static HWM_blk_minor_type *hwm_ws_minor_of(const HWM_buffer_type *buf, int32_t *status)
{
    uint16_t dev = buf->dev ? *buf->dev : 0;
    HWM_blk_dev_type *d = HWM_devices_get(dev);
    if (SYS_IS_ERR_PTR(d)) {
        *status = (int32_t)(intptr_t)d;
        return NULL;
    }
    if (!d->minors || HWM_DEV_MINOR(dev) >= d->minor_cnt) {
        UTL_ASSERT_FALSE();
        HWM_devices_put(dev);
        *status = ERR_INVAL;
        return NULL;
    }
    return &d->minors[HWM_DEV_MINOR(dev)];
}

/* A buffer of the device block size is that block. A larger buffer lies
 * at its block number times its own size and moves whole: the blocks it
 * covers are the ones it holds. */
static int32_t hwm_ws_place(const HWM_blk_minor_type *m, const HWM_buffer_type *buf, uint64_t *offset)
{
    if (buf->size_shift != m->blk_shift && (buf->size_shift < m->blk_shift || m->blk_shift == 0)) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    *offset = (uint64_t)buf->block << buf->size_shift;
    return ERR_NO_ERR;
}

static int32_t hwm_ws_read_run(int fd, const HWM_blk_minor_type *m, HWM_buffer_type **bufs, uint32_t run)
{
    uint64_t offset;
    int32_t status = hwm_ws_place(m, bufs[0], &offset);
    if (status != ERR_NO_ERR)
        return status;
    size_t bytes = (size_t)run << bufs[0]->size_shift;
    if (pread(fd, bufs[0]->data, bytes, (off_t)offset) != (ssize_t)bytes)
        return ERR_IO;
    for (uint32_t i = 0; i < run; i++)
        bufs[i]->state |= HWM_BUF_UPTODATE;
    return ERR_NO_ERR;
}

int32_t HWM_devices_ws_transfer(HWM_buffer_type **bufs, uint32_t count, uint32_t run)
{
    if (count == 0)
        return ERR_NO_ERR;
    int32_t status = ERR_NO_ERR;
    HWM_blk_minor_type *m = hwm_ws_minor_of(bufs[0], &status);
    if (!m)
        return status;
    uint16_t dev = *bufs[0]->dev;
    status = HWM_chip_enable(HWM_CHIP_CARD, 0, 1);
    if (status == ERR_NO_ERR) {
        int fd = hwm_ws_files[HWM_DEV_MINOR(dev)];
        for (uint32_t i = 0; i < count && status == ERR_NO_ERR;) {
            uint32_t n = run ? run : 1;
            if (n > count - i)
                n = count - i;
            status = hwm_ws_read_run(fd, m, &bufs[i], n);
            i += n;
            run = 1;
        }
        HWM_chip_disable(HWM_CHIP_CARD, 0, 1);
    }
    HWM_devices_put(dev);
    return status;
}

int32_t HWM_devices_ws_write(HWM_buffer_type *buf)
{
    int32_t status = ERR_NO_ERR;
    HWM_blk_minor_type *m = hwm_ws_minor_of(buf, &status);
    if (!m)
        return status;
    uint16_t dev = *buf->dev;
    uint64_t offset = 0;
    status = hwm_ws_place(m, buf, &offset);
    if (status == ERR_NO_ERR) {
        UTL_DBG(UTL_DBG_ALWAYS, "ws writing blk nr %u\n", (unsigned)(offset >> m->blk_shift));
        status = HWM_chip_enable(HWM_CHIP_CARD, 0, 1);
    }
    if (status == ERR_NO_ERR) {
        size_t bytes = (size_t)1 << buf->size_shift;
        struct iovec one = {buf->data, bytes};
        status = hwm_ws_pwritev(hwm_ws_files[HWM_DEV_MINOR(dev)], &one, 1, offset);
        /* Only what reached the file counts for the trim. */
        if (status == ERR_NO_ERR) {
            if (offset + bytes > hwm_ws_mark)
                hwm_ws_mark = offset + bytes;
            buf->state |= HWM_BUF_UPTODATE;
        }
        HWM_chip_disable(HWM_CHIP_CARD, 0, 1);
    }
    HWM_devices_put(dev);
    return status;
}

/* The pieces written whole at offset (a short write goes on where it
 * stopped), or ERR_IO with the host's error noted. The pieces are changed. */
static int32_t hwm_ws_pwritev(int fd, struct iovec *iov, uint32_t count, uint64_t offset)
{
    size_t total = 0;
    for (uint32_t i = 0; i < count; i++)
        total += iov[i].iov_len;
    size_t done = 0;
    uint32_t first = 0;
    while (done < total) {
        ssize_t n = pwritev(fd, iov + first, (int)(count - first), (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return hwm_ws_write_failed(n < 0 ? errno : ENOSPC);
        done += (size_t)n;
        while (first < count && (size_t)n >= iov[first].iov_len) {
            n -= (ssize_t)iov[first].iov_len;
            first++;
        }
        if (first < count) {
            iov[first].iov_base = (uint8_t *)iov[first].iov_base + n;
            iov[first].iov_len -= (size_t)n;
        }
    }
    return ERR_NO_ERR;
}

/* The pieces of memory that the buffers' data makes up: buffers that
 * follow each other in memory too (those of one page, or of one writer's
 * buffer) are one piece, which the host copies at once. */
static uint32_t hwm_ws_gather(HWM_buffer_type **bufs, uint32_t count, struct iovec *iov)
{
    const size_t size = (size_t)1 << bufs[0]->size_shift;
    uint32_t pieces = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (pieces > 0 && (uint8_t *)iov[pieces - 1].iov_base + iov[pieces - 1].iov_len == bufs[i]->data) {
            iov[pieces - 1].iov_len += size;
        } else {
            iov[pieces].iov_base = bufs[i]->data;
            iov[pieces].iov_len = size;
            pieces++;
        }
    }
    return pieces;
}

int32_t HWM_devices_ws_write_run(HWM_buffer_type **bufs, uint32_t count)
{
    if (count == 0)
        return ERR_NO_ERR;
    if (count > HWM_WS_RUN_MAX)
        return ERR_INVAL;
    int32_t status = ERR_NO_ERR;
    HWM_blk_minor_type *m = hwm_ws_minor_of(bufs[0], &status);
    if (!m)
        return status;
    uint16_t dev = *bufs[0]->dev;
    uint64_t offset = 0;
    status = hwm_ws_place(m, bufs[0], &offset);
    for (uint32_t i = 1; i < count && status == ERR_NO_ERR; i++) {
        const HWM_buffer_type *b = bufs[i];
        if (!b->dev || *b->dev != dev || b->size_shift != bufs[0]->size_shift || b->block != bufs[0]->block + i)
            status = ERR_INVAL; /* not one run: written one by one */
    }
    if (status == ERR_NO_ERR) {
        uint32_t per_buf = 1u << (bufs[0]->size_shift - m->blk_shift);
        for (uint32_t i = 0; i < count; i++)
            UTL_DBG(UTL_DBG_ALWAYS, "ws writing blk nr %u\n", (unsigned)((offset >> m->blk_shift) + i * per_buf));
        status = HWM_chip_enable(HWM_CHIP_CARD, 0, 1);
    }
    if (status == ERR_NO_ERR) {
        /* Whole or not at all: a write that fails part way leaves the
         * buffers to be written one by one. */
        struct iovec iov[HWM_WS_RUN_MAX];
        uint32_t pieces = hwm_ws_gather(bufs, count, iov);
        status = hwm_ws_pwritev(hwm_ws_files[HWM_DEV_MINOR(dev)], iov, pieces, offset);
        if (status == ERR_NO_ERR) {
            uint64_t end = offset + ((uint64_t)count << bufs[0]->size_shift);
            if (end > hwm_ws_mark)
                hwm_ws_mark = end;
            for (uint32_t i = 0; i < count; i++)
                bufs[i]->state |= HWM_BUF_UPTODATE;
        }
        HWM_chip_disable(HWM_CHIP_CARD, 0, 1);
    }
    HWM_devices_put(dev);
    return status;
}

/* Rounded up to whole 2048-byte pieces; a mark on a boundary is kept as
 * it is, so no block past it stays. */
int32_t HWM_devices_ws_trim(void)
{
    uint64_t length = (hwm_ws_mark + HWM_WS_TRIM_UNIT - 1) / HWM_WS_TRIM_UNIT * HWM_WS_TRIM_UNIT;
    hwm_ws_mark = length;
    if (ftruncate(hwm_ws_files[0], (off_t)length) != 0) {
        int err = errno;
        UTL_DBG(UTL_DBG_ERR, "unable to trim device file, error %i\n", err);
        return -err;
    }
    return ERR_NO_ERR;
}

int32_t HWM_devices_ws_commit(void)
{
    if (!hwm_ws_staged)
        return ERR_NO_ERR;
    if (hwm_ws_new.fd < 0)
        return ERR_IO;
    if (HWM_host_file_place(&hwm_ws_new, hwm_ws_path) != 0) {
        int err = errno;
        hwm_ws_files[0] = -1;
        return -err;
    }
    hwm_ws_new = (HWM_host_new_file_type)HWM_HOST_NEW_FILE_NONE; /* the file is the image now */
    return ERR_NO_ERR;
}

void HWM_devices_ws_discard(void)
{
    if (hwm_ws_new.fd < 0)
        return;
    HWM_host_file_discard(&hwm_ws_new);
    hwm_ws_files[0] = -1;
}

int HWM_devices_ws_error(void)
{
    return hwm_ws_error;
}

int HWM_devices_ws_file_id(uint64_t *dev, uint64_t *ino)
{
    struct stat st;
    if (hwm_ws_files[0] < 0 || fstat(hwm_ws_files[0], &st) != 0)
        return -1;
    *dev = (uint64_t)st.st_dev;
    *ino = (uint64_t)st.st_ino;
    return 0;
}

uint64_t HWM_devices_ws_mark(void)
{
    return hwm_ws_mark;
}

int HWM_devices_ws_write_error(void)
{
    return hwm_ws_write_err;
}

int HWM_devices_ws_room(uint64_t *needed, uint64_t *free_bytes)
{
    int fd = hwm_ws_files[0];
    struct statvfs vfs;
    struct stat st;
    if (fd < 0 || fstatvfs(fd, &vfs) != 0 || fstat(fd, &st) != 0)
        return -1;
    *needed = ((uint64_t)hwm_ws_minor.size + HWM_WS_FORMAT_CHUNK - 1) / HWM_WS_FORMAT_CHUNK * HWM_WS_FORMAT_CHUNK;
    *free_bytes = (uint64_t)vfs.f_bavail * vfs.f_frsize;
    /* A new file goes when the build fails: its room is free again. */
    if (hwm_ws_staged)
        *free_bytes += (uint64_t)st.st_blocks * 512u;
    return 0;
}
