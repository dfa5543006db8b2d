/*
 * Holds what the storage transfers share: their failure types, the extraction of the map list from
 * a map set image, and the hold on the device. Damage met by the disk reader is translated into
 * one exception type, so callers have a single case to handle. A hold taken by HoldDevice lasts
 * until EndTransferGuard_t drops it after EndTransfer, whether that call succeeded or threw.
 */
#include "DVX_MSTORTransfer.h"

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DSK_PrivPartition.h"
#include "FIL_FileError.h"
#include "WIN_DeviceHold.h"
#include "WIN_Utilities.h"

#include <exception>

namespace dvx {

namespace {

// Another transfer holds the device, which the text names.
constexpr std::uint32_t kDeviceInUseText = 40009;

}  // namespace

MSTORException_t::MSTORException_t(const char* file, unsigned line)
    : glo::CommunicationsError_t(file, line, std::wstring()) {}

MSTORTroubleCommunicating_t::MSTORTroubleCommunicating_t(const char* file, unsigned line, const std::wstring& detail)
    : MSTORException_t(file, line), m_detail(detail) {}

MSTORFileNotFound_t::MSTORFileNotFound_t(const char* file, unsigned line) : MSTORException_t(file, line) {}

MSTORBadStream_t::MSTORBadStream_t(const char* file, unsigned line) : MSTORException_t(file, line) {}

namespace {

// The disk reader's failures that tell a damaged image, as the image's own.
template <typename Body>
auto ReadingImage(const Body& body) {
    // Only what is thrown while the body runs is translated, so the body must do its reading
    // itself and not return something that reads later. Exceptions of other types pass through
    // unchanged.
    try {
        return body();
    } catch (const dsk::BadStream_t&) {
        throw MSTORBadStream_t(__FILE__, __LINE__);
    } catch (const fil::BadFile_t&) {
        // A directory record that is no directory, or a folder where a file was.
        throw MSTORBadStream_t(__FILE__, __LINE__);
    } catch (const fil::BadFilePosition_t&) {
        throw MSTORBadStream_t(__FILE__, __LINE__);
    } catch (const glo::OutOfRange_t&) {
        // A header time no time can be, or a size or offset beyond the image.
        throw MSTORBadStream_t(__FILE__, __LINE__);
    }
}

}  // namespace

dsk::DiskPtr_t OpenMapSetImage(const dsk::MediaPtr_t& media) {
    return ReadingImage([&media] { return dsk::DiskPtr_t(new dsk::Disk_t(media, 8)); });
}

bool ExtractCbxFile(const dsk::DiskPtr_t& image, const std::wstring& hostPath) {
    return ReadingImage([&] {
        // Partition 0 may only be asked for when there is one; an image without partitions counts
        // as having no map list, not as damaged.
        if (image->GetPartitionCount() == 0) {
            return false;
        }
        for (dsk::File_t& entry : *image->GetPartition(0)->GetRootDirectory()) {
            const std::wstring name = entry.GetName();
            // The comparison is exact, including case: the name has 8 + 1 + 3 = 12 characters, and
            // "chartbay.cbx" is passed over.
            if (name.size() == 12 && name == L"CHARTBAY.CBX") {
                entry.Open(dsk::File_t::ModeRead);
                dsk::ExtractFile(entry, hostPath);
                return true;
            }
        }
        return false;
    });
}

bool ExtractCbxFile(const dsk::MediaPtr_t& media, const std::wstring& hostPath) {
    return ExtractCbxFile(OpenMapSetImage(media), hostPath);
}

// Remembers how many exceptions were in flight at construction, for the destructor to compare
// with.
EndTransferGuard_t::EndTransferGuard_t(MSTORTransferIntf_t& transfer)
    : m_transfer(transfer), m_uncaught(std::uncaught_exceptions()) {}

EndTransferGuard_t::~EndTransferGuard_t() noexcept(false) {
    try {
        m_transfer.EndTransfer();
    } catch (...) {
        m_transfer.LetDeviceGo();
        // Suppose the guard was built with a count of 0. On a normal exit the count is still 0 and
        // the failure of EndTransfer is rethrown. If the body threw, the count is 1 and the
        // failure is dropped, because an exception leaving a destructor during unwinding would
        // terminate the program.
        if (std::uncaught_exceptions() == m_uncaught) {
            throw;
        }
        return;
    }
    m_transfer.LetDeviceGo();
}

MSTORTransferIntf_t::MSTORTransferIntf_t() = default;

// Defined here because the header only declares win::DeviceHold_t, and destroying the unique_ptr
// needs the complete type.
MSTORTransferIntf_t::~MSTORTransferIntf_t() = default;

void MSTORTransferIntf_t::LetDeviceGo() { m_hold.reset(); }

void MSTORTransferIntf_t::HoldDevice(const std::string& folder, const std::string& name, bool removed) {
    m_hold.reset();
    auto hold = std::make_unique<win::DeviceHold_t>(folder, name, win::DeviceHold_t::Mode_t::Take,
                                                    removed ? win::DeviceHold_t::File_t::Removed
                                                            : win::DeviceHold_t::File_t::Kept);
    // The new hold becomes the member only after this switch; when a case throws, the local one is
    // destroyed and the object holds nothing.
    switch (hold->GetState()) {
    case win::DeviceHold_t::State_t::InUse:
        throw MSTORDeviceHeld_t(
            __FILE__, __LINE__,
            win::ResourceString_t(kDeviceInUseText, __FILE__, __LINE__).Format1(GetBasePath(), __FILE__, __LINE__));
    case win::DeviceHold_t::State_t::Planted:
        throw MSTORDeviceHeld_t(__FILE__, __LINE__, win::PlantedHoldText(GetBasePath(), hold->GetPlanted()));
    default: break;
    }
    m_hold = std::move(hold);
}

}  // namespace dvx
