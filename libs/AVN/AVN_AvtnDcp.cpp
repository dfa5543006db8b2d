#include "AVN_AvtnDcp.h"

#include "FIL_FileError.h"
#include "GLO_String.h"
#include "USB_AvtnCard.h"
#include "USB_AvtnErrors.h"
#include "IOA_AVDChannel.h"
#include "USB_AvtnNandCardIntf.h"
#include "USB_AvtnNandDataCard.h"
#include "USB_AvtnNorDataCard.h"
#include "USB_Bytes.h"
#include "USB_DataCardDevice.h"
#include "USB_DeviceDriver.h"
#include "USB_Exception.h"
#include "USB_EzUsbDevice.h"
#include "USB_ProgrammerHold.h"
#include "THR_Progress.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Handle.h"
#include "WIN_HostPath.h"


#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace avn {

const std::wstring DcpCardCommunicationText =
    L"There was a problem communicating with the data card in the card programmer.  Ensure that the device is "
    L"plugged in correctly and that a card is present in the device.";
const std::wstring DcpFileErrorText =
    L"There was a file error trying to transfer data to the the data card in the card programmer.";
const std::wstring DcpWrongCardText =
    L"The data card currently inserted is not compatible with the Vorlix Skyferry. Please insert your dedicated "
    L"flight plan card into the programmer.";
const std::wstring DcpNoTawsText = L"The data card inserted in the programmer does not support TAWS updates.";
const std::wstring DcpPlansErasedText =
    L"The card was being written when the transfer stopped, so the flight plans on the card were erased or may be "
    L"incomplete.\nPlease write the card again.";
const std::wstring DcpOtherProgrammerText =
    L"The card programmer plugged in where the chosen one was is another programmer. Nothing was written to its "
    L"card.\nPlease choose the programmer again (Find Device), then try again.";
const std::wstring DcpDatabaseErasedText =
    L"The card was being written when the transfer stopped, so this database on the card was erased.\nPlease send "
    L"it again.";

const std::wstring DcpInUseText =
    L"The card programmer is in use by another transfer. Please wait until that transfer has finished, then try "
    L"again.";

std::wstring DcpLockRefusedText(const std::wstring& folder, int error) {
    return L"The card programmer cannot be reserved for this transfer: the folder \"" + folder +
           L"\" does not let its lock file be made (" +
           glo::NarrowToWide(std::strerror(error), glo::Utf8CodePage, true) +
           L"). Please make the folder writable for you, then try again.";
}

namespace {

constexpr std::int32_t ProductId = 400;

// Holds the device at the path open while the card is used, once it is
// known to be the programmer chosen: the card's own connection then reaches
// that device (connections of one process share it), whatever is plugged in
// or out meanwhile. Nothing is checked where the choice names no device.
class ChosenProgrammer_t {
public:
    ChosenProgrammer_t(win::Event_t& event, const std::wstring& devicePath,
                       const std::optional<usb::DeviceIdentity_t>& chosen) {
        if (!chosen) {
            return;
        }
        m_device.emplace(event, devicePath);
        const std::optional<usb::DeviceIdentity_t> there = m_device->Identify();
        if (there && *there != *chosen) {
            RaiseDeviceError(DcpOtherProgrammerText, __FILE__, __LINE__);
        }
    }

private:
    std::optional<usb::EzUsbDevice_t> m_device;
};

// A failure's text, and what it cost the card once the card had begun to
// change.
std::wstring WithCost(const std::wstring& failure, bool changed, const std::wstring& cost) {
    return changed ? failure + L"\n\n" + cost : failure;
}

// The programmer held for a whole operation, from before its first request
// to after its last, whatever it asks of the card: queries too, since
// opening a NAND card may mend its block 0 or give it a serial number.
// Another transfer's hold - in another program, another thread, or an
// earlier operation of this thread not yet ended - is the in-use text, and
// nothing is sent to the programmer; a folder that refuses the hold says
// so, and so does what another user put in the hold file's place.
std::unique_ptr<usb::ProgrammerHold_t> HoldProgrammer(const std::wstring& devicePath) {
    try {
        return std::make_unique<usb::ProgrammerHold_t>(devicePath, win::DeviceHold_t::Mode_t::Take);
    } catch (const usb::ProgrammerInUse_t&) {
        RaiseDeviceError(DcpInUseText, __FILE__, __LINE__);
    } catch (const usb::ProgrammerHoldRefused_t& refused) {
        RaiseDeviceError(DcpLockRefusedText(refused.GetFolder(), refused.GetError()), __FILE__, __LINE__);
    } catch (const usb::ProgrammerHoldPlanted_t& planted) {
        RaiseDeviceError(planted.GetMessage(), __FILE__, __LINE__);
    }
}

// The driver's claim refuses a programmer another program holds: in use,
// as long as the card has not changed.
std::wstring DriverFailureText(const usb::EzUsbDeviceError_t& failure, bool changed, const std::wstring& cost) {
    if (failure.GetCode() == win::ErrorSharingViolation && !changed) {
        return DcpInUseText;
    }
    return WithCost(DcpCardCommunicationText, changed, cost);
}

// The regions of the NAND aviation card that hold TAWS databases, with the
// part numbers of their databases.
const TawsDatabase_t TawsDatabases[] = {
    {39, L"VX-OBST-0039", TawsDatabaseMark},
    {40, L"VX-ARPT-0040", TawsDatabaseMark},
    {33, L"VX-TERR-0033", TawsDatabaseMark},
};

}  // namespace

