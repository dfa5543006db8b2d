// A disk image from a unit: opened, every partition read with its
// directories, every file read through its read window and its reads, then a
// file added to a writable copy and the image written back. Damaged images
// must end in the reader's own errors.
#include "FUZZ_Support.h"

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "FIL_FileError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class Memory_t : public dsk::Media_t {
public:
    Memory_t(std::vector<std::uint8_t> bytes, bool readOnly) : m_bytes(std::move(bytes)), m_readOnly(readOnly) {}

    std::uint32_t GetSize() override { return static_cast<std::uint32_t>(m_bytes.size()); }
    void Write(const void* data, std::uint32_t count) override {
        // A damaged image must not make the writer spill without bound.
        if (m_position + count > (std::size_t{4} << 20)) {
            throw dsk::DiskFull_t(__FILE__, __LINE__);
        }
        if (m_position + count > m_bytes.size()) {
            m_bytes.resize(m_position + count);
        }
        std::memcpy(m_bytes.data() + m_position, data, count);
        m_position += count;
    }
    std::uint32_t Read(void* data, std::uint32_t count) override {
        if (m_position >= m_bytes.size()) {
            return 0;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, m_bytes.size() - m_position));
        std::memcpy(data, m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    void Seek(std::uint32_t position) override { m_position = position; }
    std::wstring GetName() const override { return L"fuzz"; }
    bool IsReadOnly() const override { return m_readOnly; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    bool m_readOnly;
};

void ReadFile(dsk::File_t& file) {
    file.Open(dsk::File_t::ModeRead);
    const std::uint8_t* window = nullptr;
    std::uint32_t index = 0;
    for (std::uint32_t at = 0; at < file.GetSize(); at += 512) {
        file.Seek(at);
        file.GetReadWindow(window, &index);
    }
    file.Seek(0);
    std::vector<std::uint8_t> chunk(4096);
    while (!file.AtEnd()) {
        const std::uint32_t count = std::min<std::uint32_t>(4096, file.GetSize() - file.Tell());
        file.Read(chunk.data(), count);
    }
    file.Close();
}

void Walk(const std::vector<std::uint8_t>& bytes, bool writable) {
    dsk::MediaPtr_t medium(new Memory_t(bytes, !writable));
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 8));
    disk->IsPreProgrammed();
    disk->GetFreeSectors();
    for (std::uint32_t i = 0; i < disk->GetPartitionCount(); ++i) {
        dsk::PrivPartition_t* partition = disk->GetPartition(i);
        partition->GetDescription();
        dsk::Directory_t& root = *partition->GetRootDirectory();
        for (auto it = root.begin(); it != root.end(); ++it) {
            ReadFile(*it);
        }
        if (writable) {
            try {
                dsk::File_t file(L"FUZZ.TXT", root, dsk::File_t::ModeWrite, disk);
                const std::vector<std::uint8_t> data(3000, 0x42);
                file.Write(data.data(), static_cast<std::uint32_t>(data.size()));
            } catch (const dsk::DiskFull_t&) {
            } catch (const dsk::RootDirFull_t&) {
            }
        }
    }
    if (writable) {
        try {
            disk->Flush();
        } catch (const dsk::DiskFull_t&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const bool writable : {false, true}) {
        try {
            Walk(bytes, writable);
        } catch (const dsk::BadStream_t&) {
        } catch (const fil::BadFile_t&) {
            // A directory entry whose size is no multiple of 512.
        } catch (const glo::OutOfRange_t&) {
            // A time in sector 0 that is no time, or a file needing more than
            // 255 records once written.
        }
    }
    return 0;
}
