#pragma once
// The index trimmer: writes a smaller copy of a map set's index subfile that
// keeps only what belongs to chosen maps, and estimates its size beforehand.
//
// One Trimmer_t serves one open index state (the reader's MDB_mdr_type, which
// the caller keeps open) and one call at a time. Trim writes the new index
// section by section, in a fixed order of passes, into a temporary file beside
// the output path that replaces the path only when the whole index has been
// written; a failure or a cancellation removes it and leaves the path as it
// was. Failures are mdr::Exception_t (or mdr::Assert_t), a cancellation
// mdr::Abort_t; errors the file hooks let through pass unchanged.

#include "MDB_pub_lib_eplt.h"
#include "MDR_Exception.h"

#include <array>
#include <compare>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mdr {

class OutputFile_t;
class ByteWindow_t;
class BloomFilter_t;
struct StreetPass_t;
struct StreetMember_t;
struct V2PointPass_t;

// The identifiers of the maps to keep, as section 1 of the source holds them.
using Selection_t = std::vector<std::uint32_t>;
// Called with a percentage (0 to 100) and the caller's value; false stops.
using ProgressFunction_t = std::uint8_t (*)(int percent, void* context);
// Fills in the local time; false when it cannot be had.
using Clock_t = std::function<bool(std::tm& local)>;

inline constexpr std::uint32_t HeaderSize = 708;
using Header_t = std::array<std::uint8_t, HeaderSize>;

// ------------------------------------------------------- shared routines

// The bytes a value needs: 0 for 0, else 1 to 4.
std::uint8_t BytesForValue(std::uint32_t value);
// The bits a value needs, at least 1 (1 for 0 and 1).
std::uint32_t BitsFor(std::uint64_t value);

struct SearchResult_t {
    bool found = false;
    // 1-based; 0 when not found.
    std::uint32_t position = 0;
};
// Binary search of an ascending list; an empty list is an Assert_t.
SearchResult_t FindInSortedList(const std::vector<std::uint32_t>& list, std::uint32_t value);

// The flags word of a section 17 prefix group of count names, prefix length
// p (below 16) and short prefix length q.
std::uint16_t MakeGroupFlags(std::uint32_t count, std::uint16_t p, std::uint16_t q);

// A length whose first byte's low bits tell the code's own length.
struct LengthCode_t {
    std::uint32_t code = 0;
    std::uint16_t length = 0;
};
LengthCode_t EncodeLengthCode(std::uint32_t value);

// The prefix length (2 to 5) of name groups for a number of names.
std::uint8_t PrefixLengthForCount(std::uint32_t count);

// A point type as the type tables key it: table code (255: none), code and
// subcode.
struct TypeKey_t {
    std::uint8_t table = 0;
    std::uint8_t code = 0;
    std::uint8_t subcode = 0;
    std::uint32_t zero = 0;
    auto operator<=>(const TypeKey_t&) const = default;
};
TypeKey_t MapTypeKey(std::uint8_t kind, std::uint8_t value, bool flag);

// ------------------------------------------------------- context records

// The per-map header of a kept map (the first 72 bytes, zero beyond its
// length) and where it lies in the source.
struct PerMapRecord_t {
    std::uint32_t source_map = 0;
    std::uint32_t header_position = 0;
    std::array<std::uint8_t, 72> header = {};

    std::uint32_t Word(std::uint32_t offset) const;
};

// The first 10 bytes of a kept map's extra block; all zero without one.
struct PerMapExtra_t {
    std::uint32_t unused = 0;
    std::uint32_t extra_position = 0;
    std::array<std::uint8_t, 10> extra = {};
};

struct Section17Entry_t {
    std::array<std::uint8_t, 16> prefix = {};
    std::uint32_t value = 0;
};

// A group of section 17: a prefix group (flags bit 0 set) or a place group
// of the second version (kind 6 or 7).
struct Section17Group_t {
    std::uint16_t flags = 0;
    std::uint16_t second = 0;
    std::uint8_t kind = 255;
    std::vector<Section17Entry_t> entries;
};

struct TypeEntry_t {
    std::uint16_t type_key = 0;
    std::uint32_t point = 0;
};

