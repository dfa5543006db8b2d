#pragma once
// What the readers of region objects share: the sizes of the tree and region
// files, positions inside the region subfile, and coordinate arithmetic that
// stays defined for any resolution a damaged file gives.

#include "MDB_Bits.h"
#include "MDB_Reads.h"

namespace mdb::detail {

// centre + (delta << (32 - bits)), in 32-bit wrapping arithmetic.
inline std::int32_t Coordinate(std::int32_t centre, std::int32_t delta, std::uint32_t bits) {
    const std::uint32_t shift = bits > 32 ? 32 : 32 - bits;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(centre) +
                                     ShiftLeft(static_cast<std::uint32_t>(delta), shift));
}

inline std::int32_t Add(std::int32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

inline std::uint32_t RgnSize(MDB_work_area_tag_type* work_area) {
    std::uint32_t& size = work_area->objects.rgn_size;
    if (size == 0) {
        size = FileSize(work_area->rgn.file);
    }
    return size;
}

inline std::uint32_t TreSize(MDB_work_area_tag_type* work_area) {
    std::uint32_t& size = work_area->objects.tre_size;
    if (size == 0) {
        size = FileSize(work_area->tre.file);
    }
    return size;
}

// The absolute position of an offset in the current subdivision's block.
inline bool BlockPosition(const MDB_work_area_tag_type* work_area, std::uint64_t offset, std::uint32_t* out) {
    return Position(std::uint64_t(work_area->rgn.data_position) + work_area->objects.subdiv.data_offset, 1, offset,
                    out);
}

// The absolute position of an offset in the precision section.
inline bool PrecisionPosition(const MDB_work_area_tag_type* work_area, std::uint64_t offset, std::uint32_t* out) {
    return Position(work_area->rgn.extension[0], 1, offset, out);
}

// The absolute position of an offset in the current subdivision's part of
// an extended section.
inline bool ExtendedPosition(const MDB_work_area_tag_type* work_area, int kind, std::uint64_t offset,
                             std::uint32_t* out) {
    return Position(std::uint64_t(work_area->rgn.extended[kind][0]) + work_area->objects.subdiv.ext_offset[kind], 1,
                    offset, out);
}

// Bytes of a variable-length number whose first byte is given.
inline std::uint32_t VarintLength(std::uint8_t first) { return MDB_size_field_length(first); }

// Reads the number at the position of a file of the given size without
// asking the file for bytes beyond it.
inline int ReadVarintWithin(const fil::FilePtr_t& file, std::uint32_t file_size, std::uint32_t* position,
                            std::uint32_t* value) {
    *value = 0;
    std::uint8_t bytes[4] = {};
    int rc = ReadWithin(file, file_size, *position, bytes, 1);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t length = VarintLength(bytes[0]);
    if (length > 1) {
        rc = ReadWithin(file, file_size, *position + 1, bytes + 1, length - 1);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    switch (length) {
    case 1: *value = bytes[0] >> 1; break;
    case 2: *value = (bytes[0] >> 2) | (std::uint32_t(bytes[1]) << 6); break;
    default: *value = (bytes[0] >> 3) | (Le(bytes + 1, length - 1) << 5); break;
    }
    *position += length;
    return MDB_OK;
}

// One standard polyline or polygon record stepped over.
struct StdRecord_t {
    std::uint32_t start = 0;        // absolute
    std::uint32_t header_size = 0;  // 9 or 10
    std::uint32_t stream_size = 0;  // L + 1
    std::uint32_t precision = 0;    // the precision state's position before the step
};

int StepStdRecord(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                  MDB_section_state_type* precision, std::uint8_t* header, StdRecord_t* record);

// Empties the group state.
inline void CloseGroup(MDB_work_area_tag_type* work_area) { work_area->objects.group = MDB_group_state_type(); }

// Closes the set's open map when it goes, also when a hook raises.
struct MapCloser_t {
    MDB_mdr_type* state;
    ~MapCloser_t() { mpl::MdbCloseMap(state); }
};

// Opens map n of the set, runs the look-up on it and closes it again,
// whatever the outcome (a failed open is closed too, so that every open the
// hooks count has its close).
template <typename Lookup_t>
int WithMap(MDB_mdr_type* state, std::uint32_t map, Lookup_t lookup) {
    const MapCloser_t closer{state};
    int rc = mpl::MdbOpenMap(state, map, 0);
    if (rc == MDB_OK && state->open_map == nullptr) {
        rc = MDB_FAIL;
    }
    if (rc == MDB_OK) {
        rc = lookup(state->open_map);
    }
    return rc;
}

}  // namespace mdb::detail
