#pragma once
// One mapped view of a win::MappedFile_t.

#include "GLO_NonCopyable.h"
#include "WIN_MappedFile.h"

#include <cstddef>
#include <cstdint>

namespace win {

class MappedFileView_t : public glo::NonCopyable_t {
public:
    MappedFileView_t() = default;
    // Unmaps a mapped view; failures are swallowed.
    ~MappedFileView_t();

    // Maps count bytes from the offset (a multiple of the page size); a count
    // of 0 maps to the end of the mapping. Mapping a mapped view is
    // glo::Assert_t; failure: win::Error_t.
    void Map(const MappedFile_t& mapping, std::uint32_t access, std::uint32_t offsetHigh, std::uint32_t offsetLow,
             std::size_t count);
    // Nothing when not mapped; failure: win::Error_t.
    void Unmap();

    void* GetAddress() const { return m_address; }
    std::size_t GetSize() const { return m_size; }
    bool IsMapped() const { return m_address != nullptr; }

private:
    void* m_address = nullptr;
    std::size_t m_size = 0;
};

}  // namespace win