// A kept state or country of a second-version index.
struct PlaceRecord_t {
    std::uint32_t source_number = 0;
    std::uint32_t region_key = 0;
    std::uint32_t country_key = 0;
    std::uint32_t first_street = 0;
    std::uint32_t street_count = 0;
    std::uint32_t second_first_street = 0;
    std::uint32_t second_street_count = 0;
    std::uint32_t new_first_street = 0;
    std::uint32_t new_street_count = 0;
    std::uint32_t new_second_first_street = 0;
    std::uint32_t new_second_street_count = 0;
    std::uint8_t prefix_length = 0;
    std::uint32_t prefix_offset = 0;
    std::uint32_t prefix_entry_count = 0;
    std::uint8_t street_count_bits = 0;
    std::uint8_t prefix_index_width = 0;
    std::uint32_t first_list_entry = 0;
    std::uint32_t list_entry_count = 0;
    std::uint32_t new_first_list_entry = 0;
    std::uint32_t new_list_entry_count = 0;
    std::uint8_t flag_byte = 0;
    std::uint32_t parent_number = 0;
    std::uint32_t parent_index = 0;
    std::uint32_t section42 = 0;
};

// A street record to be written (section 7).
struct StreetEntry_t {
    std::uint32_t map = 0;
    std::array<std::uint8_t, 3> label = {};
    std::uint8_t extra = 0;
    std::uint32_t name_part = 0;
};

// A kept city waiting to be written with its place group (section 5).
struct CityEntry_t {
    std::uint32_t map = 0;
    std::uint32_t city = 0;
    // Bit 23: the first record of a place group.
    std::uint32_t label = 0;
    std::uint16_t place = 0;
    std::uint32_t section20 = 0;
};

// The three texts of a street's name.
struct StreetNames_t {
    std::string base, trailing, leading;
};

// A region (section 28) or country (section 29) record to be written.
struct PlaceEntry_t {
    std::uint32_t first_per_map = 0;
    std::uint32_t first_street = 0;
    std::uint32_t first_city = 0;
    std::uint32_t first_region = 0;
    std::uint32_t street_count_start = 0;
};

// The lists and tables the passes share, each alive only around the steps of
// Trim that use it.
struct Temporaries_t {
    using List_t = std::unique_ptr<std::vector<std::uint32_t>>;
    List_t a, b, c;
    std::unique_ptr<std::multimap<std::uint32_t, std::uint32_t>> d;
    std::unique_ptr<std::multimap<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>> e;
    List_t f, g, h, i, j;
    // Country key → new region numbers.
    std::unique_ptr<std::multimap<std::uint32_t, std::uint32_t>> k;
    // (country key, region key) of each kept region, in new order.
    std::unique_ptr<std::vector<std::pair<std::uint32_t, std::uint32_t>>> l;
    List_t m, n, o, p, q, r, s, t;
};

// Section 41's tables: per table number, the kept source entry numbers in
// ascending order; the new number of an entry is its place in that list.
class TableNumbers_t {
public:
    void Add(std::uint32_t table, std::uint64_t entry);
    // 0 when the entry was not kept.
    std::uint32_t Find(std::uint32_t table, std::uint64_t entry) const;
    // The first kept entry of first .. first + count - 1 (its new number, 0
    // when none) and how many of them were kept.
    std::pair<std::uint32_t, std::uint32_t> Range(std::uint32_t table, std::uint64_t first, std::uint64_t count) const;

private:
    std::map<std::uint32_t, std::vector<std::uint64_t>> m_kept;
};

// Link fields of one table written as 0 while their target's new number was
// unknown: (table, entry) → (output byte position, bit shift) of each.
using PendingLinks_t = std::map<std::pair<std::uint32_t, std::uint64_t>, std::vector<std::pair<std::uint64_t, unsigned>>>;

// ---------------------------------------------------------------- trimmer

class Trimmer_t {
public:
    // Shares the state's files; the caller's state stays open and valid. An
    // index file that is not open is an Assert_t.
    explicit Trimmer_t(const MDB_mdr_type& state);
    ~Trimmer_t();
    Trimmer_t(const Trimmer_t&) = delete;
    Trimmer_t& operator=(const Trimmer_t&) = delete;

