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
#include "THR_Progress.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Handle.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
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
    try {
        win::Event_t neverSet(true, false);
        usb::AvtnNandDataCard_t card(neverSet, m_devicePath);
    } catch (const usb::AvtnDataCardUnknown_t&) {
        RaiseDeviceError(DcpNoTawsText, __FILE__, __LINE__);
    } catch (const usb::Exception_t&) {
        RaiseDeviceError(DcpCardCommunicationText, __FILE__, __LINE__);
    } catch (const usb::EzUsbDeviceError_t&) {
        RaiseDeviceError(DcpCardCommunicationText, __FILE__, __LINE__);
    }
}

std::int32_t AvtnDcp_t::GetProductId() { return ProductId; }

std::uint32_t AvtnDcp_t::GetUnitId() {
    try {
        win::Event_t neverSet(true, false);
        return usb::CreateAvtnCard(neverSet, m_devicePath)->GetSerialNumber();
    } catch (const usb::AvtnDataCardUnknown_t&) {
        // A NAND card whose directory is refused: the card's fault, not the plug's.
        RaiseDeviceError(DcpNoTawsText, __FILE__, __LINE__);
    } catch (const usb::Exception_t&) {
        RaiseDeviceError(DcpCardCommunicationText, __FILE__, __LINE__);
    } catch (const usb::EzUsbDeviceError_t&) {
        RaiseDeviceError(DcpCardCommunicationText, __FILE__, __LINE__);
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
    } catch (const usb::EzUsbDeviceError_t&) {
        RaiseDeviceError(WithCost(DcpCardCommunicationText, changed, DcpDatabaseErasedText), __FILE__, __LINE__);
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

// The programmer held for a whole erase, write and read-back: an exclusive
// lock on a file beside the programmer's entry in the device folder, shared
// by every program that writes through that folder's programmers (a
// programmer on USB is held by the driver's claim as well). Without the
// folder there is nothing to share, and nothing is held. A lock file that is
// there is opened as it is, never made again: making it is refused in a
// folder the user cannot write, and for another user's file in a shared
// sticky folder. One that is there but cannot be opened or is no plain file
// (another user's, a link, a folder planted in its place) may be another
// transfer's, so the programmer counts as in use; a folder that refuses to
// hold a new one is told as such.
class ProgrammerHold_t {
public:
    explicit ProgrammerHold_t(const std::wstring& devicePath) {
        const std::size_t separator = devicePath.find_last_of(L"\\/");
        const std::wstring name = separator == std::wstring::npos ? devicePath : devicePath.substr(separator + 1);
        if (name.empty()) {
            return;
        }
        const std::filesystem::path folder = usb::GetDeviceFolder();
        const std::string path = (folder / win::HostPath(name + L".lock")).string();
        for (int attempt = 0; attempt < 3 && !m_lock.IsValid(); ++attempt) {
            m_lock = win::Handle_t(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (m_lock.IsValid()) {
                break;
            }
            if (errno != ENOENT) {
                m_refused = true;
                return;
            }
            m_lock = win::Handle_t(::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
            if (!m_lock.IsValid() && errno != EEXIST) {
                const int error = errno;
                struct stat info {};
                if (error == ENOENT && ::stat(folder.c_str(), &info) != 0) {
                    return;
                }
                m_folderRefusal = error;
                m_folder = win::WidePath(folder);
                return;
            }
        }
        struct stat info {};
        if (!m_lock.IsValid() || ::fstat(m_lock.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            m_refused = true;
            return;
        }
        // Readable by every user whatever the umask, so that another user's
        // transfer can take the same lock.
        if (info.st_uid == ::geteuid() && (info.st_mode & 0444) != 0444) {
            ::fchmod(m_lock.Get(), (info.st_mode & 07777) | 0444);
        }
        int result = 0;
        while ((result = ::flock(m_lock.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        m_held = result == 0;
    }

    // Tells why the programmer cannot be held: another transfer holds it, or
    // may; or its folder refuses the lock.
    void RaiseUnlessHeld(const char* file, unsigned line) const {
        if (m_folderRefusal != 0) {
            RaiseDeviceError(DcpLockRefusedText(m_folder, m_folderRefusal), file, line);
        }
        if (m_refused || (m_lock.IsValid() && !m_held)) {
            RaiseDeviceError(DcpInUseText, file, line);
        }
    }

private:
    win::Handle_t m_lock;
    bool m_held = false;
    bool m_refused = false;
    int m_folderRefusal = 0;
    std::wstring m_folder;
};

}  // namespace

void AvtnDcp_t::WriteCardImage(const std::wstring& imagePath, win::Event_t& event,
                               thr::PhasedProgress_t<usb::Phase_t>& progress) {
    const ProgrammerHold_t hold(m_devicePath);
    hold.RaiseUnlessHeld(__FILE__, __LINE__);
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
        // The driver's claim refuses a programmer another program holds.
        const bool inUse = failure.GetCode() == win::ErrorSharingViolation && !changed;
        RaiseDeviceError(inUse ? DcpInUseText : WithCost(DcpCardCommunicationText, changed, DcpPlansErasedText),
                         __FILE__, __LINE__);
    }
}

}  // namespace avn