AvtnDcp_t::AvtnDcp_t(const std::wstring& devicePath, win::Event_t& abortEvent)
    : AvtnDevice_t(abortEvent), m_devicePath(devicePath), m_verifyPause(usb::AvtnNorDataCard_t::DefaultVerifyPause) {}

std::wstring AvtnDcp_t::GetName() { return L"Aviation Data Card Programmer"; }

void AvtnDcp_t::CheckNavDataSupport() {
    RaiseDeviceError(L"The Aviation Data Card Programmer does not support navigation database updates", __FILE__,
                     __LINE__);
}

void AvtnDcp_t::CheckTawsSupport() {
    const auto hold = HoldProgrammer(m_devicePath);
    try {
        win::Event_t neverSet(true, false);
        usb::AvtnNandDataCard_t card(neverSet, m_devicePath);
    } catch (const usb::AvtnDataCardUnknown_t&) {
        RaiseDeviceError(DcpNoTawsText, __FILE__, __LINE__);
    } catch (const usb::Exception_t&) {
        RaiseDeviceError(DcpCardCommunicationText, __FILE__, __LINE__);
    } catch (const usb::EzUsbDeviceError_t& failure) {
        RaiseDeviceError(DriverFailureText(failure, false, std::wstring()), __FILE__, __LINE__);
    }
}

std::int32_t AvtnDcp_t::GetProductId() { return ProductId; }

std::uint32_t AvtnDcp_t::GetUnitId() {
    const auto hold = HoldProgrammer(m_devicePath);
    try {
        win::Event_t neverSet(true, false);
        return usb::CreateAvtnCard(neverSet, m_devicePath)->GetSerialNumber();
    } catch (const usb::AvtnDataCardUnknown_t&) {
        // A NAND card whose directory is refused: the card's fault, not the plug's.
        RaiseDeviceError(DcpNoTawsText, __FILE__, __LINE__);
    } catch (const usb::Exception_t&) {
        RaiseDeviceError(DcpCardCommunicationText, __FILE__, __LINE__);
    } catch (const usb::EzUsbDeviceError_t& failure) {
        RaiseDeviceError(DriverFailureText(failure, false, std::wstring()), __FILE__, __LINE__);
    }
}

std::wstring AvtnDcp_t::GetFinishText() {
    return L"Press Finish to send the update to your Vorlix Aviation Data Card Programmer.";
}

ioa::UnitAVDInfo_t AvtnDcp_t::GetUnitAvdInfo() { throw glo::Assert_t(__FILE__, __LINE__); }

