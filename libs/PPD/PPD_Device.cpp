/*
 * Carries out the link library's commands for two versions of the handheld's interface and
 * converts between its fixed byte records and the program's types. CreateDevice asks for the
 * version and builds the matching device, whose constructor opens the connection and gives it the
 * handheld's name. RapiDevice_t makes the shared calls and leaves record layouts to the versioned
 * classes through NewWaypoint, RecordBytes, DecodeLocation and LocationRequest. Sending a file
 * takes OpenLocationForWrite, then Write, then destruction of the device, which completes the
 * transfer unless AbandonWriteStream was called.
 */
#include "PPD_Device.h"

#include "GLO_Exception.h"
#include "BIN_MemStream.h"
#include "GLO_String.h"
#include "IOD_Waypoint.h"
#include "PPD_CommandStream.h"
#include "PPD_Exception.h"
#include "PPD_RemoteApi.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace ppd {

namespace {

// The last field read from this block starts at byte 40 and is 4 bytes long, which gives 44.
constexpr std::size_t UnitInfoSize = 44;
// Sixteen slots of 17 bytes make 272; the three constants must change together.
constexpr std::size_t CategoryBlockSize = 272;
constexpr std::size_t CategorySlotSize = 17;
constexpr std::size_t CategoryCount = 16;
// What a byte that is no text in the code page reads as.
constexpr wchar_t ReplacementCharacter = L'\uFFFD';

std::wstring DeviceName() { return Connection_t::Instance().GetName(); }

// Guards g_factory, and is held only while the factory is stored or copied, not while it runs.
std::mutex g_factoryLock;
DeviceFactory_t g_factory;

const ioa::ProtocolEntry_t WaypointProtocol{'A', 100};

// The data type writes its packet body into the record from its first byte;
// a body longer than the record is cut at its end.
template <class Type>
void RecordFromDatabase(std::vector<std::uint8_t>& bytes, const wdb::WaypointId_t& key,
                        const wdb::Waypoint_t& waypoint) {
    Type type(WaypointProtocol);
    type.FromDatabase(key, waypoint);
    // The record is cleared first, so a body shorter than the record leaves zeros behind it and
    // not bytes of an earlier waypoint.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    bin::omemstream out(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    type.Write(out);
}

template <class Type>
std::string RecordToDatabase(const std::vector<std::uint8_t>& bytes, wdb::WaypointId_t& key,
                             wdb::Waypoint_t& waypoint) {
    Type type(WaypointProtocol);
    bin::imemstream in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    type.Read(in);
    std::string rawName;
    type.ToDatabase(rawName, key, waypoint);
    return rawName;
}

// The exact-size check in GetValueBytes is what makes the fixed offsets below valid. One
// description is always added, so CreateDevice can take the front one without a test.
ioa::ProductData_t ReadUnitInfo() {
    const std::vector<std::uint8_t> unit = GetValueBytes(LinkLibrary, "GetUnitInfo", UnitInfoSize);
    ioa::ProductData_t product;
    // Only the low 16 bits of the 32-bit field are kept: 0x000100FA gives 0x00FA, which is 250.
    // The version is then taken as signed, the product id below as unsigned.
    product.softwareVersion = static_cast<std::int16_t>(ReadUInt32(&unit[36]) & 0xFFFF);
    product.productId = static_cast<std::uint16_t>(ReadUInt32(&unit[40]) & 0xFFFF);
    product.descriptions.push_back(NarrowField(&unit[4], 32));
    return product;
}

}  // namespace

void TrovaWaypointD109_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    RecordFromDatabase<iod::D109Wpt_t>(m_bytes, key, waypoint);
}

std::string TrovaWaypointD109_t::ToDatabase(wdb::WaypointId_t& key, wdb::Waypoint_t& waypoint) const {
    return RecordToDatabase<iod::D109Wpt_t>(m_bytes, key, waypoint);
}

void TrovaWaypointD110_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    RecordFromDatabase<iod::D110Wpt_t>(m_bytes, key, waypoint);
}

