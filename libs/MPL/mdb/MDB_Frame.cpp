// The reader frame: subfiles opened by name, alone or out of a map's package,
// the common header, and the closing and clearing of the records.

#include "MDB_pub_lib_eplt.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

// The read underneath takes a signed 32-bit position, so 0x7FFFFFFF is the last offset that
// converts without turning negative.
constexpr std::uint32_t kLargestOffset = std::numeric_limits<std::int32_t>::max();

// The package slot of an extension, chosen by its second letter; 0 when the
// extension names no subfile a package holds.
std::uint32_t PackageSlot(const char* extension) {
    // Tested left to right, so an empty or one-character string is turned away before anything
    // past its terminator is read.
    if (extension == nullptr || extension[0] == '\0' || extension[1] == '\0') {
        return 0;
    }
    // Index 1 is the letter after the dot: ".TRE" and ".tre" both select on 'T'. The cast matters
    // because toupper is undefined for negative char values other than EOF.
    switch (std::toupper(static_cast<unsigned char>(extension[1]))) {
    case 'T': return MDB_PKG_TRE;
    case 'R': return MDB_PKG_RGN;
    case 'L': return MDB_PKG_LBL;
    case 'N':
        // NOD and NET share their second letter, so the third decides. Index 2 is at worst the
        // terminator, which falls to NET.
        return std::toupper(static_cast<unsigned char>(extension[2])) == 'O' ? MDB_PKG_NOD : MDB_PKG_NET;
    case 'D': return MDB_PKG_DEM;
    case 'M': return MDB_PKG_MAR;
    default: return 0;
    }
}

// The value is stored even when the read fails, so callers must test the return code before using
// it.
int ReadU16(const fil::FilePtr_t& file, std::uint32_t offset, std::uint16_t* value) {
    std::uint8_t bytes[2] = {};
    const int rc = MDB_read_at(file, offset, bytes, sizeof bytes);
    *value = MDB_get_u16(bytes);
    return rc;
}

int ReadU32(const fil::FilePtr_t& file, std::uint32_t offset, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    const int rc = MDB_read_at(file, offset, bytes, sizeof bytes);
    *value = MDB_get_u32(bytes);
    return rc;
}

// Finds the subfile's header in an open package: 0 with its position, or
// the failure.
int LocateInPackage(const fil::FilePtr_t& package, const char* extension, std::uint32_t* position) {
    const std::uint32_t slot = PackageSlot(extension);
    if (slot == 0) {
        return MDB_FAIL;
    }
    std::uint16_t headerLength = 0;
    std::uint16_t format = 0;
    std::uint32_t flags = 0;
    // Each later read runs only if the one before succeeded, and the first failure code is passed
    // on unchanged.
    int rc = ReadU16(package, 0, &headerLength);
    if (rc == MDB_OK) rc = ReadU16(package, 12, &format);
    if (rc == MDB_OK) rc = ReadU32(package, MDB_PKG_FLAGS, &flags);
    if (rc != MDB_OK) {
        return rc;
    }
    // The top bit of the format is ignored, so 0x8001 passes as 1 while 0x8002 fails. Of the flags
    // only the low three bits count, and they must be 0 or 1: 0x09 passes, 0x02 does not.
    if ((format & 0x7FFF) != 1 || (flags & 7) > 1) {
        return MDB_FAIL;
    }
    // The header length counts as a signed 16-bit value.
    if (static_cast<std::int32_t>(slot) >= static_cast<std::int16_t>(headerLength)) {
        *position = 0;
        // A header too short to contain the slot has no entry for this subfile. A length of 0x8000
        // or above turns negative and also ends here.
        return MDB_FAIL;
    }
    rc = ReadU32(package, slot, position);
    if (rc != MDB_OK) {
        return rc;
    }
    // A slot holding zero means the package lacks this subfile, so a successful read can still end
    // in failure.
    return *position == 0 ? MDB_FAIL : MDB_OK;
}