    // The estimated size in bytes of the index trimmed to the selection;
    // every identifier must be in the source, once.
    std::uint32_t EstimateSize(const Selection_t& selection);
    // Writes the trimmed index to the path (replaced only on success).
    void Trim(const std::wstring& path, const Selection_t& selection, ProgressFunction_t progress, void* context);
    // The time stamped into the new header; local time by default.
    void SetClock(Clock_t clock);

    // ---------------------------------------------- positioned input, output

    // Reads length bytes of the source at the position, or on from the last
    // read with -1; mdr::SourceError_t where the source holds no such bytes.
    void ReadSource(std::int64_t position, void* buffer, std::uint32_t length);
    // Writes at the position, or on from the last write with -1.
    void WriteOutput(std::int64_t position, const void* data, std::uint32_t length);
    // Replaces bits shift .. shift + bits - 1 (bits 1 to 8) of an output byte.
    void WriteBitsInByte(std::uint64_t position, unsigned shift, std::uint32_t value, unsigned bits);
    // Writes a field that starts at bit shift of the byte at the position
    // and runs on into the following bytes.
    void WriteBitField(std::uint64_t position, unsigned shift, std::uint64_t value, unsigned bits);
    // Copies in chunks of 1024 bytes; answers length.
    std::uint32_t CopyBlock(std::uint32_t source, std::uint32_t length, std::uint32_t output);
    // Percentage of the estimate that position stands for, at most 100.
    int Percent(std::uint32_t position) const;
    void ReportProgress(std::uint32_t position);
    // Reports only when the percentage differs from the last one reported.
    void ReportProgressIfChanged(std::uint32_t position);

    // ----------------------------------------------- map table and lists

    std::uint32_t WriteMapTable(const Selection_t& selection, std::uint32_t position, bool count_only);
    // The source record numbers of a list kind (0 to 8) of one kept map (its
    // 1-based index) or of all (map 0), ascending.
    void CollectRecordList(std::vector<std::uint32_t>& result, unsigned kind, std::uint32_t map);
    void ComputeListWidths();
    void SumListCounts();
    bool IsMapKept(std::uint32_t source_map) const;
    // 0 when the map is not kept.
    std::uint32_t NewMapNumber(std::uint32_t source_map) const;
    std::uint32_t NewCityNumber(std::uint32_t source_city) const;
    std::uint32_t KeptMapCount() const { return static_cast<std::uint32_t>(m_perMap.size()); }

    // --------------------------------------- shared record reading, writing

    int ReadStreetStyleRecord(const MDB_mdr_type& state, MDB_street_record_type* result, std::uint32_t n,
                              int kind) const;
    std::uint32_t WriteStreetRecords(const std::vector<StreetEntry_t>& entries, std::uint32_t position,
                                     unsigned value_width);
    std::uint32_t WriteRegionRecords(const std::vector<PlaceEntry_t>& entries, std::uint32_t position, unsigned w1,
                                     unsigned w2, unsigned w4);
    std::uint32_t WriteCountryRecords(const std::vector<PlaceEntry_t>& entries, std::uint32_t position, unsigned w1,
                                      unsigned w2, unsigned w5);

    // --------------------------------------------------- the passes' context

    // A point type the kept points use; the type tables keep its records.
    void KeepType(const TypeKey_t& key) { m_typeKeys.insert(key); }
    void AddSection17Group(Section17Group_t group) { m_section17.push_back(std::move(group)); }

    // ------------------------------------------ copied and grouped sections

    std::uint32_t CopyTypeTable(std::uint32_t position, unsigned table_code);
    std::uint32_t CopySection30(std::uint32_t position);
    std::uint32_t CopySection31(std::uint32_t position);
    std::uint32_t CopyHeaderText(std::uint32_t position);
    std::uint32_t CopySection42(std::uint32_t position);
    std::uint32_t WriteSection17(std::uint32_t position);
    std::uint32_t WriteSection17PlaceGroup(std::uint32_t position, std::size_t group);

    // ------------------------------------------------- bit-packed sections