std::string TrovaWaypointD110_t::ToDatabase(wdb::WaypointId_t& key, wdb::Waypoint_t& waypoint) const {
    return RecordToDatabase<iod::D110Wpt_t>(m_bytes, key, waypoint);
}

// Reads up to the first zero or the end of the field, so a field filled to its last byte, with no
// zero, is read whole and nothing after it is touched.
std::wstring NarrowField(const std::uint8_t* bytes, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    return glo::NarrowToWide(std::string_view(text, ::strnlen(text, size)), win::UserAnsiCodePage(), true);
}

// Shortens the text by whole wide characters and converts again, so a multi-byte character is not
// split. With two bytes a character and a limit of 17, nine characters need 18 bytes and the
// result is eight characters in 16. A result of exactly the limit leaves no room for a closing
// zero.
std::string CutNarrow(const std::wstring& text, std::size_t bytes) {
    const glo::CodePage_t& page = win::UserAnsiCodePage();
    std::wstring whole = text;
    std::string narrow = glo::WideToNarrow(whole, page);
    while (narrow.size() > bytes && !whole.empty()) {
        whole.pop_back();
        narrow = glo::WideToNarrow(whole, page);
    }
    return narrow;
}

// Reads little-endian UTF-16 up to a zero unit or the end of the field. A surrogate pair becomes
// one wide character, which takes a wchar_t of 32 bits; a surrogate without its partner is passed
// on as it is.
std::wstring Utf16Field(const std::uint8_t* bytes, std::size_t units) {
    std::wstring text;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = bytes[2 * i] | static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8;
        if (unit == 0) {
            break;
        }
        // The test on i + 1 keeps the look at the second half inside the field when the first half
        // is its last unit.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = bytes[2 * i + 2] | static_cast<std::uint32_t>(bytes[2 * i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                // For D83D DE00 the halves give 0x3D << 10 = 0xF400 and 0x200, and with 0x10000
                // the sum is 0x1F600. The extra step of i skips the half already used.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

// Writes text as zero-padded UTF-16 and always leaves at least one zero unit at the end, so 32
// units hold at most 31 of text. Longer text is cut without an error.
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
        // Counting both halves of a pair before writing keeps it whole: with 30 of 32 units used,
        // a pair would take the closing zero's place and is left out. The loop stops there, so no
        // later, shorter character slips in after the gap.
        if (at + needed >= units) {
            break;
        }
        if (code >= 0x10000) {
            // The reverse of the join in Utf16Field: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits give D83D and lower ten bits DE00.
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
}

// Holding the guard opens the connection before a derived constructor calls Introduce, and closes
// it again if that constructor throws.
RapiDevice_t::RapiDevice_t() : m_guard(Connection_t::Instance()) {}

// The body runs before the members are destroyed, so the stream is released while the guard still
// holds the connection. Exceptions are swallowed because a destructor must not let them out.
RapiDevice_t::~RapiDevice_t() {
    if (m_stream && !m_abandoned) {
        try {
            m_stream->Release();
        } catch (...) {
        }
    }
    // An abandoned stream is dropped without its Release: releasing it would
    // end the transfer on the handheld as if it were complete.
}

// Called from the derived constructors and not from the base one, because GetProductData is
// virtual and the derived version is not in place while the base is being built.
void RapiDevice_t::Introduce(bool readCapabilities) {
    const ioa::ProductData_t product = GetProductData();
    if (!product.descriptions.empty()) {
        Connection_t::Instance().SetName(product.descriptions.front());
    }
    // Set once the product data has been read; the stream methods assert on it.
    m_streamAllocated = true;
    if (!readCapabilities) {
        return;
    }
    // Room for 20, 40 and then 60 entries of four bytes. An overflow moves on to the next size;
    // another ppd::Exception_t ends the attempt quietly. In both cases the device stays usable
    // with its capabilities unset.
    for (const std::size_t size : {80, 160, 240}) {
        std::vector<std::uint8_t> reply(size);
        try {
            const std::uint32_t received = InvokeNoInput(LinkLibrary, "GetDevicePCP", reply);
            ioa::Protocols_t protocols;
            // An entry is a letter, a byte that is skipped, and a little-endian number: 41 00 64
            // 00 in hex gives 'A' and 100. An incomplete entry at the end is ignored.
            for (std::size_t at = 0; at + 4 <= received; at += 4) {
                protocols.Append({static_cast<char>(reply[at]),
                                  static_cast<std::uint16_t>(reply[at + 2] | reply[at + 3] << 8)});
            }
            m_capabilities = glo::Optional_t<ioa::Protocols_t>(protocols);
            return;
        } catch (const MemoryOverflow_t&) {
        } catch (const Exception_t&) {
            return;
        }
    }
}

std::uint32_t RapiDevice_t::GetUnitId() { return GetUInt32(LinkLibrary, "GetUnitId"); }

std::uint32_t RapiDevice_t::GetWaypointCount() { return GetUInt32(LinkLibrary, "GetWaypointCount"); }

std::uint32_t RapiDevice_t::GetTrackCount() { return GetUInt32(LinkLibrary, "GetTrackCount"); }

std::unique_ptr<TrackDescription_t> RapiDevice_t::GetTrackDescription(std::uint32_t track) {
    std::array<std::uint8_t, 4> request{};
    WriteUInt32(request.data(), track);
    TrackDescription_t description{};
    // A short reply gives a null result, while a failed call or an oversized reply still throws,
    // so callers face both.
    if (!Exchange(LinkLibrary, "GetTrackDescription", request, description)) {
        return nullptr;
    }
    return std::make_unique<TrackDescription_t>(description);
}

bool RapiDevice_t::GetTrackPoints(const TrackPointRequest_t& request, std::vector<TrackPointRecord_t>& destination) {
    // The caller sizes the destination beforehand. A count of zero is refused here because it
    // would make an empty reply buffer, which Invoke does not accept.
    if (destination.size() != request.count || request.count == 0) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    std::array<std::uint8_t, 12> input{};
    WriteUInt32(&input[0], request.track);
    WriteUInt32(&input[4], request.first);
    WriteUInt32(&input[8], request.count);
    // The count is widened before the multiplication: 178956971 points times 24 would wrap round
    // to 8 in 32 bits.
    std::vector<std::uint8_t> reply(std::size_t{request.count} * 24);
    // A short reply leaves the destination as it was, since points are copied only once all of
    // them have arrived.
    if (Invoke(LinkLibrary, "GetTrackPoints", input.data(), input.size(), reply) != reply.size()) {
        return false;
    }
    for (std::size_t i = 0; i < destination.size(); ++i) {
        std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(i * 24), 24, destination[i].begin());
    }
    return true;
}

