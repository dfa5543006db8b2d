#pragma once
// The medium of a map card's disk image: the card image file read in pages of
// 4096 bytes, the eight most recently used kept; and the registry that gives
// every thread a disk of its own over a medium of its own, so threads never
// share a file position or a cache.

#include "DSK_Disk.h"
#include "DSK_Media.h"
#include "GLO_SmartPtr.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tdb {
class Product_t;
}

namespace mpl {

class CardPageIntf_t : public glo::RefCounter_t {
public:
    // Valid bytes: 4096 but for the last page of the image.
    virtual std::uint32_t GetCount() const = 0;
    virtual const std::uint8_t* GetData() const = 0;
};

class CardPage_t : public CardPageIntf_t {
public:
    static constexpr std::uint32_t Size = 4096;

    // Reads the page at the offset of the open file: fil::BadFilePosition_t
    // when it cannot be reached, fil::FileError_t when it comes short before
    // the end of the file. The path names the file in messages.
    CardPage_t(const std::wstring& path, int fd, std::uint32_t offset);

    // Reads another page into this one (the cache reuses a page nobody else
    // holds instead of allocating anew).
    void Load(const std::wstring& path, int fd, std::uint32_t offset);

    std::uint32_t GetCount() const override { return m_count; }
    const std::uint8_t* GetData() const override { return m_data.data(); }

private:
    std::uint32_t m_count = 0;
    std::array<std::uint8_t, Size> m_data{};
};

class CardMedia_t : public dsk::Media_t {
public:
    static constexpr std::size_t CachedPages = 8;

    // Opens the card image for reading and denies writers while it is open
    // (a shared advisory lock): fil::FileInUse_t when a writer holds it,
    // fil::FileNotFound_t when it cannot be opened, fil::FileError_t when its
    // size cannot be measured or does not fit 32 bits.
    explicit CardMedia_t(const std::wstring& path);
    ~CardMedia_t() override;

    std::uint32_t GetSize() override { return m_size; }
    // Cards are read-only: glo::Assert_t.
    void Write(const void* data, std::uint32_t count) override;
    std::uint32_t Read(void* data, std::uint32_t count) override;
    // fil::BadFilePosition_t beyond the size; the size itself is allowed.
    void Seek(std::uint32_t position) override;
    std::wstring GetName() const override { return m_path; }
    bool IsReadOnly() const override { return true; }

    // Pages read from the file so far (cache misses).
    std::uint64_t GetPageReads() const { return m_pageReads; }

private:
    glo::SmartPtr_t<CardPageIntf_t> GetPage(std::uint32_t offset);

    struct Cached_t {
        std::uint32_t offset;
        std::uint32_t stamp;
        glo::SmartPtr_t<CardPageIntf_t> page;
    };

    int m_fd = -1;
    std::uint32_t m_size = 0;
    std::uint32_t m_position = 0;
    std::wstring m_path;
    std::vector<Cached_t> m_cache;
    std::uint32_t m_nextStamp = 0;
    std::uint64_t m_pageReads = 0;
};

// Every thread's disk of the card product's image, kept until the process
// ends (a later thread with the same id takes over the entry).
class CardDiskRegistry_t {
public:
    CardDiskRegistry_t();
    ~CardDiskRegistry_t();
    CardDiskRegistry_t(const CardDiskRegistry_t&) = delete;
    CardDiskRegistry_t& operator=(const CardDiskRegistry_t&) = delete;

    // The installed product whose maps lie on the card: its location is the
    // card image's path. Chosen where the user chooses a card product; the
    // threads' disks of the card chosen before are forgotten (those handed
    // out stay usable by their holders).
    void SetCardProduct(const tdb::Product_t& product);
    // The calling thread's disk, made on its first call over a medium of its
    // own with a 64-block cache. mpl::Exception_t when no card product has
    // been chosen; the medium's and the image's errors otherwise.
    dsk::DiskPtr_t GetThreadDisk();

private:
    std::mutex m_lock;
    std::unique_ptr<tdb::Product_t> m_cardProduct;
    std::map<pid_t, dsk::DiskPtr_t> m_threadDisks;
};

CardDiskRegistry_t& GetCardDiskRegistry();

}  // namespace mpl