// Resets a record to its cleared state, keeping its file pointers.
template <typename Record_t, typename... Files_t>
void ClearKeeping(Record_t& record, Files_t Record_t::*... files) {
    // The file pointers must be moved out before the assignment below, which overwrites the whole
    // record. The pack makes one pair for each member pointer passed, and the loop then moves each
    // file back to its own member.
    std::pair<fil::FilePtr_t Record_t::*, fil::FilePtr_t> kept[] = {{files, std::move(record.*files)}...};
    record = Record_t();
    for (auto& [member, file] : kept) {
        record.*member = std::move(file);
    }
}

// Takes the pointer by reference so that the owner's copy becomes null and a repeated close does
// not free the same address twice.
void FreeBlock(std::uint8_t*& block) {
    MDB_free(block);
    block = nullptr;
}

}  // namespace

int MDB_read_at(const fil::FilePtr_t& file, std::uint32_t offset, void* buffer, std::uint32_t length) {
    if (offset > kLargestOffset) {
        return MDB_FAIL;
    }
    return mpl::MdbFileRead(file, static_cast<std::int32_t>(offset), buffer, length);
}

void MDB_decode_common_header(const std::uint8_t* bytes, std::uint32_t count, MDB_common_header_type* header) {
    // Bytes the caller could not supply stay zero, so a short input yields zero fields instead of
    // reads past its end. With a count of 14 the format is still decoded, but the date and time
    // are all zero.
    std::uint8_t all[MDB_COMMON_HEADER_SIZE] = {};
    std::memcpy(all, bytes, count < sizeof all ? count : sizeof all);
    *header = MDB_common_header_type();
    header->header_length = MDB_get_u16(all);
    std::memcpy(header->type, all + 2, sizeof header->type);
    header->format = MDB_get_u16(all + 12);
    header->year = MDB_get_u16(all + 14);
    header->month = all[16];
    header->day = all[17];
    header->hour = all[18];
    header->minute = all[19];
}

int MDB_read_common_header(const fil::FilePtr_t& file, std::uint32_t position, MDB_common_header_type* header) {
    std::uint8_t bytes[MDB_COMMON_HEADER_SIZE] = {};
    const int rc = MDB_read_at(file, position, bytes, sizeof bytes);
    // A count of 0 on failure discards whatever a partial read left behind. The header comes out
    // cleared, and its format of 0 can't pass MDB_check_common_header.
    MDB_decode_common_header(bytes, rc == MDB_OK ? sizeof bytes : 0, header);
    return rc == MDB_OK ? MDB_OK : MDB_FAIL;
}

// The type is compared as raw bytes, not as a string, so the argument must supply as many bytes as
// the header's type field holds. With any_high_bit set, a format of 0x8001 is accepted as 1;
// without it, only exactly 1 is.
int MDB_check_common_header(const MDB_common_header_type* header, const char* type, bool any_high_bit) {
    if (std::memcmp(header->type, type, sizeof header->type) != 0) {
        return MDB_FAIL;
    }
    const std::uint16_t format = any_high_bit ? (header->format & 0x7FFF) : header->format;
    return format == 1 ? MDB_OK : MDB_FAIL;
}

// For a map "A" and extension ".TRE" this opens "A.TRE" when the map stands alone, leaving the
// position 0, or "A.VMP" when it is packaged, with the position of the subfile's header inside it.
// The position is meaningful only when MDB_OK is returned.
int MDB_open_subfile(fil::FilePtr_t* file, const char* map_name, const char* extension,
                     mpl::MapImageRef_t image, std::uint32_t* package_position) {
    *package_position = 0;
    if (map_name == nullptr || extension == nullptr) {
        return MDB_FAIL;
    }
    if (!mpl::MdbIsPackaged(map_name, image)) {
        return mpl::MdbOpenSubfile(image, file, (std::string(map_name) + extension).c_str());
    }
    const int opened = mpl::MdbOpenSubfile(image, file, (std::string(map_name) + ".VMP").c_str());
    if (opened != MDB_OK) {
        return opened;
    }
    const int rc = LocateInPackage(*file, extension, package_position);
    // The package itself opened, but the subfile was not found in it; closing here keeps a failed
    // call from leaving the file open.
    if (rc != MDB_OK) {
        mpl::MdbFileClose(file);
    }
    return rc;
}

