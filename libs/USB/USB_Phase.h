#pragma once

namespace usb {

// The phases that the card driver reports through its phased progress; each
// phase starts again at position 0 with a total of its own.
enum class Phase_t {
    Erase = 5,
    Write = 10,
    ReadAll = 11,
    BlankTest = 12,
    Verify = 13,
};

}  // namespace usb