// The handle is set only when true is returned; PutTrackPoints needs it to say which track its
// points belong to.
bool RapiDevice_t::PutTrack(const TrackDescription_t& description, std::uint32_t& handle) {
    std::array<std::uint8_t, 4> reply{};
    if (!Exchange(LinkLibrary, "PutTrack", description, reply)) {
        return false;
    }
    handle = ReadUInt32(reply.data());
    return true;
}

bool RapiDevice_t::PutTrackPoints(std::uint32_t handle, const std::vector<TrackPointRecord_t>& points) {
    // A header of handle and count, then 24 bytes a point: two points make 8 + 48 = 56 bytes.
    std::vector<std::uint8_t> input(8 + points.size() * 24);
    WriteUInt32(&input[0], handle);
    WriteUInt32(&input[4], static_cast<std::uint32_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::copy(points[i].begin(), points[i].end(), input.begin() + static_cast<std::ptrdiff_t>(8 + i * 24));
    }
    std::vector<std::uint8_t> reply(1);
    // This command reports success with 1, whereas PutWaypoint and PutWaypointCategories take 0 as
    // success.
    return Invoke(LinkLibrary, "PutTrackPoints", input.data(), input.size(), reply) == 1 && reply[0] == 1;
}

// NewWaypoint decides the record type and with it the size of the reply expected. The reply is
// received straight into the record's own bytes, so a short one discards the whole record and
// gives null.
std::unique_ptr<TrovaWaypoint_t> RapiDevice_t::GetWaypoint(std::uint32_t index) {
    std::unique_ptr<TrovaWaypoint_t> record = NewWaypoint();
    std::array<std::uint8_t, 4> request{};
    WriteUInt32(request.data(), index);
    std::vector<std::uint8_t>& bytes = *RecordBytes(*record);
    if (Invoke(LinkLibrary, "GetWaypoint", request.data(), request.size(), bytes) != bytes.size()) {
        return nullptr;
    }
    return record;
}

