#pragma once
// The aviation card interface: what the aviation targets ask of a card in the
// aviation data card programmer, whatever kind of card it is.

#include "GLO_AutoPtr.h"

#include <cstdint>
#include <string>

namespace win {
class Event_t;
}

namespace usb {

class AvtnCard_t {
public:
    virtual ~AvtnCard_t() = default;
    AvtnCard_t(const AvtnCard_t&) = delete;
    AvtnCard_t& operator=(const AvtnCard_t&) = delete;

    // The card's 32-bit serial number.
    virtual std::uint32_t GetSerialNumber() = 0;
    // Records the size of one region's data in the card's directory; false,
    // with the text for the user in message, when the data does not fit.
    virtual bool WriteRegions(std::uint32_t region, std::uint32_t size, std::wstring& message) = 0;
    // Byte offset of a region on the card.
    virtual std::uint32_t GetRegionOffset(std::uint32_t region) = 0;
    // Room of a region on the card in bytes.
    virtual std::uint32_t GetRegionSize(std::uint32_t region) = 0;

protected:
    AvtnCard_t() = default;
};

// Builds the aviation card of the kind that the programmer's card is; the
// card object opens a connection of its own. The programmer is held from
// the first request on (usb::ProgrammerHold_t, joined within its thread's
// transfer): usb::ProgrammerInUse_t, usb::ProgrammerHoldRefused_t or
// usb::ProgrammerHoldPlanted_t when it cannot be. No card raises
// usb::DataCardMissing_t, an unknown chip usb::DataCardUnknown_t, a geometry of
// no aviation kind usb::AvtnDataCardUnknown_t, a NOR card of another kind (3)
// avn::WrongCardType_t.
glo::AutoPtr_t<AvtnCard_t> CreateAvtnCard(win::Event_t& abortEvent, const std::wstring& devicePath);

}  // namespace usb
