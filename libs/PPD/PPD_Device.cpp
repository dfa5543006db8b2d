#include "PPD_Device.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "PPD_CommandStream.h"
#include "PPD_Exception.h"
#include "PPD_RemoteApi.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <cstring>

namespace ppd {

namespace {

constexpr std::size_t UnitInfoSize = 44;
constexpr std::size_t CategoryBlockSize = 272;
constexpr std::size_t CategorySlotSize = 17;
constexpr std::size_t CategoryCount = 16;

std::wstring DeviceName() { return Connection_t::Instance().GetName(); }

ioa::ProductData_t ReadUnitInfo() {
    const std::vector<std::uint8_t> unit = GetValueBytes(LinkLibrary, "GetUnitInfo", UnitInfoSize);
    ioa::ProductData_t product;
    product.softwareVersion = static_cast<std::int16_t>(ReadUInt32(&unit[36]) & 0xFFFF);
    product.productId = static_cast<std::uint16_t>(ReadUInt32(&unit[40]) & 0xFFFF);
    product.descriptions.push_back(NarrowField(&unit[4], 32));
    return product;
}

}  // namespace

std::wstring NarrowField(const std::uint8_t* bytes, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    return glo::NarrowToWide(std::string_view(text, ::strnlen(text, size)), win::UserAnsiCodePage(), true);
}

std::wstring Utf16Field(const std::uint8_t* bytes, std::size_t units) {
    std::wstring text;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = bytes[2 * i] | static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8;
        if (unit == 0) {
            break;
        }
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = bytes[2 * i + 2] | static_cast<std::uint32_t>(bytes[2 * i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

void PutUtf16Field(std::uint8_t* bytes, std::size_t units, const std::wstring& text) {
    std::fill_n(bytes, units * 2, std::uint8_t{0});
    std::size_t at = 0;
    auto put = [&](std::uint32_t unit) {
        bytes[2 * at] = static_cast<std::uint8_t>(unit & 0xFF);
        bytes[2 * at + 1] = static_cast<std::uint8_t>(unit >> 8);
        ++at;
    };
    for (const wchar_t character : text) {
        const auto code = static_cast<std::uint32_t>(character);
        const std::size_t needed = code >= 0x10000 ? 2 : 1;
        if (at + needed >= units) {
            break;
        }
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
}

Device_t::Device_t() : m_guard(Connection_t::Instance()) {}

Device_t::~Device_t() {
    if (m_stream && !m_abandoned) {
        try {
            m_stream->Release();
        } catch (...) {
        }
    }
    // An abandoned stream is dropped without its Release: releasing it would
    // end the transfer on the handheld as if it were complete.
}

void Device_t::Introduce(bool readCapabilities) {
    const ioa::ProductData_t product = GetProductData();
    if (!product.descriptions.empty()) {
        Connection_t::Instance().SetName(product.descriptions.front());
    }
    m_streamAllocated = true;
    if (!readCapabilities) {
        return;
    }
    for (const std::size_t size : {80, 160, 240}) {
        std::vector<std::uint8_t> reply(size);
        try {
            const std::uint32_t received = InvokeNoInput(LinkLibrary, "GetDevicePCP", reply);
            ioa::Protocols_t protocols;
            for (std::size_t at = 0; at + 4 <= received; at += 4) {
                protocols.Append({static_cast<char>(reply[at]),
                                  static_cast<std::uint16_t>(reply[at + 2] | reply[at + 3] << 8)});
            }
            m_capabilities = protocols;
            return;
        } catch (const MemoryOverflow_t&) {
        } catch (const Exception_t&) {
            return;
        }
    }
}

std::uint32_t Device_t::GetUnitId() { return GetUInt32(LinkLibrary, "GetUnitId"); }

std::uint32_t Device_t::GetWaypointCount() { return GetUInt32(LinkLibrary, "GetWaypointCount"); }

std::uint32_t Device_t::GetTrackCount() { return GetUInt32(LinkLibrary, "GetTrackCount"); }

std::optional<TrackDescription_t> Device_t::GetTrackDescription(std::uint32_t track) {
    std::array<std::uint8_t, 4> request{};
    WriteUInt32(request.data(), track);
    TrackDescription_t description{};
    if (!Exchange(LinkLibrary, "GetTrackDescription", request, description)) {
        return std::nullopt;
    }
    return description;
}

bool Device_t::GetTrackPoints(const TrackPointsRequest_t& request, std::vector<TrackPoint_t>& destination) {
    if (destination.size() != request.count || request.count == 0) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    std::array<std::uint8_t, 12> input{};
    WriteUInt32(&input[0], request.track);
    WriteUInt32(&input[4], request.first);
    WriteUInt32(&input[8], request.count);
    std::vector<std::uint8_t> reply(std::size_t{request.count} * 24);
    if (Invoke(LinkLibrary, "GetTrackPoints", input.data(), input.size(), reply) != reply.size()) {
        return false;
    }
    for (std::size_t i = 0; i < destination.size(); ++i) {
        std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(i * 24), 24, destination[i].begin());
    }
    return true;
}

bool Device_t::PutTrack(const TrackDescription_t& description, std::uint32_t& handle) {
    std::array<std::uint8_t, 4> reply{};
    if (!Exchange(LinkLibrary, "PutTrack", description, reply)) {
        return false;
    }
    handle = ReadUInt32(reply.data());
    return true;
}

bool Device_t::PutTrackPoints(std::uint32_t handle, const std::vector<TrackPoint_t>& points) {
    std::vector<std::uint8_t> input(8 + points.size() * 24);
    WriteUInt32(&input[0], handle);
    WriteUInt32(&input[4], static_cast<std::uint32_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::copy(points[i].begin(), points[i].end(), input.begin() + static_cast<std::ptrdiff_t>(8 + i * 24));
    }
    std::vector<std::uint8_t> reply(1);
    return Invoke(LinkLibrary, "PutTrackPoints", input.data(), input.size(), reply) == 1 && reply[0] == 1;
}

std::unique_ptr<TrovaWaypoint_t> Device_t::GetWaypoint(std::uint32_t index) {
    std::unique_ptr<TrovaWaypoint_t> record = NewWaypoint();
    std::array<std::uint8_t, 4> request{};
    WriteUInt32(request.data(), index);
    std::vector<std::uint8_t>& bytes = record->Bytes();
    if (Invoke(LinkLibrary, "GetWaypoint", request.data(), request.size(), bytes) != bytes.size()) {
        return nullptr;
    }
    return record;
}

bool Device_t::PutWaypoint(const TrovaWaypoint_t& waypoint) {
    // A record of the other version is a programming error.
    if (waypoint.Bytes().size() != NewWaypoint()->Bytes().size()) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    std::vector<std::uint8_t> reply(1);
    const std::vector<std::uint8_t>& bytes = waypoint.Bytes();
    return Invoke(LinkLibrary, "PutWaypoint", bytes.data(), bytes.size(), reply) == 1 && reply[0] == 0;
}

void Device_t::GetStorageLocations(std::vector<TrovaStorageLocation_t>& locations, std::uint8_t kind) {
    const std::size_t entrySize = LocationEntrySize();
    // The reply's length is unknown: room for 16 entries, doubled up to 128.
    for (std::size_t entries = 16; entries <= 128; entries *= 2) {
        std::vector<std::uint8_t> reply(entries * entrySize);
        std::uint32_t received = 0;
        try {
            received = InvokeNoInput(LinkLibrary, "GetStorageLocations", reply);
        } catch (const MemoryOverflow_t&) {
            continue;
        }
        for (std::size_t at = 0; at + entrySize <= received; at += entrySize) {
            TrovaStorageLocation_t location = DecodeLocation(&reply[at]);
            if (location.kind == kind) {
                locations.push_back(std::move(location));
            }
        }
        return;
    }
}

std::vector<std::uint8_t> Device_t::GetLocationCbx(const TrovaStorageLocation_t& location) {
    const std::vector<std::uint8_t> request = LocationRequest(location, 0);
    // The file's size is not announced: the buffer grows until it fits.
    for (std::size_t size = 64 * 1024;; size *= 2) {
        std::vector<std::uint8_t> reply(size);
        try {
            reply.resize(Invoke(LinkLibrary, "GetLocationCBX", request.data(), request.size(), reply));
            return reply;
        } catch (const MemoryOverflow_t&) {
            if (size >= 64 * 1024 * 1024) {
                throw;
            }
        }
    }
}

void Device_t::OpenLocationForWrite(const TrovaStorageLocation_t& location, std::uint32_t count) {
    if (!m_streamAllocated || m_stream) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    RemoteApiIntf_t* api = GetRemoteApi();
    if (api == nullptr) {
        throw InitializationError_t(__FILE__, __LINE__, DeviceName());
    }
    const HResult_t result =
        api->InvokeStream(LinkLibrary, "OpenLocationForWrite", LocationRequest(location, count), m_stream);
    if (Failed(result)) {
        m_stream.reset();
        throw Error_t(__FILE__, __LINE__, DeviceName(), api->GetLastError(), result);
    }
}

void Device_t::Write(const std::uint8_t* bytes, std::uint32_t count) {
    if (!m_streamAllocated) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    RemoteApiIntf_t* api = GetRemoteApi();
    if (!m_stream || api == nullptr) {
        throw Error_t(__FILE__, __LINE__, DeviceName(), api != nullptr ? api->GetLastError() : 0);
    }
    std::uint32_t written = 0;
    const HResult_t result = m_stream->Write(bytes, count, &written);
    if (Failed(result)) {
        throw Error_t(__FILE__, __LINE__, DeviceName(), api->GetLastError(), result);
    }
    if (written != count) {
        throw Error_t(__FILE__, __LINE__, DeviceName(), api->GetLastError());
    }
}

void Device_t::AbandonWriteStream() {
    if (!m_streamAllocated) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    m_abandoned = true;
}

Device100_t::Device100_t() { Introduce(false); }

ioa::ProductData_t Device100_t::GetProductData() {
    ioa::ProductData_t product;
    product.productId = 1;
    product.softwareVersion = 1;
    product.descriptions.push_back(win::ResourceString_t(8219, __FILE__, __LINE__).GetText());
    return product;
}

std::unique_ptr<TrovaWaypoint_t> Device100_t::NewWaypoint() const { return std::make_unique<TrovaWaypointD109_t>(); }

void Device100_t::GetWaypointCategories(std::vector<std::wstring>&) {}

bool Device100_t::PutWaypointCategories(const std::vector<std::wstring>&) { return false; }

TrovaStorageLocation_t Device100_t::DecodeLocation(const std::uint8_t* entry) const {
    TrovaStorageLocation_t location;
    location.number = entry[0];
    location.kind = entry[1];
    location.usedSpace = ReadUInt32(&entry[4]);
    location.freeSpace = ReadUInt32(&entry[8]);
    location.name = Utf16Field(&entry[12], 32);
    return location;
}

std::vector<std::uint8_t> Device100_t::LocationRequest(const TrovaStorageLocation_t& location,
                                                       std::uint32_t count) const {
    std::vector<std::uint8_t> request(72, 0);
    request[0] = location.kind;
    WriteUInt32(&request[4], count);
    PutUtf16Field(&request[8], 32, location.name);
    return request;
}

Device110_t::Device110_t() { Introduce(true); }

ioa::ProductData_t Device110_t::GetProductData() { return ReadUnitInfo(); }

std::unique_ptr<TrovaWaypoint_t> Device110_t::NewWaypoint() const { return std::make_unique<TrovaWaypointD110_t>(); }

void Device110_t::GetWaypointCategories(std::vector<std::wstring>& names) {
    if (names.size() != CategoryCount) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    std::vector<std::uint8_t> block(CategoryBlockSize);
    std::uint32_t received = 0;
    try {
        received = InvokeNoInput(LinkLibrary, "GetWaypointCategories", block);
    } catch (const MemoryOverflow_t&) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    if (received != CategoryBlockSize) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    for (std::size_t i = 0; i < CategoryCount; ++i) {
        std::wstring name = NarrowField(&block[i * CategorySlotSize], CategorySlotSize);
        if (!name.empty()) {
            names[i] = std::move(name);
        }
    }
}

bool Device110_t::PutWaypointCategories(const std::vector<std::wstring>& names) {
    if (names.size() != CategoryCount) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    std::vector<std::uint8_t> block(CategoryBlockSize, 0);
    for (std::size_t i = 0; i < CategoryCount; ++i) {
        const std::string narrow = glo::WideToNarrow(names[i], win::UserAnsiCodePage());
        std::copy_n(narrow.begin(), std::min(narrow.size(), CategorySlotSize),
                    block.begin() + static_cast<std::ptrdiff_t>(i * CategorySlotSize));
    }
    std::vector<std::uint8_t> reply(1);
    return Invoke(LinkLibrary, "PutWaypointCategories", block.data(), block.size(), reply) == 1 && reply[0] == 0;
}

TrovaStorageLocation_t Device110_t::DecodeLocation(const std::uint8_t* entry) const {
    TrovaStorageLocation_t location;
    location.kind = entry[0];
    location.usedSpace = ReadUInt32(&entry[4]);
    location.freeSpace = ReadUInt32(&entry[8]);
    location.name = NarrowField(&entry[12], 32);
    location.path = Utf16Field(&entry[44], 256);
    return location;
}

std::vector<std::uint8_t> Device110_t::LocationRequest(const TrovaStorageLocation_t& location,
                                                       std::uint32_t count) const {
    std::vector<std::uint8_t> request(516, 0);
    WriteUInt32(&request[0], count);
    PutUtf16Field(&request[4], 256, location.path);
    return request;
}

std::unique_ptr<Device_t> CreateDevice() {
    const ConnectionGuard_t guard(Connection_t::Instance());
    const std::uint32_t version = GetUInt32(LinkLibrary, "GetTrovaRAPIVersion");
    if (version == 100) {
        return std::make_unique<Device100_t>();
    }
    if (version == 110) {
        return std::make_unique<Device110_t>();
    }
    try {
        const ioa::ProductData_t product = ReadUnitInfo();
        Connection_t::Instance().SetName(product.descriptions.front());
    } catch (...) {
    }
    throw UnknownApiVersion_t(__FILE__, __LINE__, DeviceName(), version);
}

}  // namespace ppd
