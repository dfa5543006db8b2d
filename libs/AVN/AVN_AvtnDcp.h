#pragma once
// The aviation data card programmer as a target: it writes the flight plan
// card image to the NOR aviation card in the programmer and verifies it. Each
// operation opens the programmer and its card and closes them again before it
// returns, holding the programmer (usb::ProgrammerHold_t) from before its
// first request to after its last - the queries too, since opening a NAND
// card may mend its block 0 or give it a serial number. One that finds the
// programmer held by another transfer (another program's or thread's, or an
// operation of this thread still running) is DcpInUseText and sends the
// programmer nothing; a device folder that refuses the hold is
// DcpLockRefusedText.

#include "AVN_AvtnDevice.h"
#include "USB_DeviceDriver.h"

#include <optional>
#include <string>
#include <vector>

namespace usb {
class AvtnNandDataCard_t;
}

namespace avn {

// The texts of the card programmer target's failures.
extern const std::wstring DcpCardCommunicationText;
extern const std::wstring DcpFileErrorText;
extern const std::wstring DcpWrongCardText;
extern const std::wstring DcpInUseText;
// A NAND card this layer refuses (not an aviation NAND card, or a directory
// whose sends would cost the card bytes that are not theirs).
extern const std::wstring DcpNoTawsText;
// What a card write or a region send that stopped or failed once the card
// had begun to change cost the card (after the failure's own text).
extern const std::wstring DcpPlansErasedText;
extern const std::wstring DcpDatabaseErasedText;
// Another programmer than the one chosen is at the chosen one's place.
extern const std::wstring DcpOtherProgrammerText;
// The device folder does not let the programmer's lock file be made there
// (the system's text of the errno value).
std::wstring DcpLockRefusedText(const std::wstring& folder, int error);

class AvtnDcp_t : public AvtnDevice_t {
public:
    AvtnDcp_t(const std::wstring& devicePath, win::Event_t& abortEvent);

    const std::wstring& GetDevicePath() const { return m_devicePath; }

    std::wstring GetName() override;
    // Always refuses: a card programmer takes no navigation databases.
    void CheckNavDataSupport() override;
    // Passes when the inserted card opens as a NAND aviation card.
    void CheckTawsSupport() override;
    std::int32_t GetProductId() override;
    // The inserted card's serial number.
    std::uint32_t GetUnitId() override;
    std::wstring GetFinishText() override;
    // A card programmer has no such information: glo::Assert_t.
    ioa::UnitAVDInfo_t GetUnitAvdInfo() override;
    // The obstacle, airport and terrain regions of the NAND aviation card,
    // once CheckTawsSupport passes.
    std::vector<TawsDatabase_t> GetTawsDatabases() override;
    // Writes the region into its place on the NAND aviation card: its size
    // 0 in the card's directory (unless it is 0), then its room erased
    // (phase 4) and the data written block by block (phase 12), the bytes
    // before a region that does not start on a block kept (their block
    // rewritten as soon as it is erased), the last block padded with 0xFF,
    // and then the size into the directory: a transfer that stops part way
    // leaves the region empty. The card keeps a copy of block 0 through its
    // rewrites, so that a card pulled in between gets its directory, serial
    // number and offsets back when it is next opened. Data that
    // does not fit gives the card's own text; a failing card or programmer
    // the card communication text, a stream that ends before size bytes the
    // file error text, a card it refuses DcpNoTawsText; a set abort event
    // glo::Terminate_t, once a rewrite of block 0 under way has ended. Once
    // the region's entry or room has begun to change, a failure's text ends
    // with DcpDatabaseErasedText, and a stop is that text alone.
    void Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                  thr::PhasedProgress_t<ioa::Phase_t>& progress) override;
    void GetCompletionMessage(tui::ProgressDlgIntf_t& dialog) override;
    glo::AutoPtr_t<AvtnDevice_t> Clone(win::Event_t& abortEvent) override;

    // Erases the NOR aviation card, writes the image and reads it back.
    // Failures of the card, the
    // programmer and the image file become avn::AvtnDeviceError_t; an image
    // larger than the card leaves as avn::InsufficientCardFreeSpace_t, and a
    // set event as glo::Terminate_t. Once the card's erase has begun, a
    // failure's text ends with DcpPlansErasedText, and a stop is that text
    // alone: the card is left reading as unformatted, or holds the new
    // image not yet read back.
    void WriteCardImage(const std::wstring& imagePath, win::Event_t& event,
                        thr::PhasedProgress_t<usb::Phase_t>& progress) override;

    // Test hook: the pause of the card's read-back in milliseconds (the
    // card's own unless set). Tests shorten it; the program never does.
    void SetVerifyPause(std::uint32_t milliseconds) { m_verifyPause = milliseconds; }

    // The programmer the user chose (its USB ids and serial number), where
    // the search could tell it: a card image write or a region send opens
    // the device at the path and sends it nothing but DcpOtherProgrammerText
    // when it is another.
    void SetChosenProgrammer(const std::optional<usb::DeviceIdentity_t>& programmer) { m_chosen = programmer; }

private:
    // changed: set before the first request that changes the card.
    void WriteRegion(usb::AvtnNandDataCard_t& card, bin::istream& data, std::uint32_t region, std::uint32_t size,
                     thr::PhasedProgress_t<ioa::Phase_t>& progress, bool& changed);

    // The erase and the block writes of one region (its size already
    // cleared in the directory).
    class RegionWriter_t {
    public:
        RegionWriter_t(usb::AvtnNandDataCard_t& card, bin::istream& data, std::uint32_t region, std::uint32_t size);
        void Write(thr::PhasedProgress_t<ioa::Phase_t>& progress);

    private:
        // The next block of the region into the buffer: the kept lead bytes,
        // the data, 0xFF after the data's end; fil::FileError_t for a stream
        // that ends early.
        void FillBlock();

        usb::AvtnNandDataCard_t& m_card;
        bin::istream& m_data;
        std::uint32_t m_block;
        std::uint32_t m_start;
        std::uint32_t m_length;
        std::uint32_t m_lead;
        std::uint32_t m_remaining;
        std::vector<std::uint8_t> m_kept;
        std::vector<std::uint8_t> m_buffer;
    };

    std::wstring m_devicePath;
    std::uint32_t m_verifyPause;
    std::optional<usb::DeviceIdentity_t> m_chosen;
};

}  // namespace avn
