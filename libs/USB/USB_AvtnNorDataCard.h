#pragma once
// The NOR aviation data card (kind 4): the card that takes the flight plan
// card image. Besides its serial number it does one thing: erase, write the
// image, and read it back to compare.

#include "THR_PhasedProgress.h"
#include "USB_AvtnCard.h"
#include "USB_CardGeometry.h"
#include "USB_DataCardDevice.h"
#include "USB_Phase.h"
#include "USB_ProgrammerHold.h"
#include "WIN_Handle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fil {
class File_t;
}

namespace usb {

class AvtnNorDataCard_t : public AvtnCard_t {
public:
    // The programmer needs this long after a write before the card reads back.
    static constexpr std::uint32_t DefaultVerifyPause = 1000;

    // Holds the programmer (usb::ProgrammerHold_t, joined within its
    // thread's transfer) until the card goes, opens it and checks its card:
    // usb::DataCardMissing_t without
    // a card, usb::DataCardUnknown_t for a chip the table lacks,
    // avn::WrongCardType_t for any kind but 4, usb::EzUsbDeviceError_t when the
    // programmer refuses the serial number.
    AvtnNorDataCard_t(win::Event_t& abortEvent, const std::wstring& devicePath);

    std::uint32_t GetSerialNumber() override;
    // A NOR card has no regions: each raises glo::Assert_t.
    bool WriteRegions(std::uint32_t region, std::uint32_t size, std::wstring& message) override;
    std::uint32_t GetRegionOffset(std::uint32_t region) override;
    std::uint32_t GetRegionSize(std::uint32_t region) override;

    // Erases, writes and verifies the image, reporting the phases erase,
    // write and verify. The image's size is taken when the file is opened
    // here. The image's boot sector is written last, so that a write that
    // stops leaves a card that reads as unformatted; a read-back that
    // differs erases the card's first block again. Raises
    // avn::InsufficientCardFreeSpace_t before anything changes when the
    // image is larger than the card, fil::FileError_t for an image that
    // cannot be read to that size, usb::Exception_t for a short transfer or a
    // difference in the read-back, glo::Terminate_t when the abort event is
    // set. Whatever fails, a write or read that was begun is ended.
    void WriteImage(const std::wstring& imagePath, thr::PhasedProgress_t<Phase_t>& progress);

    // Whether WriteImage sent the card a request that changes it (its erase
    // began): from then on the card may have lost its old contents.
    bool HasChanged() const { return m_changed; }

    // Test hook: the pause between the write and the read-back in
    // milliseconds, DefaultVerifyPause unless changed. Tests shorten it; the
    // program never does.
    void SetVerifyPause(std::uint32_t milliseconds) { m_verifyPause = milliseconds; }

private:
    using Chunk_t = std::vector<std::uint8_t>;

    std::uint32_t ReadSerialNumber();
    std::uint64_t GetCapacity() const;
    std::uint32_t GetBlockSize() const;
    void Erase(std::uint32_t imageSize, thr::PhasedProgress_t<Phase_t>& progress);
    void Write(fil::File_t& image, std::uint32_t imageSize, Chunk_t& chunk, Chunk_t& firstChunk,
               thr::PhasedProgress_t<Phase_t>& progress);
    // Erases the first block again, failures dropped.
    void BlankBootSector() noexcept;
    void Pad(std::uint64_t chunksSent, Chunk_t& chunk);
    void Verify(fil::File_t& image, std::uint32_t imageSize, Chunk_t& imageChunk, Chunk_t& cardChunk,
                thr::PhasedProgress_t<Phase_t>& progress);
    void SendChunk(const Chunk_t& chunk);

    // First: taken before the programmer is opened, let go after it is closed.
    ProgrammerHold_t m_hold;
    win::Handle_t m_abortHandle;
    DataCardDevice_t m_device;
    CardId_t m_cardId{};
    CardGeometry_t m_geometry{};
    std::uint32_t m_verifyPause = DefaultVerifyPause;
    bool m_changed = false;
};

}  // namespace usb