bool RapiDevice_t::PutWaypoint(const TrovaWaypoint_t& waypoint) {
    std::vector<std::uint8_t> reply(1);
    const std::vector<std::uint8_t>& bytes = RecordBytes(waypoint);
    return Invoke(LinkLibrary, "PutWaypoint", bytes.data(), bytes.size(), reply) == 1 && reply[0] == 0;
}

// Appends the locations of the given kind and keeps what the list already holds.
void RapiDevice_t::GetStorageLocations(std::vector<TrovaStorageLocation_t>& locations, std::uint8_t kind) {
    const std::size_t entrySize = LocationEntrySize();
    // The reply's length is unknown: room for 16 entries, doubled up to 128.
    // A list longer still is the handheld's overflow, not a list of none.
    for (std::size_t entries = 16; entries <= 128; entries *= 2) {
        std::vector<std::uint8_t> reply(entries * entrySize);
        std::uint32_t received = 0;
        try {
            received = InvokeNoInput(LinkLibrary, "GetStorageLocations", reply);
        } catch (const MemoryOverflow_t&) {
            if (entries == 128) {
                throw;
            }
            continue;
        }
        // Walks only the bytes received, not the whole buffer, and drops an incomplete entry at
        // the end.
        for (std::size_t at = 0; at + entrySize <= received; at += entrySize) {
            TrovaStorageLocation_t location = DecodeLocation(&reply[at]);
            if (location.GetKind() == kind) {
                locations.push_back(std::move(location));
            }
        }
        return;
    }
}

void RapiDevice_t::GetLocationCbx(const TrovaStorageLocation_t& location, std::vector<std::uint8_t>& sink) {
    const std::vector<std::uint8_t> request = LocationRequest(location, 0);
    // The file's size is not announced: the buffer grows until it fits.
    for (std::size_t size = 64 * 1024;; size *= 2) {
        std::vector<std::uint8_t> reply(size);
        try {
            // Invoke fills the buffer at its full size first, and the resize then cuts it to the
            // bytes received. The sink gets data only from the attempt that fits, so retries leave
            // nothing behind in it.
            reply.resize(Invoke(LinkLibrary, "GetLocationCBX", request.data(), request.size(), reply));
            sink.insert(sink.end(), reply.begin(), reply.end());
            return;
        } catch (const MemoryOverflow_t&) {
            // Doubling from 64 KiB gives eleven attempts, the last at 64 MiB; a file that
            // overflows even that ends in the exception.
            if (size >= 64 * 1024 * 1024) {
                throw;
            }
        }
    }
}

void RapiDevice_t::OpenLocationForWrite(const TrovaStorageLocation_t& location, std::uint32_t count) {
    // A device object carries one write stream at a time, and its stream lasts until the object is
    // destroyed.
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
        // Whatever the failed call left in the pointer is dropped, so the destructor does not
        // release it and another attempt can be made.
        m_stream.reset();
        throw Error_t(__FILE__, __LINE__, DeviceName(), api->GetLastError(), result);
    }
}

// Sends one block and succeeds only if all of it was taken. Calling it before a stream is open
// gives an Error_t, not an assertion.
void RapiDevice_t::Write(const std::uint8_t* bytes, std::uint32_t count) {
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
    // A partial write counts as failure even though the call itself succeeded; the remaining bytes
    // are not sent again.
    if (written != count) {
        throw Error_t(__FILE__, __LINE__, DeviceName(), api->GetLastError());
    }
}

// Only marks the transfer; the stream stays in place until the destructor, which then skips the
// Release.
void RapiDevice_t::AbandonWriteStream() {
    if (!m_streamAllocated) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    m_abandoned = true;
}

Device100_t::Device100_t() { Introduce(false); }

