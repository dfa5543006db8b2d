#pragma once
// A plain read-write file. It keeps its size and position itself; its read
// window covers 4096-byte pages.

#include "FIL_FileError.h"
#include "FIL_FileIntf.h"
#include "impl/FIL_ReadWindow.h"
#include "pc/FIL_RuntimeFile.h"

#include <cstdint>
#include <string>

namespace fil {

class File_t : public FileIntf_t {
public:
    // Open modes: 0 "rb", 1 "wb" (emptied), 2 "ab" (at the end), 3 "r+b",
    // 4 "w+b" (emptied), 5 "a+b" (at the end).
    // Share modes: 0 deny none, 1 deny read and write, 2 deny write, 3 deny read.
    enum : unsigned { ShareDenyNone = 0, ShareDenyReadWrite = 1, ShareDenyWrite = 2, ShareDenyRead = 3 };
    static constexpr std::uint32_t WindowSize = 4096;

    File_t();
    File_t(const std::wstring& path, unsigned openMode, unsigned shareMode);
    // Closes, ignoring errors.
    ~File_t() override;

    // Closes an open file first. FileInUse_t when another opener's sharing
    // refuses this one, FileNotFound_t for any other failure to open, and
    // FileError_t when the file cannot be measured or is 4 GiB or larger.
    void Open(const std::wstring& path, unsigned openMode, unsigned shareMode);
    // FileError_t when data still buffered could not be written; the file is
    // closed all the same.
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    std::uint32_t GetSize() const override { return m_size; }
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    std::uint32_t Tell() const override;
    void Skip(std::int32_t delta) override;
    void Seek(std::uint32_t position) override;
    std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index = nullptr) override;
    virtual std::wstring GetName() const { return m_name; }

private:
    void RequireOpen(const char* file, unsigned line) const;
    void Measure(unsigned openMode);

    pc::RuntimeFile_t m_file;
    std::uint32_t m_size = 0;
    std::uint32_t m_position = 0;
    std::wstring m_name;
    impl::ReadWindow_t m_window{WindowSize};
};

}  // namespace fil