void MDB_free_buffers(MDB_buffer_type* buffers) {
    for (void*& array : buffers->arrays) {
        MDB_free(array);
        array = nullptr;
    }
}

// Releases the buffers, files, coding tables and cached blocks, but leaves the rest of the records
// for MDB_init_work_area to clear. Only the result of the last close, that of the tre file,
// reaches the caller.
int MDB_close_map(MDB_work_area_tag_type* work_area) {
    work_area->map_number = 0;
    for (MDB_buffer_type& buffers : work_area->buffers) {
        MDB_free_buffers(&buffers);
    }
    mpl::MdbFileClose(&work_area->rgn.file);
    mpl::MdbFileClose(&work_area->lbl.file);
    mpl::MdbFileClose(&work_area->net.file);
    mpl::MdbFileClose(&work_area->net.file2);
    mpl::MdbFileClose(&work_area->nod.file);
    mpl::MdbFileClose(&work_area->nod.file2);
    mpl::MdbFileClose(&work_area->srt.file);
    mpl::MdbFileClose(&work_area->dem.file);
    // The coding tables may point into the cached blobs: they go first.
    MDB_huff_state_free(&work_area->objects.region_coding);
    MDB_huff_state_free(&work_area->objects.road_coding);
    // Has to follow the two frees above, since it overwrites the coding tables through which their
    // memory is reached.
    work_area->objects = MDB_rgn_objects_type();
    for (MDB_cache_block_type& cache : work_area->rgn.table_cache) {
        FreeBlock(cache.block);
        cache.count = 0;
    }
    for (std::uint8_t*& block : work_area->lbl.cache) {
        FreeBlock(block);
    }
    FreeBlock(work_area->net.cache);
    work_area->rgn.cache_fields[0] = 0;
    work_area->rgn.cache_fields[1] = 0;
    work_area->nod.cache_word = 0;
    return mpl::MdbFileClose(&work_area->tre.file);
}

// The table is freed whatever the close returns, and the file's close result is passed back.
int MDB_trf_close(MDB_trf_type* trf) {
    FreeBlock(trf->map_table);
    return mpl::MdbFileClose(&trf->file);
}

void MDB_init_nod_record(MDB_nod_info_type* nod) {
    ClearKeeping(*nod, &MDB_nod_info_type::file, &MDB_nod_info_type::file2);
}

void MDB_init_dem_record(MDB_dem_info_type* dem) { ClearKeeping(*dem, &MDB_dem_info_type::file); }

void mpl::MdbClearSortRecord(MDB_srt_info_type* sort) { ClearKeeping(*sort, &MDB_srt_info_type::file); }

// Call this after MDB_close_map: the file pointers survive the clearing, but the cache and buffer
// pointers are overwritten without being freed here.
void MDB_init_work_area(MDB_work_area_tag_type* work_area) {
    std::memset(work_area->map_name, 0, sizeof work_area->map_name);
    std::memset(work_area->sort_name, 0, sizeof work_area->sort_name);
    work_area->map_number = 0;
    for (std::int32_t& bound : work_area->bounds) {
        bound = 0;
    }
    ClearKeeping(work_area->tre, &MDB_tre_info_type::file);
    ClearKeeping(work_area->rgn, &MDB_rgn_info_type::file);
    ClearKeeping(work_area->lbl, &MDB_lbl_info_type::file);
    ClearKeeping(work_area->net, &MDB_net_info_type::file, &MDB_net_info_type::file2);
    MDB_init_nod_record(&work_area->nod);
    mpl::MdbClearSortRecord(&work_area->srt);
    MDB_init_dem_record(&work_area->dem);
    // Three empty filters in include mode, as a new work area has them.
    work_area->search = MDB_search_state_type();
    for (MDB_buffer_type& buffers : work_area->buffers) {
        buffers = MDB_buffer_type();
    }
    // What a coding table owns was freed by the close that came before.
    work_area->objects = MDB_rgn_objects_type();
}