std::vector<TawsDatabase_t> AvtnDcp_t::GetTawsDatabases() {
    CheckTawsSupport();
    return std::vector<TawsDatabase_t>(std::begin(TawsDatabases), std::end(TawsDatabases));
}

void AvtnDcp_t::Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                         thr::PhasedProgress_t<ioa::Phase_t>& progress) {
    const auto hold = HoldProgrammer(m_devicePath);
    // Once the region's directory entry or room has been touched, the old
    // database is gone: every way out says so.
    bool changed = false;
    try {
        win::Event_t abortEvent(GetAbortHandle().Duplicate());
        const ChosenProgrammer_t chosen(abortEvent, m_devicePath, m_chosen);
        usb::AvtnNandDataCard_t card(abortEvent, m_devicePath);
        WriteRegion(card, data, region, size, progress, changed);
    } catch (const glo::Terminate_t&) {
        if (changed) {
            RaiseDeviceError(DcpDatabaseErasedText, __FILE__, __LINE__);
        }
        throw;
    } catch (const usb::AvtnDataCardUnknown_t&) {
        RaiseDeviceError(DcpNoTawsText, __FILE__, __LINE__);
    } catch (const usb::Exception_t&) {
        RaiseDeviceError(WithCost(DcpCardCommunicationText, changed, DcpDatabaseErasedText), __FILE__, __LINE__);
    } catch (const usb::EzUsbDeviceError_t& failure) {
        RaiseDeviceError(DriverFailureText(failure, changed, DcpDatabaseErasedText), __FILE__, __LINE__);
    } catch (const fil::FileError_t&) {
        RaiseDeviceError(WithCost(DcpFileErrorText, changed, DcpDatabaseErasedText), __FILE__, __LINE__);
    }
}

void AvtnDcp_t::WriteRegion(usb::AvtnNandDataCard_t& card, bin::istream& data, std::uint32_t region,
                            std::uint32_t size, thr::PhasedProgress_t<ioa::Phase_t>& progress, bool& changed) {
    // A stream known to be short is refused before the card changes.
    const std::int64_t available = data.remaining();
    if (available >= 0 && static_cast<std::uint64_t>(available) < size && size <= card.GetRegionSize(region)) {
        throw fil::FileError_t(__FILE__, __LINE__, std::wstring(), L"The region data ends before its size");
    }
    std::wstring message;
    if (!card.RegionFits(region, size, message)) {
        RaiseDeviceError(message, __FILE__, __LINE__);
    }
    // The directory claims none of the region while its room is erased and
    // written, and its size once the last block is on the card: a transfer
    // stopped part way (cancelled, the programmer pulled, the data short)
    // leaves an empty region, never a size over bytes that are not there.
    // A region that claims nothing already spares block 0 one rewrite.
    changed = true;
    if (card.ReadWord(usb::RegionSizeField(region)) != 0) {
        card.WriteRegions(region, 0, message);
    }
    RegionWriter_t writer(card, data, region, size);
    writer.Write(progress);
    card.WriteRegions(region, size, message);
}

AvtnDcp_t::RegionWriter_t::RegionWriter_t(usb::AvtnNandDataCard_t& card, bin::istream& data, std::uint32_t region,
                                          std::uint32_t size)
    : m_card(card),
      m_data(data),
      m_block(card.GetBlockSize()),
      m_start(card.GetRegionOffset(region)),
      m_length(card.GetRegionSize(region)),
      m_lead(m_start % m_block),
      m_remaining(size),
      m_buffer(m_block) {
    if (m_lead != 0) {
        // The bytes before the region share its first block and stay.
        m_start -= m_lead;
        m_length += m_lead;
        m_kept.resize(m_block);
        m_card.ReadAt(m_start, m_kept.data(), m_block);
    }
    GLO_ASSERT(m_length % m_block == 0);
}

