#pragma once
// The random-access medium under a disk image: an ordinary file, a card image
// or a file on a device. Positions are absolute 32-bit byte offsets.

#include "GLO_NonCopyable.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <string>

namespace dsk {

class Media_t : public glo::NonCopyable_t, public glo::RefCounter_t {
public:
    ~Media_t() override = default;

    // The current length in bytes.
    virtual std::uint32_t GetSize() = 0;
    // Writes count bytes at the position and advances it; a failure throws.
    virtual void Write(const void* data, std::uint32_t count) = 0;
    // Reads at the position: fewer bytes than asked near the end, 0 at or
    // beyond it (no error).
    virtual std::uint32_t Read(void* data, std::uint32_t count) = 0;
    // Seeking beyond the end is allowed.
    virtual void Seek(std::uint32_t position) = 0;
    // A name for messages (a file's path).
    virtual std::wstring GetName() const = 0;
    // True when writes must be refused.
    virtual bool IsReadOnly() const = 0;

protected:
    Media_t() = default;
};

using MediaPtr_t = glo::SmartPtr_t<Media_t>;

}  // namespace dsk
