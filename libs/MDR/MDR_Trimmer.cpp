// The index trimmer's frame: the context, the source header and the new
// header, the order of the passes in Trim, the output file and progress.

#include "MDR_Trimmer.h"

#include "WIN_HostPath.h"
#include "impl/MDR_OutputFile.h"

#include <filesystem>

namespace mdr {

namespace {

bool LocalTimeNow(std::tm& local) {
    const std::time_t now = std::time(nullptr);
    return now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr;
}

// Header offsets of the offset fields of the section descriptors (the size
// follows at + 4); 0 for sections 0, 15, 16 and 39 to 43, whose descriptors
// the passes set themselves.
constexpr std::uint32_t kDescriptor[] = {
    0,   29,  43,  57,  71,  85,  99,  113, 127, 141, 155, 167, 181, 195, 209, 0,   0,   246, 258, 272, 286, 300,
    314, 328, 342, 356, 370, 384, 398, 412, 426, 448, 470, 484, 498, 512, 526, 540, 554, 568, 584, 600, 624, 644};
static_assert(sizeof kDescriptor / sizeof kDescriptor[0] == 44);

// The flags field of a section's standard descriptor (offset, size, record
// size, flags), and the descriptor's last byte.
constexpr std::uint32_t DescriptorFlags(int section) { return kDescriptor[section] + 10; }
constexpr std::uint32_t DescriptorEnd(int section) { return kDescriptor[section] + 13; }

// Header fields the frame itself writes.
constexpr std::uint32_t kHeaderCreationYear = 14;  // u16, then month, day, hour, minute, second
constexpr std::uint32_t kHeaderSection13 = 195;     // the descriptors of sections 13 to 16
constexpr std::uint32_t kHeaderSection16End = 245;
constexpr std::uint32_t kHeaderValueB = 620;        // value B, section 42, value C, section 43
constexpr std::uint32_t kHeaderExtensionTable = 660;
constexpr std::uint32_t kHeaderFilters = 668;       // the filters X1 to X3, the delimiter text

std::uint32_t HeaderField(const Header_t& header, std::uint32_t offset, std::uint32_t bytes) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        value |= std::uint32_t(header.at(offset + i)) << (8 * i);
    }
    return value;
}

void PutHeader32(Header_t& header, std::uint32_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        header.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void ClearHeader(Header_t& header, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t i = first; i <= last; ++i) {
        header.at(i) = 0;
    }
}

}  // namespace

// Releases the temporaries and, unless the output was committed, removes it,
// whichever way Trim ends.
struct TrimGuard_t {
    Trimmer_t& trimmer;
    ~TrimGuard_t() {
        trimmer.m_temp = Temporaries_t();
        // The passes' groups and type entries belong to this run only.
        trimmer.m_section17.clear();
        trimmer.m_typeEntries.clear();
        trimmer.m_streetNames.clear();
        trimmer.DiscardOutput();
    }
};

Trimmer_t::Trimmer_t(const MDB_mdr_type& state) : m_indexFile(state.file), m_state(state), m_clock(LocalTimeNow) {
    Check(mpl::MdbFileIsOpen(m_indexFile), __FILE__, __LINE__);
    // The copy shares the files; the blocks stay the caller's.
    m_state.delimiter = nullptr;
    m_state.section16 = nullptr;
    m_state.open_map = nullptr;
    for (MDB_mdr_cached_table_type& slot : m_state.cached_tables) {
        slot = MDB_mdr_cached_table_type();
    }
    // The code table of a coded string section, in a block of its own, so
    // names can be read whoever opened the index and however long the
    // caller keeps its block. One that cannot be read leaves coded names
    // unreadable, which the passes report when they meet one.
    const std::uint32_t table = MDB_mdr16_size(&m_state);
    if (table != 0) {
        m_codeTable.resize(table);
        m_state.section16 = m_codeTable.data();
        if (MDB_mdr16_load(&m_state) != MDB_OK) {
            m_state.section16 = nullptr;
        }
    }
    const MDB_mdr_section_type* s = m_state.sections;
    m_wideSort = mpl::MdbFileIsOpen(m_state.sort.file) && (m_state.sort.flags & 0x1C00) != 0;
    m_secondVersion = (s[1].flags & 0x2) != 0;
    m_pointFlag12 = (s[11].flags & 0x1000) != 0;
    m_noRegions = (s[21].flags & 0x800) != 0;
    m_noCountries = (s[22].flags & 0x800) != 0;
}

