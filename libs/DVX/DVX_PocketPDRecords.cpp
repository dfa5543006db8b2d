/*
 * Packs tracks and track points into the PDA program's fixed-size records and unpacks them again,
 * leaving the conversion of the values to the GPS protocol's packet types. The description is laid
 * out by hand, as it has a point count and a fixed name field; the point is the protocol packet
 * streamed into or out of the record. No state is kept between calls.
 */
#include "DVX_PocketPDRecords.h"

#include "BIN_MemStream.h"
#include "GLO_String.h"
#include "IOD_Track.h"
#include "WDB_Track.h"
#include "WIN_Encoding.h"

#include <cstring>
#include <vector>

namespace dvx {

namespace {

constexpr std::size_t NameOffset = 8;
constexpr std::size_t NameField = ppd::TrackDescriptionSize - NameOffset;

// The longest prefix of whole characters that fits the bytes: a name cut in
// the middle of a multibyte character would read back as another text.
std::string CutName(const std::string& narrow) {
    if (narrow.size() <= PpdTrackNameBytes) {
        return narrow;
    }
    const glo::CodePage_t& page = win::UserAnsiCodePage();
    std::wstring wide = glo::NarrowToWide(narrow, page, true);
    std::string cut = glo::WideToNarrow(wide, page);
    // Each pass drops one whole character and converts again. In a double-byte code page, 30
    // two-byte characters take 60 bytes; the loop stops at 25 characters and 50 bytes, since 26
    // would need 52.
    while (cut.size() > PpdTrackNameBytes && !wide.empty()) {
        wide.pop_back();
        cut = glo::WideToNarrow(wide, page);
    }
    return cut;
}

}  // namespace

ppd::TrackDescription_t EncodeTrackDescription(const wdb::TrackId_t& key, const wdb::Track_t& track,
                                               std::uint32_t pointCount) {
    iod::D310TrkHdr_t header;
    header.FromDatabase(key, track);
    // Zeroing the record supplies the two unused bytes and the zero after the name, neither of
    // which is written below.
    ppd::TrackDescription_t record{};
    record[0] = header.IsDisplayed() ? 1 : 0;
    record[1] = header.GetColor();
    for (std::size_t i = 0; i < 4; ++i) {
        // Lowest byte first: 500 points, hex 1F4, are stored as F4 01 00 00.
        record[4 + i] = static_cast<std::uint8_t>(pointCount >> (8 * i));
    }
    const std::string name = CutName(header.GetIdentifier());
    std::memcpy(record.data() + NameOffset, name.data(), name.size());
    return record;
}

std::uint32_t GetTrackPointCount(const ppd::TrackDescription_t& record) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Widened before the shift, because a byte of 0x80 or more shifted by 24 as an int would
        // reach the sign bit.
        count |= std::uint32_t{record[4 + i]} << (8 * i);
    }
    return count;
}

std::string DecodeTrackDescription(const ppd::TrackDescription_t& record, wdb::Track_t& track) {
    const auto* name = reinterpret_cast<const char*>(record.data() + NameOffset);
    const std::size_t length = strnlen(name, NameField);
    // The header as the GPS protocol has it: flag, colour, zero-terminated name.
    std::vector<std::uint8_t> packet{record[0], record[1]};
    packet.insert(packet.end(), record.begin() + NameOffset, record.begin() + NameOffset + length);
    // The terminator is added here because a full name field brings none of its own.
    packet.push_back(0);
    bin::imemstream in(packet.data(), static_cast<std::uint32_t>(packet.size()));
    iod::D310TrkHdr_t header;
    header.Read(in);
    std::string rawName;
    // Filled by ToDatabase but not handed on; the caller makes its key from the raw name.
    wdb::TrackId_t key;
    header.ToDatabase(rawName, key, track);
    return rawName;
}

ppd::TrackPointRecord_t EncodeTrackPoint(const wdb::Trackpoint_t& point, bool newTrack) {
    iod::D301TrkPt_t packet;
    packet.FromDatabase(point, newTrack);
    // The packet is shorter than the record, and the bytes after it stay zero.
    ppd::TrackPointRecord_t record{};
    bin::omemstream out(record.data(), static_cast<std::uint32_t>(record.size()));
    packet.Write(out);
    return record;
}

wdb::Trackpoint_t DecodeTrackPoint(const ppd::TrackPointRecord_t& record, bool& newTrack) {
    bin::imemstream in(record.data(), static_cast<std::uint32_t>(record.size()));
    iod::D301TrkPt_t packet;
    packet.Read(in);
    wdb::Trackpoint_t point;
    packet.ToDatabase(point, newTrack);
    return point;
}

}  // namespace dvx