    std::uint32_t WriteSection39(std::uint32_t position);
    std::uint32_t WriteSection41(std::uint32_t position);
    std::uint32_t WriteSection41Table(std::uint32_t position, std::uint32_t table, std::array<std::uint8_t, 20>& record,
                                      TableNumbers_t& numbers);
    // Link fields still held in the table's output buffer (window, whose
    // first byte goes to base) are patched there, the others in the output.
    void ResolveTableLinks(const TableNumbers_t& numbers, PendingLinks_t& pending, unsigned link_width,
                           ByteWindow_t* window = nullptr, std::uint64_t base = 0);
    // Sizes in bits.
    std::uint32_t WritePackedSection36(std::uint32_t position);
    std::uint32_t WritePackedSection35(std::uint32_t position);

    // ------------------------------------------------ passes of other steps
    //
    // The point, city, street, region and country passes and the second
    // version's place passes. Those of the second version not built yet
    // carry only a source whose sections they own are empty: they write
    // nothing then, and raise Exception_t for any other source.

    std::uint32_t WriteSection6(std::uint32_t position);
    std::uint32_t WriteStreets(std::uint32_t position, std::uint8_t kind);
    // The streets of a section whose records carry their name-part values
    // (or refer to section 7 records that do): the values are kept, groups
    // end where the exact base names differ. Called by WriteStreets.
    std::uint32_t WriteStreetsPreEncoded(std::uint32_t position, std::uint8_t kind,
                                         const std::vector<std::uint32_t>& kept, std::uint32_t first_boundary,
                                         std::uint32_t count, bool extra, bool reference);
    std::uint32_t WriteStreetPrefixIndex(std::uint32_t position);
    // The name-part width k (bytes) and the leading part's bits n of the
    // kept streets; non-zero when they need more than 32 bits or the last
    // record could not be read or named. Advances the progress position.
    int MeasureNameParts(const std::vector<std::uint32_t>& list, std::uint32_t& k, std::uint32_t& n,
                         std::uint32_t& position);
    // The street's names, fetched once per trim; null (and the reader's
    // result) when they cannot be had.
    const StreetNames_t* FetchStreetNames(MDB_street_record_type& record, int& result);
    std::uint32_t WriteCities(std::uint32_t position);
    // The entries as section 5 records, the first at the position (-1: on
    // from the last write).
    std::uint32_t WriteCityGroup(const std::vector<CityEntry_t>& entries, std::int64_t position, unsigned city_width);
    int CollectRegions(bool place_records);
    int CollectCountries(bool place_records);
    // Sections 23 and 24 at the position; bytes written.
    std::uint32_t WriteRegionsPerMap(std::uint32_t position);
    std::uint32_t WriteCountriesPerMap(std::uint32_t position);
    void WriteRegionSections(std::uint32_t position, std::uint32_t& per_map, std::uint32_t& global);
    void WriteCountrySections(std::uint32_t position, std::uint32_t& per_map, std::uint32_t& global);
    std::uint32_t WriteCitiesByRegion(std::uint32_t position);
    std::uint32_t WriteCitiesByCountry(std::uint32_t position);
    std::uint32_t WriteRegionsByCountry(std::uint32_t position);
    std::uint32_t WritePoiRecords(std::uint32_t position);
    std::uint32_t WritePoiPrefixIndex(std::uint32_t position);
    void WritePoiTypeIndex(std::uint32_t position, std::uint32_t& section10, std::uint32_t& section9);
    void WritePoiTypeKeys(std::uint32_t position, std::uint32_t& section18, std::uint32_t& section19);
    // The second-version layout's address and place sections.
    void WriteSecondVersion(std::uint32_t& position);
    std::uint32_t WriteBitList38(std::uint32_t position);
    std::uint32_t WriteBitList37(std::uint32_t position);
    void RenumberCountryPlaces();
    void RenumberStatePlaces();
    std::uint32_t BuildStreetPrefixes();
    std::uint32_t WriteV2Cities(std::uint32_t position, std::uint32_t& section5);
    std::pair<std::uint32_t, std::uint32_t> WriteV2States(std::uint32_t position);
    std::pair<std::uint32_t, std::uint32_t> WriteV2Countries(std::uint32_t position);
    void WriteV2Points(std::uint32_t& position);
    std::uint32_t WriteCountryPairs(std::uint32_t position);
    // The primary place record of a city's state (or country, at the
    // country level); Exception_t when there is none.
    std::size_t FindPlaceRecord(std::uint32_t region_key, std::uint32_t country_key) const;

private:
    friend struct TestAccess_t;
    friend struct TrimGuard_t;

