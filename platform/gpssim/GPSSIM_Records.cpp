/*
 * Keeps a unit's records of one kind as a file of ready-made frames. SaveRecords writes the layout
 * that Parse reads back, so the two must change together. The count is stored on its own and is
 * not compared with the number of frames.
 */
#include "GPSSIM_Records.h"

#include "GPSSIM_Entry.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace gpssim {

namespace fs = std::filesystem;

namespace {

// File layout: count (16 bits), then per frame its id (16 bits), its size
// (32 bits) and its bytes; little-endian.
std::optional<Records_t> Parse(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    auto take = [&](std::size_t size, std::uint32_t& value) {
        // at never passes the end, so this subtraction cannot wrap.
        if (bytes.size() - at < size) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        }
        at += size;
        return true;
    };
    Records_t records;
    std::uint32_t value = 0;
    if (!take(2, value)) {
        return std::nullopt;
    }
    records.count = static_cast<std::uint16_t>(value);
    // The file must end exactly after a frame: a few bytes too many or too few reject the whole of
    // it, not just the last frame.
    while (at < bytes.size()) {
        std::uint32_t id = 0, size = 0;
        if (!take(2, id) || !take(4, size) || bytes.size() - at < size) {
            return std::nullopt;
        }
        Frame_t frame{static_cast<std::uint16_t>(id), {}};
        frame.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        records.frames.push_back(std::move(frame));
    }
    return records;
}

Records_t DefaultCategories() {
    Records_t records;
    records.count = 16;
    for (int i = 1; i <= 16; ++i) {
        records.frames.push_back(Writer_t().Text("Category " + std::to_string(i)).Frame(CategoryPacket));
    }
    return records;
}

}  // namespace

// LoadRecords and SaveRecords do not check their kind themselves.
bool IsRecordsCommand(std::uint16_t value) {
    return value == command::Proximity || value == command::Routes || value == command::Tracks ||
           value == command::Waypoints || value == command::Categories;
}

// The default categories stand in for a missing file alone; a categories file that is there but
// damaged or empty gives nothing, like the other kinds.
std::optional<Records_t> LoadRecords(const fs::path& entry, std::uint16_t kind) {
    std::ifstream in(RecordsPath(entry, kind), std::ios::binary);
    if (!in) {
        if (kind == command::Categories) {
            return DefaultCategories();
        }
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Parse(bytes);
}

// Reports failure by its result, with the old file still in place because the new bytes go to a
// temporary file first.
bool SaveRecords(const fs::path& entry, std::uint16_t kind, const Records_t& records) {
    Writer_t out;
    out.U16(records.count);
    for (const Frame_t& frame : records.frames) {
        out.U16(frame.id).U32(static_cast<std::uint32_t>(frame.data.size())).Bytes(frame.data.data(), frame.data.size());
    }
    const fs::path path = RecordsPath(entry, kind);
    fs::path temporary = path;
    temporary += ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.Get().data()), static_cast<std::streamsize>(out.Get().size()));
        // Flushing first makes an error in the buffered bytes show here, before the rename
        // replaces the old file.
        if (!file.flush()) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace gpssim
