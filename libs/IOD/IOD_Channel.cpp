#include "IOD_Channel.h"

#include "GLO_String.h"
#include "IOA_Exception.h"
#include "IOA_Packet.h"
#include "IOA_Vftp.h"
#include "IOD_TypeFactory.h"
#include "IOD_Waypoint.h"
#include "IOL_Exception.h"
#include "WDB_WaypointCategoryNames.h"
#include "WIN_Encoding.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <algorithm>

namespace iod {

namespace {

constexpr ioa::ProtocolEntry_t A904{'A', 904};
constexpr std::size_t CategoryCount = 16;

iol::Packet_t& AsPacket(WaypointInterface_t& type) { return dynamic_cast<iol::Packet_t&>(type); }

// A name from the unit as the database keeps it.
std::wstring DatabaseName(const std::string& rawName, bool lenient) {
    return glo::TrimRight(DeviceToWide(rawName, win::UserAnsiCodePage(), lenient));
}

}  // namespace

SendLimitExceeded_t::SendLimitExceeded_t(const char* file, unsigned line, const std::wstring& userMessage)
    : glo::Exception_t(file, line, std::wstring()), m_userMessage(userMessage) {}

std::wstring DeviceToWide(const std::string& text, glo::CodePage_t codePage, bool lenient) {
    return glo::NarrowToWide(text, codePage, lenient);
}

Channel_t::Channel_t(iol::Link_t& link) : ioa::Channel_t(link) {}

Channel_t::~Channel_t() = default;

// ------------------------------------------------------------ framing

std::optional<std::size_t> Channel_t::FindProtocol(const ioa::ProtocolEntry_t& protocol) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == protocol) {
            return i;
        }
    }
    return std::nullopt;
}

const ioa::ProtocolEntry_t& Channel_t::DataEntry(std::size_t position, std::size_t offset) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    // A list that ends, or goes on with another protocol, before the data
    // type lacks it alike; the unit's list is outside data, so this is an
    // error of the unit, never a failed check.
    if (position + offset >= entries.size() || entries[position + offset].tag != 'D') {
        throw ioa::Exception_t(__FILE__, __LINE__);
    }
    return entries[position + offset];
}

void Channel_t::SendRecordCount(std::uint32_t count, std::uint32_t messageId) {
    if (count > MaxSendCount) {
        throw SendLimitExceeded_t(__FILE__, __LINE__, win::ResourceString_t(messageId, __FILE__, __LINE__).GetText());
    }
    GetLink().SendPacket(ioa::RecordsPacket_t(static_cast<std::uint16_t>(count)), GetLink().GetTimeout());
}

bool Channel_t::SupportsA904() const { return GetProtocols().Supports(A904); }

void Channel_t::SelectWaypointLike(const ioa::ProtocolEntry_t& protocol, std::size_t position,
                                   std::unique_ptr<WaypointInterface_t>& type) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    GLO_ASSERT(position < entries.size() && entries[position] == protocol);
    type = CreateWaypointType(protocol, DataEntry(position, 1), GetProtocols());
}

void Channel_t::SelectWaypointType(std::size_t position, std::unique_ptr<WaypointInterface_t>& type) const {
    SelectWaypointLike(A100, position, type);
}

void Channel_t::SelectProximityType(std::size_t position, std::unique_ptr<WaypointInterface_t>& type) const {
    SelectWaypointLike(A400, position, type);
}

void Channel_t::SelectCategoryType(std::size_t position, std::unique_ptr<D120WptCat_t>& type) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    GLO_ASSERT(position < entries.size() && entries[position] == A101);
    if (!(DataEntry(position, 1) == ioa::ProtocolEntry_t{'D', 120})) {
        throw ioa::DataTypeNotFound_t(__FILE__, __LINE__);
    }
    type = std::make_unique<D120WptCat_t>();
}

// ------------------------------------------------------------ waypoints

void Channel_t::SendWaypoints(const wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    SendA400Waypoints(database, progress);
    Pause();
    SendA100Waypoints(database, progress);
    Pause();
    SendA101Categories(progress);
}

void Channel_t::ReceiveWaypoints(wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    m_identifiers.clear();
    std::vector<PendingWaypoint_t> pending;
    ReceiveA400Waypoints(database, progress, pending);
    Pause();
    ReceiveA100Waypoints(database, progress, pending);
    Pause();
    ReceiveA101Categories(progress);
    StorePendingWaypoints(database, pending);
}

void Channel_t::SendA400Waypoints(const wdb::Database_t& database, Progress_t& progress) {
    SendWaypointKind(database, progress, A400, true);
}

void Channel_t::SendA100Waypoints(const wdb::Database_t& database, Progress_t& progress) {
    SendWaypointKind(database, progress, A100, false);
}

