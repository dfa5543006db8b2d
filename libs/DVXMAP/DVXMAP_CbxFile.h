#pragma once
// The map-management file "CHARTBAY.CBX" of a map set: old-style records of
// the set's maps ('L'), products ('P'), volume ('V') and product names ('F'),
// texts in the code page that each record names.

#include "BIN_Stream.h"
#include "GLO_String.h"
#include "WDB_Database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dvx {

// Record types of the file.
constexpr std::uint8_t kCbxMapRecord = 'L';
constexpr std::uint8_t kCbxProductRecord = 'P';
constexpr std::uint8_t kCbxVolumeRecord = 'V';
constexpr std::uint8_t kCbxProductNameRecord = 'F';

// The longest volume name a reader keeps.
constexpr std::size_t kCbxMaxVolumeName = 50;

// Code page and name of an installed product; the user's ANSI code page and
// the given name when the product is not installed or cannot be used.
struct CbxProductText_t {
    glo::CodePage_t codePage;
    std::wstring name;
};
CbxProductText_t CbxProductText(std::uint32_t productId, const std::wstring& fallbackName);

// One record each; ids end with a 0 (the caller gives them without it).
void WriteCbxMapRecord(bin::ostream& out, glo::CodePage_t codePage, const wdb::Map_t& map,
                       const std::vector<std::uint32_t>& ids);
void WriteCbxProductRecord(bin::ostream& out, std::uint32_t productId, std::uint16_t productCode,
                           bool wholeProduct);
void WriteCbxVolumeRecord(bin::ostream& out, const wdb::Volume_t& volume);
void WriteCbxProductNameRecord(bin::ostream& out, glo::CodePage_t codePage, std::uint32_t productId,
                               const std::wstring& name);

// The file as the size estimate measures it, before any image exists: every
// selected map in key order with its own ids (none written as the single id
// 0, as long as one id), a 'P' record per product with zero code and flag,
// the volumes, the product names. glo::Exception_t when the file cannot be
// opened or written.
void WriteCbxFile(const wdb::Database_t& selection, const std::wstring& path);

// Reads the maps and the volume of a map-management file into the database.
// False when the file cannot be opened (the database stays as it was).
// damaged, when given, says whether the file was (ReadCbxRecords).
bool ReadCbxFile(const std::wstring& path, wdb::Database_t& database, bool* damaged = nullptr);

// Reads every record of the stream: 'L' records become maps, 'V' records the
// first volume, other records are skipped. The database's journal is
// detached while reading. Damage (a bad stream, a record cut short or too
// short for its fields, records without any map or volume record, a map
// listed twice) ends the read, is logged as a non-fatal error and makes the
// result false; every map and volume read whole before it stays, so that the
// caller can tell the damage and show what there is. An empty stream is a
// list of no maps, no damage.
bool ReadCbxRecords(bin::istream& in, wdb::Database_t& database);

}  // namespace dvx
