/*
 * Answers the questions about a GPS unit by opening a channel on the link that the derived class
 * supplies through GetLink, mostly one channel for each question. The protocol list and the
 * built-in product table decide what the unit supports. Nearly every query runs inside Mapped,
 * which turns link failures into texts for the user; GetName does not. Database information and
 * the TAWS list are kept in the target once obtained, and CheckTransferSize relies on the former.
 */
#include "AVN_AvtnGps.h"

#include "GLO_Exception.h"
#include "IOA_Channel.h"
#include "IOL_Exception.h"

#include <algorithm>
#include <utility>

namespace avn {

const std::wstring GpsNotRespondingText =
    L"The GPS is not responding. Please ensure the following and try again:\n\n1. The GPS's Interface option is "
    L"set to VORLIX or Host mode.\n2. The cable is connected to the correct port.\n3. The GPS is turned on.";
const std::wstring GpsErrorStatusText =
    L"The GPS has returned an error status.\nThis could be due to a malfunction in the GPS or an error in this "
    L"application.\n\nIf this error continues to occur, please contact VORLIX Technical Support.";
const std::wstring GpsNoNavDataText = L"The connected VORLIX device does not support navigation database updates.";
const std::wstring GpsNoTawsText = L"The connected VORLIX device does not support TAWS database updates.";
const std::wstring GpsNotSupportedText = L"The connected VORLIX device is not supported.";
const std::wstring GpsDatabaseSizeText =
    L"The database cannot be sent to this GPS: its size must be a multiple of 128 bytes and less than 8 MB.\n\nThe "
    L"database in the GPS has not been changed.";

namespace {

constexpr std::uint16_t A901 = 901;
constexpr std::uint16_t D901 = 901;
constexpr std::uint16_t D902 = 902;

// The data type right after A901 in the unit's list; 0 without one. Unlike
// the list's own tests this never throws for a list that ends after A901.
std::uint16_t AvdRecordType(const ioa::Channel_t& channel) {
    // A list holding A901 then D902 gives 902. A901 followed by another A entry, or standing last,
    // gives 0.
    const std::vector<ioa::ProtocolEntry_t>& entries = channel.GetProtocols().GetEntries();
    const auto a901 = std::find(entries.begin(), entries.end(), ioa::ProtocolEntry_t{'A', A901});
    // The order of the tests matters: the iterator may be advanced only when A901 was found, and
    // a901[1] may be read only when an entry follows it.
    if (a901 == entries.end() || a901 + 1 == entries.end() || a901[1].tag != 'D') {
        return 0;
    }
    return a901[1].number;
}

bool AnnouncesAvdInfo(const ioa::Channel_t& channel) {
    const std::uint16_t type = AvdRecordType(channel);
    return type == D901 || type == D902;
}

bool IsBuiltIn(std::uint16_t productId) { return ioa::GetBuiltInAvdInfo().count(productId) != 0; }

// The unit-facing operations turn the unit's refusals and the link's
// failures into the user's texts, in this order.
template <typename Call>
auto Mapped(Call call) -> decltype(call()) {
    // Only these two kinds are translated. An AvtnDeviceError_t raised inside the call passes
    // through unchanged, so a check may refuse with its own text and Mapped calls may be nested.
    try {
        return call();
    } catch (const iol::Abort_t&) {
        RaiseDeviceError(GpsErrorStatusText, __FILE__, __LINE__);
    } catch (const glo::CommunicationsError_t&) {
        RaiseDeviceError(GpsNotRespondingText, __FILE__, __LINE__);
    }
}

}  // namespace

// The base is constructed first, so its handle is already filled when it is duplicated here for
// the event.
AvtnGps_t::AvtnGps_t(win::Event_t& abortEvent)
    : AvtnDevice_t(abortEvent), m_abortEvent(GetAbortHandle().Duplicate()) {}

std::wstring AvtnGps_t::GetName() {
    ioa::AVDChannel_t channel(GetLink());
    const std::vector<std::wstring>& descriptions = channel.GetProductData().descriptions;
    // The name is copied into the result, so nothing refers to the channel once it is gone.
    return descriptions.empty() ? std::wstring(L"GPS Device") : descriptions.front();
}

void AvtnGps_t::CheckNavDataSupport() {
    Mapped([&] {
        ioa::AVDChannel_t channel(GetLink());
        // The table is consulted only when the unit's own list announces nothing.
        if (!AnnouncesAvdInfo(channel) && !IsBuiltIn(channel.GetProductData().productId)) {
            RaiseDeviceError(GpsNoNavDataText, __FILE__, __LINE__);
        }
    });
}

void AvtnGps_t::CheckTawsSupport() {
    Mapped([&] {
        ioa::AVDChannel_t channel(GetLink());
        // The built-in table has no say here: a product listed there is still refused without
        // D902.
        if (AvdRecordType(channel) != D902) {
            RaiseDeviceError(GpsNoTawsText, __FILE__, __LINE__);
        }
    });
}

std::int32_t AvtnGps_t::GetProductId() {
    return Mapped([&] {
        ioa::Channel_t channel(GetLink());
        return static_cast<std::int32_t>(channel.GetProductData().productId);
    });
}

std::uint32_t AvtnGps_t::GetUnitId() {
    return Mapped([&] {
        ioa::AVDChannel_t channel(GetLink());
        return channel.GetUnitId();
    });
}

std::wstring AvtnGps_t::GetFinishText() {
    return L"If possible, please put your GPS in Simulator Mode. Then, press Finish to update your aviation database.";
}

ioa::UnitAVDInfo_t AvtnGps_t::GetUnitAvdInfo() {
    // The value is stored only after the whole query has succeeded, so a failed attempt is made
    // again at the next call.
    if (m_unitInfo.IsSet()) {
        return m_unitInfo.Get();
    }
    // The navigation check's own test, made here on the one channel: a unit
    // that passes it has its information from itself or from the table, and
    // one that fails it is an unsupported unit (information style), not a
    // unit without navigation databases.
    return Mapped([&] {
        ioa::AVDChannel_t channel(GetLink());
        if (AnnouncesAvdInfo(channel)) {
            m_unitInfo = channel.GetUnitAVDInfo();
        } else {
            const auto& table = ioa::GetBuiltInAvdInfo();
            const auto found = table.find(channel.GetProductData().productId);
            if (found == table.end()) {
                RaiseDeviceError(GpsNotSupportedText, __FILE__, __LINE__, AvtnDeviceError_t::StyleInformation);
            }
            // A copy, because the table entry is shared by all units of the product while the id
            // belongs to this one.
            ioa::UnitAVDInfo_t info = found->second;
            info.unitId = channel.GetUnitId();
            m_unitInfo = info;
        }
        return m_unitInfo.Get();
    });
}

std::vector<TawsDatabase_t> AvtnGps_t::GetTawsDatabases() {
    if (m_taws.empty()) {
        Mapped([&] {
            // This check uses a channel of its own, which is gone before the next one is opened on
            // the same link.
            CheckTawsSupport();
            ioa::AVDChannel_t channel(GetLink());
            const ioa::TawsInfo_t info = channel.GetTawsInfo();
            for (const ioa::TawsDatabase_t& database : info.databases) {
                // An entry without a region has no place to be sent to and is left out. If that
                // leaves none, the list stays empty and the next call asks the unit again.
                if (database.region) {
                    m_taws.push_back({*database.region, database.partNumber, TawsDatabaseMark});
                }
            }
        });
    }
    return m_taws;
}

void AvtnGps_t::CheckTransferSize(std::uint32_t size) {
    // By the rule in the text, 1000 bytes are refused (7 x 128 = 896, 104 left over), while 1024
    // is 8 x 128. Other transfer kinds skip the size test. The first call may query the unit to
    // learn its kind.
    if (GetUnitAvdInfo().transferKind == ioa::UnitAVDInfo_t::AvdTransfer && !ioa::AVDChannel_t::IsSendableSize(size)) {
        RaiseDeviceError(GpsDatabaseSizeText, __FILE__, __LINE__);
    }
}

void AvtnGps_t::GetCompletionMessage(tui::ProgressDlgIntf_t& dialog) { SetCommonCompletionMessage(dialog); }

void AvtnGps_t::WriteCardImage(const std::wstring&, win::Event_t&, thr::PhasedProgress_t<usb::Phase_t>&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

}  // namespace avn