void Channel_t::SendWaypointKind(const wdb::Database_t& database, Progress_t& progress,
                                 const ioa::ProtocolEntry_t& protocol, bool proximity) {
    const std::optional<std::size_t> position = FindProtocol(protocol);
    if (!position) {
        return;
    }
    // The database keeps its waypoints in name order, the order they go in.
    auto wanted = [proximity](const wdb::Database_t::Waypoints_t::value_type& item) {
        return item.first.GetType() == wdb::WaypointType_t::User &&
               (!proximity || item.second.GetProximityDistance().IsSet());
    };
    std::uint32_t count = 0;
    for (const auto& item : database.GetWaypoints()) {
        count += wanted(item) ? 1 : 0;
    }
    if (count == 0) {
        return;
    }
    std::unique_ptr<WaypointInterface_t> type;
    if (proximity) {
        SelectProximityType(*position, type);
    } else {
        SelectWaypointType(*position, type);
    }
    try {
        progress.SetPhase(proximity ? ioa::Phase_t::ProximityWaypoints : ioa::Phase_t::Waypoints, count);
        SendRecordCount(count, proximity ? limit::Proximity : limit::Waypoints);
        for (const auto& item : database.GetWaypoints()) {
            if (!wanted(item)) {
                continue;
            }
            progress.Advance(1);
            type->FromDatabase(item.first, item.second);
            GetLink().SendPacket(AsPacket(*type), GetLink().GetTimeout());
        }
        SendTransferComplete(proximity ? command::Proximity : command::Waypoints);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::SendA101Categories(Progress_t& progress) {
    const std::optional<std::size_t> position = FindProtocol(A101);
    if (!position) {
        return;
    }
    std::unique_ptr<D120WptCat_t> type;
    SelectCategoryType(*position, type);
    try {
        progress.SetPhase(ioa::Phase_t::WaypointCategories, CategoryCount);
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
        GLO_ASSERT(names.size() == CategoryCount);
        SendRecordCount(CategoryCount, limit::Waypoints);
        for (const std::wstring& name : names) {
            progress.Advance(1);
            type->SetName(name);
            GetLink().SendPacket(*type, GetLink().GetTimeout());
        }
        SendTransferComplete(command::Categories);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::ReceiveA400Waypoints(wdb::Database_t& database, Progress_t& progress,
                                     std::vector<PendingWaypoint_t>& pending) {
    ReceiveWaypointKind(database, progress, A400, pending);
}

void Channel_t::ReceiveA100Waypoints(wdb::Database_t& database, Progress_t& progress,
                                     std::vector<PendingWaypoint_t>& pending) {
    ReceiveWaypointKind(database, progress, A100, pending);
}

void Channel_t::ReceiveWaypointKind(wdb::Database_t& database, Progress_t& progress,
                                    const ioa::ProtocolEntry_t& protocol, std::vector<PendingWaypoint_t>& pending) {
    const std::optional<std::size_t> position = FindProtocol(protocol);
    if (!position) {
        return;
    }
    const bool proximity = protocol == A400;
    std::unique_ptr<WaypointInterface_t> type;
    if (proximity) {
        SelectProximityType(*position, type);
    } else {
        SelectWaypointType(*position, type);
    }
    const std::uint16_t kind = proximity ? command::Proximity : command::Waypoints;
    try {
        SendCommand(kind);
        const std::uint16_t count = ReceiveRecordCount();
        progress.SetPhase(proximity ? ioa::Phase_t::ProximityWaypoints : ioa::Phase_t::Waypoints, count);
        for (std::uint16_t i = 0; i < count; ++i) {
            GetLink().GetPacket(AsPacket(*type), GetLink().GetTimeout());
            std::string rawName;
            wdb::WaypointId_t key;
            wdb::Waypoint_t record = DefaultWaypointRecord();
            type->ToDatabase(rawName, key, record);
            try {
                key.SetName(DatabaseName(rawName, false));
                // A name the database has already keeps its waypoint.
                if (database.FindWaypoint(key.GetName()) == database.GetWaypoints().end()) {
                    database.InsertWaypoint(key, record);
                }
            } catch (const win::Error_t&) {
                pending.push_back(PendingWaypoint_t{rawName, key, record});
            }
            progress.Advance(1);
        }
        WaitTransferComplete(kind);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::ReceiveA101Categories(Progress_t& progress) {
    const std::optional<std::size_t> position = FindProtocol(A101);
    if (!position) {
        return;
    }
    std::unique_ptr<D120WptCat_t> type;
    SelectCategoryType(*position, type);
    try {
        SendCommand(command::Categories);
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
        GLO_ASSERT(names.size() == CategoryCount);
        const std::uint16_t announced = ReceiveRecordCount();
        const std::size_t count = std::min<std::size_t>(announced, CategoryCount);
        progress.SetPhase(ioa::Phase_t::WaypointCategories, static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            GetLink().GetPacket(*type, GetLink().GetTimeout());
            type->ToDatabase(i);
            progress.Advance(1);
        }
        // Names beyond the sixteenth pass unread on the way to the completion.
        WaitTransferComplete(command::Categories);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::StorePendingWaypoints(wdb::Database_t& database, std::vector<PendingWaypoint_t>& pending) {
    for (const PendingWaypoint_t& item : pending) {
        wdb::WaypointId_t key = item.key;
        key.SetName(DatabaseName(item.rawName, true));
        if (database.FindWaypoint(key.GetName()) != database.GetWaypoints().end()) {
            database.MakeUniqueWaypointId(key);
        }
        m_identifiers.emplace(item.rawName, key.GetName());
        database.InsertWaypoint(key, item.record);
    }
    pending.clear();
}

// ------------------------------------------------------------ user-data file

void Channel_t::ReceiveUserDataFile(const std::wstring& localPath, Progress_t& progress) {
    ioa::VftpDescriptor_t descriptor;
    descriptor.firstSelector = 0;
    descriptor.secondSelector = 10;
    descriptor.fileName = L"CHARTBAY.CBX";
    try {
        ReceiveDeviceFile(descriptor, localPath);
    } catch (const ioa::VftpTransferError_t& error) {
        if (error.GetCode() != 2) {
            throw;
        }
        // The unit has no user data: nothing to fetch, and nothing is left to do.
        progress.SetPosition(progress.GetTotal());
    } catch (const iol::Abort_t&) {
        GetLink().SendPacket(ioa::VftpError_t(0, std::wstring()), GetLink().GetTimeout());
        throw;
    }
}

}  // namespace iod