// Makes no call on the handheld: the values are fixed and the text comes from the resources, so
// Introduce names the connection with that text.
ioa::ProductData_t Device100_t::GetProductData() {
    ioa::ProductData_t product;
    product.productId = 1;
    product.softwareVersion = 1;
    product.descriptions.push_back(win::ResourceString_t(8219, __FILE__, __LINE__).GetText());
    return product;
}

std::unique_ptr<TrovaWaypoint_t> Device100_t::NewWaypoint() { return std::make_unique<TrovaWaypointD109_t>(); }

// This version exchanges no categories: the names given stay as they are, and the put below
// reports false without a call.
void Device100_t::GetWaypointCategories(std::vector<std::wstring>&) {}

bool Device100_t::PutWaypointCategories(const std::vector<std::wstring>&) { return false; }

// The name is 32 UTF-16 units from byte 12, so an entry must hold at least 12 + 64 = 76 bytes.
TrovaStorageLocation_t Device100_t::DecodeLocation(const std::uint8_t* entry) const {
    return TrovaStorageLocation_t(entry[0], entry[1], ReadUInt32(&entry[4]), ReadUInt32(&entry[8]),
                                  Utf16Field(&entry[12], 32));
}

// This version identifies a location by kind and name. The size is 8 bytes of header and 64 of
// name, 72 in all; a name beyond 31 units is cut.
std::vector<std::uint8_t> Device100_t::LocationRequest(const TrovaStorageLocation_t& location,
                                                       std::uint32_t count) const {
    std::vector<std::uint8_t> request(72, 0);
    request[0] = location.GetKind();
    WriteUInt32(&request[4], count);
    PutUtf16Field(&request[8], 32, location.GetName());
    return request;
}

namespace {

// Brings a record back to the type its device works with. One made for the other version fails the
// cast and asserts, so its differently laid out bytes are not sent or overwritten.
template <class Record>
Record& Cast(TrovaWaypoint_t& waypoint) {
    auto* record = dynamic_cast<Record*>(&waypoint);
    if (record == nullptr) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    return *record;
}

template <class Record>
const Record& Cast(const TrovaWaypoint_t& waypoint) {
    const auto* record = dynamic_cast<const Record*>(&waypoint);
    if (record == nullptr) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    return *record;
}

}  // namespace

const std::vector<std::uint8_t>& Device100_t::RecordBytes(const TrovaWaypoint_t& waypoint) const {
    return Cast<TrovaWaypointD109_t>(waypoint).Bytes();
}

std::vector<std::uint8_t>* Device100_t::RecordBytes(TrovaWaypoint_t& waypoint) const {
    return &Cast<TrovaWaypointD109_t>(waypoint).Bytes();
}

const std::vector<std::uint8_t>& Device110_t::RecordBytes(const TrovaWaypoint_t& waypoint) const {
    return Cast<TrovaWaypointD110_t>(waypoint).Bytes();
}

std::vector<std::uint8_t>* Device110_t::RecordBytes(TrovaWaypoint_t& waypoint) const {
    return &Cast<TrovaWaypointD110_t>(waypoint).Bytes();
}

Device110_t::Device110_t() { Introduce(true); }

ioa::ProductData_t Device110_t::GetProductData() { return ReadUnitInfo(); }

std::unique_ptr<TrovaWaypoint_t> Device110_t::NewWaypoint() { return std::make_unique<TrovaWaypointD110_t>(); }