void AvtnDcp_t::RegionWriter_t::Write(thr::PhasedProgress_t<ioa::Phase_t>& progress) {
    const std::uint64_t blocks = (std::uint64_t{m_lead} + m_remaining + m_block - 1) / m_block;
    progress.SetPhase(ioa::Phase_t::UserData, m_length);
    const bool shared = m_lead != 0;
    if (shared) {
        // The block shared with the bytes before the region (block 0's
        // directory and serial number among them) is erased and written back
        // at once, so that a stop never leaves them erased for the whole
        // erase; its data is read first, so a short stream leaves it as it was.
        FillBlock();
        m_card.RewriteBlock(m_start, m_buffer, &progress);
        m_start += m_block;
        m_length -= m_block;
    }
    m_card.EraseRange(m_start, m_length, progress);
    progress.SetPhase(ioa::Phase_t::UserDataTransfer, static_cast<std::uint32_t>(blocks * m_block));
    if (shared && blocks != 0) {
        progress.Advance(m_block);
    }
    while (m_remaining != 0) {
        FillBlock();
        m_card.WriteAt(m_start, m_buffer.data(), m_block, progress);
        m_start += m_block;
    }
}

void AvtnDcp_t::RegionWriter_t::FillBlock() {
    std::uint32_t chunk = m_block - m_lead;
    if (m_remaining < chunk) {
        chunk = m_remaining;
        std::fill(m_buffer.begin(), m_buffer.end(), 0xFF);
    }
    if (m_lead != 0) {
        std::copy_n(m_kept.begin(), m_lead, m_buffer.begin());
    }
    if (chunk != 0) {
        m_data.read(m_buffer.data() + m_lead, chunk);
    }
    // A region cut short is refused: padding it would put a damaged
    // database on the card as if it were whole.
    if (m_data.fail()) {
        throw fil::FileError_t(__FILE__, __LINE__, std::wstring(), L"The region data ends before its size");
    }
    m_remaining -= chunk;
    m_lead = 0;
}

void AvtnDcp_t::GetCompletionMessage(tui::ProgressDlgIntf_t& dialog) { SetCommonCompletionMessage(dialog); }

glo::AutoPtr_t<AvtnDevice_t> AvtnDcp_t::Clone(win::Event_t& abortEvent) {
    glo::AutoPtr_t<AvtnDcp_t> clone(new AvtnDcp_t(m_devicePath, abortEvent));
    clone->m_verifyPause = m_verifyPause;
    clone->m_chosen = m_chosen;
    return glo::AutoPtr_t<AvtnDevice_t>(std::move(clone));
}

void AvtnDcp_t::WriteCardImage(const std::wstring& imagePath, win::Event_t& event,
                               thr::PhasedProgress_t<usb::Phase_t>& progress) {
    const auto hold = HoldProgrammer(m_devicePath);
    // The caller's event is the card's abort signal, so that a write the
    // user cancels stops at the card's next request; the card ends the read
    // or write it was in. Once the erase has begun the card has lost its old
    // plans: a stop or a failure from then on says so.
    bool changed = false;
    try {
        const ChosenProgrammer_t chosen(event, m_devicePath, m_chosen);
        usb::AvtnNorDataCard_t card(event, m_devicePath);
        card.SetVerifyPause(m_verifyPause);
        try {
            card.WriteImage(imagePath, progress);
        } catch (...) {
            changed = card.HasChanged();
            throw;
        }
    } catch (const glo::Terminate_t&) {
        if (changed) {
            RaiseDeviceError(DcpPlansErasedText, __FILE__, __LINE__);
        }
        throw;
    } catch (const WrongCardType_t&) {
        RaiseDeviceError(DcpWrongCardText, __FILE__, __LINE__);
    } catch (const usb::Exception_t&) {
        RaiseDeviceError(WithCost(DcpCardCommunicationText, changed, DcpPlansErasedText), __FILE__, __LINE__);
    } catch (const fil::FileError_t&) {
        RaiseDeviceError(WithCost(DcpFileErrorText, changed, DcpPlansErasedText), __FILE__, __LINE__);
    } catch (const usb::EzUsbDeviceError_t& failure) {
        RaiseDeviceError(DriverFailureText(failure, changed, DcpPlansErasedText), __FILE__, __LINE__);
    }
}

}  // namespace avn