Trimmer_t::~Trimmer_t() = default;

void Trimmer_t::SetClock(Clock_t clock) { m_clock = std::move(clock); }

// ------------------------------------------------------------------ headers

std::uint32_t Trimmer_t::Old32(std::uint32_t offset) const { return HeaderField(m_old, offset, 4); }
std::uint16_t Trimmer_t::Old16(std::uint32_t offset) const {
    return static_cast<std::uint16_t>(HeaderField(m_old, offset, 2));
}
std::uint32_t Trimmer_t::New32(std::uint32_t offset) const { return HeaderField(m_new, offset, 4); }
std::uint16_t Trimmer_t::New16(std::uint32_t offset) const {
    return static_cast<std::uint16_t>(HeaderField(m_new, offset, 2));
}
void Trimmer_t::SetNew32(std::uint32_t offset, std::uint32_t value) { PutHeader32(m_new, offset, value); }
void Trimmer_t::SetNew16(std::uint32_t offset, std::uint32_t value) {
    m_new.at(offset) = static_cast<std::uint8_t>(value);
    m_new.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Trimmer_t::SetSection(int section, std::uint32_t offset, std::uint32_t size) {
    Check(section > 0 && section <= 43 && kDescriptor[section] != 0, __FILE__, __LINE__);
    SetNew32(kDescriptor[section], offset);
    SetNew32(kDescriptor[section] + 4, size);
}

void Trimmer_t::ReadSourceHeader() {
    m_old.fill(0);
    m_new.fill(0);
    ReadSource(0, m_old.data(), 2);
    const std::uint32_t length = Old16(0);
    // Shorter headers end before the first descriptor (and below 2 bytes
    // their length would not even count itself).
    if (length < 29) {
        throw Exception_t(__FILE__, __LINE__);
    }
    // A 700-byte header is used only up to byte 571.
    const std::uint32_t rest = length == 700 ? 570 : length > HeaderSize ? HeaderSize - 2 : length - 2;
    ReadSource(2, m_old.data() + 2, rest);
    m_new = m_old;
    SetNew16(0, HeaderSize);
    m_stringWidth = Old32(227) > 0xFFFFFF ? 4 : 3;
    // Without per-map headers nothing tells which records a map owns.
    Check((Old32(39) & 0x1) != 0, __FILE__, __LINE__);
}

void Trimmer_t::PrepareHeader() {
    const auto clearBits = [this](int section, std::uint32_t bits) {
        SetNew32(DescriptorFlags(section), New32(DescriptorFlags(section)) & ~bits);
    };
    // Flags of the fields the new records leave out: the string offsets
    // above all, since sections 13 to 16 go, and section 1's per-map
    // headers.
    clearBits(5, 0xC);
    clearBits(6, 0x4);
    clearBits(7, 0x4001);
    clearBits(11, 0x2);
    clearBits(1, 0x1);
    clearBits(20, 0x1);
    SetNew32(DescriptorFlags(21), m_noRegions ? 0 : New32(DescriptorFlags(21)) & ~0x1u);
    SetNew32(DescriptorFlags(22), m_noCountries ? 0 : New32(DescriptorFlags(22)) & ~0x1u);
    ClearHeader(m_new, kHeaderSection13, kHeaderSection16End);
    SetNew32(DescriptorFlags(29), m_noCountries ? 0 : New32(DescriptorFlags(29)) & ~(m_noRegions ? 0x9u : 0x1u));
    SetNew32(DescriptorFlags(28), m_noRegions ? 0 : New32(DescriptorFlags(28)) & ~0x1u);
    ClearHeader(m_new, kDescriptor[25], DescriptorEnd(27));
    for (const int section : {30, 32, 33, 34, 35, 36, 37, 38}) {
        SetNew32(kDescriptor[section], 0);
        SetNew32(kDescriptor[section] + 4, 0);
    }
    // The header text, sections 42 and 43, the filters and the delimiter
    // text point into the source's layout: the passes that write them into
    // the new index set them again.
    ClearHeader(m_new, kHeaderValueB, kHeaderExtensionTable - 1);
    ClearHeader(m_new, kHeaderFilters, HeaderSize - 1);
    std::tm local = {};
    Check(m_clock && m_clock(local), __FILE__, __LINE__);
    SetNew16(kHeaderCreationYear, static_cast<std::uint32_t>(local.tm_year + 1900));
    const int stamp[] = {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    for (std::uint32_t i = 0; i < 5; ++i) {
        m_new.at(kHeaderCreationYear + 2 + i) = static_cast<std::uint8_t>(stamp[i]);
    }
}

// ---------------------------------------------------------------------- Trim

void Trimmer_t::Trim(const std::wstring& path, const Selection_t& selection, ProgressFunction_t progress,
                     void* context) {
    TrimGuard_t guard{*this};
    m_progress = nullptr;
    m_estimate = EstimateSize(selection);
    OpenOutput(path);
    m_progress = progress;
    m_progressContext = context;
    m_lastPercent = -1;
    std::uint32_t position = 0;
    ReportProgress(position);
    PrepareHeader();
    // A placeholder, so that the sections can follow it.
    WriteOutput(0, m_new.data(), HeaderSize);
    position = HeaderSize;
    ReportProgress(position);

    WriteMapAndStreetSections(position, selection);
    if (m_secondVersion) {
        WriteSecondVersion(position);
    } else {
        WriteCityPass(position);
        WriteRegionPass(position);
        WriteCountryPass(position);
        WritePointPass(position);
    }
    WriteSharedSections(position);
    SetNew32(kHeaderExtensionTable, 0);
    SetNew32(kHeaderExtensionTable + 4, 0);
    WriteOutput(0, m_new.data(), HeaderSize);
    ReportProgress(0xFFFFFFFFu);
    m_temp = Temporaries_t();
    CommitOutput();
}

void Trimmer_t::PlaceSection(int section, std::uint32_t& position, std::uint32_t size, bool report) {
    SetSection(section, position, size);
    position += size;
    if (report) {
        ReportProgress(position);
    }
}

namespace {

std::unique_ptr<std::vector<std::uint32_t>> NewTrimList() { return std::make_unique<std::vector<std::uint32_t>>(); }

}  // namespace

void Trimmer_t::WriteMapAndStreetSections(std::uint32_t& position, const Selection_t& selection) {
    PlaceSection(1, position, WriteMapTable(selection, position, false));
    PlaceSection(6, position, WriteSection6(position), false);
    m_temp.a = NewTrimList();
    m_temp.b = NewTrimList();
    PlaceSection(7, position, WriteStreets(position, 2));
    PlaceSection(8, position, WriteStreetPrefixIndex(position));
    m_temp.a.reset();
}

// Cities and the streets by city.
void Trimmer_t::WriteCityPass(std::uint32_t& position) {
    m_temp.c = NewTrimList();
    CollectRecordList(*m_temp.c, 5, 0);
    if (!m_noCountries) m_temp.d = std::make_unique<std::multimap<std::uint32_t, std::uint32_t>>();
    if (!m_noRegions) {
        m_temp.e = std::make_unique<std::multimap<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>>();
    }
    m_temp.f = NewTrimList();
    if (!m_temp.g) m_temp.g = NewTrimList();
    PlaceSection(5, position, WriteCities(position));
    PlaceSection(20, position, WriteStreets(position, 5));
    m_temp.c.reset();
    m_temp.f->clear();
}

// Regions: the streets by region, regions per map and global, cities by
// region.
void Trimmer_t::WriteRegionPass(std::uint32_t& position) {
    m_temp.h = NewTrimList();
    if (!m_noRegions) {
        m_temp.i = NewTrimList();
        m_temp.j = NewTrimList();
        Check(CollectRegions(false) == 0, __FILE__, __LINE__);
    }
    PlaceSection(21, position, WriteStreets(position, 6));
    if (!m_noRegions) {
        m_temp.k = std::make_unique<std::multimap<std::uint32_t, std::uint32_t>>();
        m_temp.l = std::make_unique<std::vector<std::pair<std::uint32_t, std::uint32_t>>>();
    }
    std::uint32_t perMap = 0, global = 0;
    WriteRegionSections(position, perMap, global);
    PlaceSection(23, position, perMap, false);
    PlaceSection(28, position, global, false);
    m_temp.i.reset();
    m_temp.j.reset();
    m_temp.q.reset();
    PlaceSection(27, position, WriteCitiesByRegion(position));
    m_temp.h.reset();
    m_temp.e.reset();
    m_temp.l.reset();
    m_temp.f->clear();
}

// Countries: the streets by country, countries per map and global, cities
// and regions by country.
void Trimmer_t::WriteCountryPass(std::uint32_t& position) {
    if (!m_noCountries) {
        m_temp.m = NewTrimList();
        m_temp.n = NewTrimList();
        m_temp.o = NewTrimList();
        m_temp.p = NewTrimList();
        Check(CollectCountries(false) == 0, __FILE__, __LINE__);
    }
    PlaceSection(22, position, WriteStreets(position, 7));
    std::uint32_t perMap = 0, global = 0;
    WriteCountrySections(position, perMap, global);
    PlaceSection(24, position, perMap, false);
    PlaceSection(29, position, global, false);
    m_temp.m.reset();
    m_temp.n.reset();
    m_temp.r.reset();
    m_temp.b.reset();
    PlaceSection(25, position, WriteCitiesByCountry(position));
    m_temp.d.reset();
    PlaceSection(26, position, WriteRegionsByCountry(position));
    m_temp.o.reset();
    m_temp.f.reset();
    m_temp.g.reset();
    m_temp.p.reset();
    m_temp.k.reset();
}

// Points of interest, their name prefix index and their type index.
void Trimmer_t::WritePointPass(std::uint32_t& position) {
    m_temp.s = NewTrimList();
    const std::uint32_t points = WritePoiRecords(position);
    SetSection(11, position, points);
    // Section 34, the points' label indirections, follows their records.
    position += points + New32(502);
    ReportProgress(position);
    PlaceSection(12, position, WritePoiPrefixIndex(position));
    std::uint32_t section10 = 0, section9 = 0;
    WritePoiTypeIndex(position, section10, section9);
    PlaceSection(9, position, section9, false);
    PlaceSection(10, position, section10);
    m_temp.s.reset();
}

// The sections of both versions after their own passes: the point type
// keys, the type tables, the bit-packed sections 39 to 41 and the copied or
// rebuilt sections 30, 31 and 17.
void Trimmer_t::WriteSharedSections(std::uint32_t& position) {
    std::uint32_t section18 = 0, section19 = 0;
    WritePoiTypeKeys(position, section18, section19);
    PlaceSection(19, position, section19, false);
    PlaceSection(18, position, section18);
    const std::pair<int, unsigned> typeTables[] = {{2, 0}, {3, 4}, {4, 2}, {32, 3}, {33, 5}};
    for (const auto& [section, code] : typeTables) {
        PlaceSection(section, position, CopyTypeTable(position, code), false);
    }
    position += WriteSection39(position);
    ReportProgress(position);
    position += CopyLongSection(position, kDescriptor[30]);
    position += CopyLongSection(position, kDescriptor[31]);
    PlaceSection(17, position, WriteSection17(position), false);
    position += WriteSection41(position);
    ReportProgress(position);
}

// Section 30 (descriptor at 426) or 31 (448), copied whole with its trailing
// block right behind its records.
std::uint32_t Trimmer_t::CopyLongSection(std::uint32_t position, std::uint32_t descriptor) {
    const std::uint32_t size = Old32(descriptor + 4);
    const std::uint32_t trailing = Old32(descriptor + 18);
    SetNew32(descriptor, position);
    SetNew32(descriptor + 4, size);
    SetNew16(descriptor + 8, Old16(descriptor + 8));
    SetNew32(descriptor + 10, Old32(descriptor + 10));
    SetNew32(descriptor + 14, position + size);
    SetNew32(descriptor + 18, trailing);
    const std::uint32_t copied = descriptor == 426 ? CopySection30(position) : CopySection31(position);
    Check(std::uint64_t(copied) == std::uint64_t(size) + trailing, __FILE__, __LINE__);
    return copied;
}

// --------------------------------------------------------------- the output

void Trimmer_t::OpenOutput(const std::wstring& path) {
    Check(!path.empty(), __FILE__, __LINE__);
    m_output = std::make_unique<OutputFile_t>(win::HostPath(path));
}

void Trimmer_t::CommitOutput() { Output().Commit(); }

void Trimmer_t::DiscardOutput() { m_output.reset(); }

OutputFile_t& Trimmer_t::Output() {
    Check(m_output != nullptr, __FILE__, __LINE__);
    return *m_output;
}

std::uint32_t Trimmer_t::OutputPosition() {
    const std::uint64_t position = Output().Position();
    if (position > 0xFFFFFFFF) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return static_cast<std::uint32_t>(position);
}

void Trimmer_t::ReadSource(std::int64_t position, void* buffer, std::uint32_t length) {
    Check(mpl::MdbFileIsOpen(m_indexFile), __FILE__, __LINE__);
    // The read hook takes a signed position: a larger one cannot be read.
    if (position < -1 || position > 0x7FFFFFFF) {
        throw SourceError_t(__FILE__, __LINE__);
    }
    if (length == 0) {
        return;
    }
    if (mpl::MdbFileRead(m_indexFile, static_cast<std::int32_t>(position), buffer, length) != MDB_OK) {
        throw SourceError_t(__FILE__, __LINE__);
    }
}

void Trimmer_t::WriteOutput(std::int64_t position, const void* data, std::uint32_t length) {
    Output().Write(position, data, length);
}

void Trimmer_t::WriteBitsInByte(std::uint64_t position, unsigned shift, std::uint32_t value, unsigned bits) {
    OutputFile_t& out = Output();
    Check(bits <= 8, __FILE__, __LINE__);
    Check(shift <= 7, __FILE__, __LINE__);
    const std::uint8_t byte = out.ReadByte(position);
    const std::uint32_t mask = (((1u << bits) - 1u) << shift) & 0xFFu;
    const auto patched = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
    out.Write(static_cast<std::int64_t>(position), &patched, 1);
}

void Trimmer_t::WriteBitField(std::uint64_t position, unsigned shift, std::uint64_t value, unsigned bits) {
    // As many bytes as the field reaches; a field that ends with a byte
    // leaves the next one untouched.
    while (bits > 0) {
        const unsigned n = std::min(8 - shift, bits);
        WriteBitsInByte(position, shift, static_cast<std::uint32_t>(value & ((1u << n) - 1u)), n);
        value = n >= 64 ? 0 : value >> n;
        bits -= n;
        ++position;
        shift = 0;
    }
}

std::uint32_t Trimmer_t::CopyBlock(std::uint32_t source, std::uint32_t length, std::uint32_t output) {
    std::uint8_t chunk[1024];
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t n = std::min<std::uint32_t>(sizeof chunk, length - done);
        ReadSource(std::int64_t(source) + done, chunk, n);
        WriteOutput(done == 0 ? std::int64_t(output) : -1, chunk, n);
        done += n;
        ReportProgressIfChanged(output + done);
    }
    return length;
}

// ----------------------------------------------------------------- progress

int Trimmer_t::Percent(std::uint32_t position) const {
    Check(m_estimate != 0, __FILE__, __LINE__);
    return static_cast<int>(std::min<std::uint64_t>(100, std::uint64_t(position) * 100 / m_estimate));
}

void Trimmer_t::ReportProgress(std::uint32_t position) {
    if (m_progress == nullptr) {
        return;
    }
    m_lastPercent = Percent(position);
    if (m_progress(m_lastPercent, m_progressContext) == 0) {
        throw Abort_t();
    }
}

void Trimmer_t::ReportProgressIfChanged(std::uint32_t position) {
    if (m_progress != nullptr && Percent(position) != m_lastPercent) {
        ReportProgress(position);
    }
}

}  // namespace mdr