// The list goes in with the current names and comes out with those the handheld has changed, so it
// must hold all 16 beforehand.
void Device110_t::GetWaypointCategories(std::vector<std::wstring>& names) {
    if (names.size() != CategoryCount) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    std::vector<std::uint8_t> block(CategoryBlockSize);
    std::uint32_t received = 0;
    try {
        received = InvokeNoInput(LinkLibrary, "GetWaypointCategories", block);
    } catch (const MemoryOverflow_t&) {
        ThrowBadReply(__FILE__, __LINE__, "GetWaypointCategories", L"more", CategoryBlockSize);
    }
    if (received != CategoryBlockSize) {
        ThrowBadReply(__FILE__, __LINE__, "GetWaypointCategories", std::to_wstring(received), CategoryBlockSize);
    }
    for (std::size_t i = 0; i < CategoryCount; ++i) {
        // Slot 3, for example, starts at byte 51. A name that fills all 17 bytes has no zero, and
        // the read stops at the end of the slot.
        std::wstring name = NarrowField(&block[i * CategorySlotSize], CategorySlotSize);
        // A slot that is empty or does not read as text, or that holds the
        // name given as its slot takes it, leaves the name given: the whole
        // name the user typed is never replaced by its cut or a damaged one.
        if (name.empty() || name.find(ReplacementCharacter) != std::wstring::npos ||
            name == glo::NarrowToWide(CutNarrow(names[i], CategorySlotSize), win::UserAnsiCodePage(), true)) {
            continue;
        }
        names[i] = std::move(name);
    }
}

bool Device110_t::PutWaypointCategories(const std::vector<std::wstring>& names) {
    if (names.size() != CategoryCount) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    std::vector<std::uint8_t> block(CategoryBlockSize, 0);
    for (std::size_t i = 0; i < CategoryCount; ++i) {
        // The cut keeps each name inside its slot; a longer one would run into the next, and in
        // the last slot past the end of the block. Shorter names are followed by the zeros the
        // block was filled with.
        const std::string narrow = CutNarrow(names[i], CategorySlotSize);
        std::copy(narrow.begin(), narrow.end(), block.begin() + static_cast<std::ptrdiff_t>(i * CategorySlotSize));
    }
    std::vector<std::uint8_t> reply(1);
    return Invoke(LinkLibrary, "PutWaypointCategories", block.data(), block.size(), reply) == 1 && reply[0] == 0;
}

// A narrow name of 32 bytes at 12 is followed by a path of 256 UTF-16 units at 44, so an entry
// must hold at least 44 + 512 = 556 bytes.
TrovaStorageLocation_t Device110_t::DecodeLocation(const std::uint8_t* entry) const {
    return TrovaStorageLocation_t(0, entry[0], ReadUInt32(&entry[4]), ReadUInt32(&entry[8]), NarrowField(&entry[12], 32),
                                  Utf16Field(&entry[44], 256));
}

// This version identifies a location by its path alone. The request is 4 bytes of count and 512 of
// path, 516 in all; a path beyond 255 units is cut.
std::vector<std::uint8_t> Device110_t::LocationRequest(const TrovaStorageLocation_t& location,
                                                       std::uint32_t count) const {
    std::vector<std::uint8_t> request(516, 0);
    WriteUInt32(&request[0], count);
    PutUtf16Field(&request[4], 256, location.GetPath());
    return request;
}

// A factory set here replaces the version query and the connection that goes with it; an empty one
// brings them back.
void SetDeviceFactory(DeviceFactory_t factory) {
    const std::lock_guard<std::mutex> hold(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<Device_t> CreateDevice() {
    DeviceFactory_t factory;
    {
        // Working on a copy lets the factory run without the lock, so it may call SetDeviceFactory
        // itself, and a change from another thread does not destroy it while it runs.
        const std::lock_guard<std::mutex> hold(g_factoryLock);
        factory = g_factory;
    }
    if (factory) {
        return factory();
    }
    // Held until the new device has its own guard: the count goes from 1 to 2 and back to 1, so
    // the session is not restarted between the version query and the device, and the name
    // Introduce sets is kept.
    const ConnectionGuard_t guard(Connection_t::Instance());
    const std::uint32_t version = GetUInt32(LinkLibrary, "GetTrovaRAPIVersion");
    if (version == 100) {
        return std::make_unique<Device100_t>();
    }
    if (version == 110) {
        return std::make_unique<Device110_t>();
    }
    // The handheld is asked for its name only so that the exception below can give it. A failure
    // here is ignored, because the unknown version is the error to report.
    try {
        const ioa::ProductData_t product = ReadUnitInfo();
        Connection_t::Instance().SetName(product.descriptions.front());
    } catch (...) {
    }
    throw UnknownApiVersion_t(__FILE__, __LINE__, DeviceName(), version);
}

}  // namespace ppd