    // The source header into both header buffers.
    void ReadSourceHeader();
    void PrepareHeader();
    std::uint32_t ComputeEstimate() const;
    std::uint32_t FirstTypeGroupSize() const;

    void OpenOutput(const std::wstring& path);
    void CommitOutput();
    void DiscardOutput();
    OutputFile_t& Output();
    // Where the next write continues.
    std::uint32_t OutputPosition();

    // Fields of the header buffers.
    std::uint32_t Old32(std::uint32_t offset) const;
    std::uint16_t Old16(std::uint32_t offset) const;
    std::uint32_t New32(std::uint32_t offset) const;
    std::uint16_t New16(std::uint32_t offset) const;
    void SetNew32(std::uint32_t offset, std::uint32_t value);
    void SetNew16(std::uint32_t offset, std::uint32_t value);
    // The new descriptor's offset and size of a section.
    void SetSection(int section, std::uint32_t offset, std::uint32_t size);

    // Second version: the new street and bit-list ranges of the place
    // records over the kept lists, one street cursor shared with the caller.
    void RenumberPlaceRanges(const std::vector<std::uint32_t>& streets, const std::vector<std::uint32_t>& lists,
                             std::size_t& cursor);
    // A name filter at the position with its descriptor, and the delimiter
    // text after it unless already written; answers the filter's bytes.
    std::uint32_t WriteFilter(const BloomFilter_t& filter, std::uint32_t descriptor, std::uint32_t at);
    // The bytes of a place's first bit-list entry as the reader reads it.
    std::uint32_t ListEntryWidth() const;
    std::uint32_t FirstPerMapPosition(const std::vector<std::uint32_t>& kept, std::uint32_t first,
                                      std::uint32_t end) const;
    std::optional<std::size_t> FindPlace(std::uint32_t region_key, std::uint32_t country_key) const;
    // A city's bit-packed street list in section 20; answers its bytes.
    std::uint32_t WriteCityStreets(std::uint32_t city, std::uint32_t first, const PlaceRecord_t& place,
                                   const std::vector<std::uint32_t>* streets, const std::vector<std::uint32_t>& kept20,
                                   std::size_t& cursor, std::uint32_t position);
    // The steps of WriteV2Points in its reduced form.
    // The end (exclusive) of the first type group of section 10 when it is
    // of type 1; nothing when no point of it can be written.
    std::optional<std::uint32_t> FirstTypeGroupEnd();
    void WriteV2PointRecords(V2PointPass_t& pass, std::uint32_t end);
    // One point record at its place in section 11: answers its string offset.
    std::uint32_t WriteV2PointRecord(V2PointPass_t& pass, std::uint32_t point, const std::vector<std::uint8_t>& in,
                                     std::vector<std::uint8_t>& out);
    void AddV2PointPrefix(V2PointPass_t& pass, std::uint32_t string, std::uint32_t number);
    // The new number of the next record of the point's chain (0: none or
    // not written yet, patched when it is).
    std::uint32_t LinkV2PointChain(V2PointPass_t& pass, std::uint32_t source_map, std::uint32_t point,
                                   std::uint32_t number, std::uint32_t at);
    void WriteV2TypeIndex(const V2PointPass_t& pass, std::uint32_t& position);
    void WriteV2LabelReferences(const V2PointPass_t& pass, std::uint32_t& position);

    std::uint32_t CopyLongSection(std::uint32_t position, std::uint32_t descriptor);

