#pragma once
// The aviation layer's card errors that the card driver raises itself: the
// aviation targets (namespace avn) catch them by these names and turn them
// into their own messages. They live with the driver, below the targets.

#include "GLO_Exception.h"

#include <cstdint>

namespace avn {

// The inserted card is not the kind this transfer writes; no message.
class WrongCardType_t : public glo::Exception_t {
public:
    WrongCardType_t(const char* file, unsigned line);
};

// The image is larger than the card; no message, the caller words it.
class InsufficientCardFreeSpace_t : public glo::Exception_t {
public:
    InsufficientCardFreeSpace_t(const char* file, unsigned line, std::uint64_t needed, std::uint64_t available);

    std::uint64_t GetNeeded() const { return m_needed; }
    std::uint64_t GetAvailable() const { return m_available; }

private:
    std::uint64_t m_needed;
    std::uint64_t m_available;
};

}  // namespace avn
