#pragma once
// A read-only file served from a cache of the eight most recently used
// 4096-byte pages; its read window covers 512 bytes and is filled from the
// cache. Map subfiles are read through it.

#include "FIL_FileError.h"
#include "FIL_FileIntf.h"
#include "GLO_MRUCache.h"
#include "impl/FIL_ReadWindow.h"
#include "pc/FIL_RuntimeFile.h"

#include <array>
#include <cstdint>
#include <string>

namespace fil {

// One page of a file: the bytes read from a 4096-aligned offset.
class Page_t : public glo::RefCounter_t {
public:
    static constexpr std::uint32_t Size = 4096;

    std::uint32_t count = 0;
    std::array<std::uint8_t, Size> data{};
};

class CachedReadFile_t : public FileIntf_t {
public:
    static constexpr std::uint32_t PageSize = Page_t::Size;
    static constexpr std::size_t CachedPages = 8;
    static constexpr std::uint32_t WindowSize = 512;

    // Opens for reading, denying writers. FileInUse_t, FileNotFound_t or
    // FileError_t as for File_t.
    explicit CachedReadFile_t(const std::wstring& path);
    // Closes, ignoring errors.
    ~CachedReadFile_t() override;

    std::uint32_t GetSize() const override { return m_size; }
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    // Read-only: always a failed check.
    void Write(const void* buffer, std::uint32_t count) override;
    std::uint32_t Tell() const override;
    void Skip(std::int32_t delta) override;
    void Seek(std::uint32_t position) override;
    std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index = nullptr) override;
    virtual std::wstring GetName() const { return m_name; }

private:
    glo::SmartPtr_t<Page_t> GetPage(std::uint32_t start);
    glo::SmartPtr_t<Page_t> ReadPage(std::uint32_t start);

    pc::RuntimeFile_t m_file;
    std::uint32_t m_size = 0;
    std::uint32_t m_position = 0;
    std::wstring m_name;
    glo::MRUCache_t<std::uint32_t, glo::SmartPtr_t<Page_t>> m_pages{CachedPages};
    impl::ReadWindow_t m_window{WindowSize};
};

}  // namespace fil