    // The steps of Trim, in its order; each writes its sections at the
    // position, records them in the new header and advances the position.
    void WriteMapAndStreetSections(std::uint32_t& position, const Selection_t& selection);
    void WriteCityPass(std::uint32_t& position);
    void WriteRegionPass(std::uint32_t& position);
    void WriteCountryPass(std::uint32_t& position);
    void WritePointPass(std::uint32_t& position);
    void WriteSharedSections(std::uint32_t& position);
    // A section of size bytes at the position into the new header; the
    // position moves past it and, when asked, progress is reported.
    void PlaceSection(int section, std::uint32_t& position, std::uint32_t size, bool report = true);

    // The steps of WriteStreets. The preparations set the pass up and answer
    // the bytes written when they finish the section themselves.
    std::optional<std::uint32_t> PrepareSection7Streets(StreetPass_t& pass, std::uint32_t position);
    std::optional<std::uint32_t> PreparePlaceStreets(StreetPass_t& pass, std::uint32_t position);
    std::uint32_t WriteStreetGroups(StreetPass_t& pass, std::uint32_t position);
    StreetMember_t ReadStreetMember(const StreetPass_t& pass, std::uint32_t source, bool crossing,
                                    std::uint32_t& last_string, std::uint8_t& last_extra);
    // A name group's records, ordered by base name, with their name-part
    // values; answers the bytes written.
    std::uint32_t WriteStreetGroup(std::vector<StreetMember_t>& group, std::uint32_t position, const StreetPass_t& pass);
    void AddStreetPrefixGroup(Section17Group_t group, const StreetPass_t& pass, std::uint32_t count,
                              std::uint32_t last_segment_count);
    // The street and list range lengths of the place records of section 28
    // or 29.
    void MeasurePlaceRanges(int section);
    // Bit list 37 (descriptor 540) or 38 (554); kept collects the numbers
    // of the source entries kept.
    std::uint32_t WriteBitList(std::uint32_t position, std::uint32_t descriptor, bool absent,
                               std::vector<std::uint32_t>& kept);
    std::uint32_t SourceCount(int section) const;

    fil::FilePtr_t m_indexFile;
    MDB_mdr_type m_state;
    // Section 16, which m_state points at.
    std::vector<std::uint8_t> m_codeTable;
    ProgressFunction_t m_progress = nullptr;
    void* m_progressContext = nullptr;
    std::uint32_t m_estimate = 0;
    int m_lastPercent = -1;
    Header_t m_old = {};
    Header_t m_new = {};
    std::uint8_t m_newMapWidth = 0;
    std::uint8_t m_oldMapWidth = 0;
    std::unique_ptr<OutputFile_t> m_output;
    Clock_t m_clock;
    bool m_wideSort = false;
    // By source map number: the new map number, 0 for a map not kept.
    std::vector<std::uint32_t> m_keptMaps;
    std::map<std::uint32_t, std::uint32_t> m_cityNumbers;
    // Source section 36 record → kept record, both from 0.
    std::map<std::uint32_t, std::uint32_t> m_v2MapTable;
    std::vector<PerMapRecord_t> m_perMap;
    std::vector<PerMapExtra_t> m_perMapExtra;
    std::set<TypeKey_t> m_typeKeys;
    // Sections 11, 5, 7, 6, 20, 21, 22 and 35.
    std::array<std::uint32_t, 8> m_listWidths = {};
    // Sections 5, 6, 7, 11, 20, 21, 22 and 35.
    std::array<std::uint32_t, 8> m_listTotals = {};
    double m_keptFraction = 0;
    std::uint8_t m_stringWidth = 3;
    bool m_widthsReady = false;
    bool m_noRegions = false;
    bool m_noCountries = false;
    bool m_secondVersion = false;
    bool m_pointFlag12 = false;
    Temporaries_t m_temp;
    // The names of the streets met in this trim, by where their names lie
    // (FetchStreetNames).
    std::unordered_map<std::uint64_t, StreetNames_t> m_streetNames;
    std::vector<PlaceRecord_t> m_places;
    std::uint32_t m_secondVersionSize = 0;
    std::array<std::uint8_t, 3> m_recordWidths = {};
    std::vector<Section17Group_t> m_section17;
    std::vector<TypeEntry_t> m_typeEntries;
    // Sections 20, 21 and 22.
    std::array<std::uint32_t, 3> m_totalWidths = {};
};

}  // namespace mdr
