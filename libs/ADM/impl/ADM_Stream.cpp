/*
 * Puts each seek and read through one check against the file's size and turns a failure into an
 * exception. Offsets and counts stay in 64 bits until checked; SeekTo narrows an offset only once
 * it is known to lie in the file.
 */
#include "impl/ADM_Stream.h"

#include "FIL_FileError.h"

#include <algorithm>
#include <limits>

namespace adm::impl {

namespace {

[[noreturn]] void ThrowPosition(std::uint64_t position) {
    const auto clipped = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(position, std::numeric_limits<std::uint32_t>::max()));
    throw fil::BadFilePosition_t(__FILE__, __LINE__, std::wstring(), clipped);
}

}  // namespace

void RequireBytes(const fil::FileIntf_t& file, std::uint64_t offset, std::uint64_t count) {
    // The count is compared with the bytes left, which the first test keeps from going below zero,
    // so no sum can wrap.
    if (offset > file.GetSize() || count > file.GetSize() - offset) {
        ThrowPosition(offset + count);
    }
}

void SeekTo(fil::FileIntf_t& file, std::uint64_t offset) {
    RequireBytes(file, offset, 0);
    file.Seek(static_cast<std::uint32_t>(offset));
}

void ReadExact(fil::FileIntf_t& file, void* buffer, std::uint32_t count) {
    const std::uint32_t position = file.Tell();
    RequireBytes(file, position, count);
    if (count > 0 && file.Read(buffer, count) != count) {
        ThrowPosition(static_cast<std::uint64_t>(position) + count);
    }
}

void WriteAll(fil::FileIntf_t& file, const void* buffer, std::uint32_t count) {
    if (count > 0) {
        file.Write(buffer, count);
    }
}

}  // namespace adm::impl
