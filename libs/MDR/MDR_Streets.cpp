// The street pass of section 7 and of the streets by city, region and
// country (sections 20, 21, 22, segmented by their places' first streets):
// kept streets with new map numbers, name groups reordered by their exact
// base names with freshly computed name-part values, the name-prefix group
// and the street-count list; and section 8, the sparse prefix index over
// the kept streets of section 7.

#include "MDR_Trimmer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace mdr {

namespace {

constexpr std::uint32_t kBaseName = 0x800006;
constexpr std::uint32_t kTrailingPart = 0x840004;
constexpr std::uint32_t kLeadingPart = 0x820004;
// Longest text fetched or compared, in characters; buffers hold one more for the closing zero.
constexpr std::uint32_t kWholeText = 151;

// Position of the highest set bit, counted from 1: 0 gives 0, 1 gives 1, 4 gives 3. A count of c
// therefore gives enough bits for the indexes 0 to c - 1.
std::uint32_t SignificantBits(std::uint64_t value) {
    std::uint32_t bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

}  // namespace

// The state of one street pass: kind 2 is section 7, kinds 5, 6 and 7 the
// streets by city, region and country (sections 20, 21, 22).
struct StreetPass_t {
    // As the largest 32-bit value it lies past the record numbers in the kept lists, so the test
    // kept[i] >= boundary fails once no place is left.
    static constexpr std::uint32_t kNoBoundary = ~0u;

    std::uint8_t kind = 2;
    // The section's flags and record size in the new header, and its list
    // total.
    std::uint32_t flagsAt = 0;
    std::uint32_t sizeAt = 0;
    std::size_t total = 0;
    std::uint32_t sourceFlags = 0;
    // The name-part width in bytes and the leading part's bits.
    std::uint32_t k = 0;
    std::uint32_t n = 0;
    // An estimate fed to progress reports; no write depends on it.
    std::uint32_t progress = 0;
    // Borrowed from m_temp, which owns the lists and keeps them for later passes.
    std::vector<std::uint32_t>* kept = nullptr;
    // Source record numbers where the next place's streets begin, and the
    // next of them ahead.
    const std::vector<std::uint32_t>* starts = nullptr;
    std::uint32_t boundary = kNoBoundary;
    std::size_t segment = 0;
};

// A kept street waiting in its name group.
struct StreetMember_t {
    StreetEntry_t entry;
    // The trim's names of the street (FetchStreetNames).
    const StreetNames_t* names = nullptr;
    // Rank of the base name among those of the group, set by WriteStreetGroup for its sort.
    std::uint32_t key = 0;
};

// On failure gives nullptr with the error in result, and stores nothing, so the next call tries
// again. On success the pointer leads into m_streetNames; waiting group members hold on to it
// while further streets are fetched, so that container must not move its elements as it grows.
const StreetNames_t* Trimmer_t::FetchStreetNames(MDB_street_record_type& record, int& result) {
    // A street's names depend only on where its name lies (its string, or
    // its map and label) and its name-part length: each is fetched once per
    // trim, however many sections and passes meet it.
    const bool fromStrings = (m_state.sections[7].flags & 0x1) != 0;
    // Bit 63 keeps the two forms of key apart. In the map form extra takes bits 0 to 7, the 22
    // label bits 8 to 29, and the map number starts at bit 30, so the fields don't overlap.
    const std::uint64_t key = fromStrings ? (std::uint64_t(record.string) << 8 | record.extra)
                                          : (std::uint64_t(1) << 63 | std::uint64_t(record.map) << 30 |
                                             std::uint64_t(record.label & 0x3FFFFF) << 8 | record.extra);
    result = MDB_OK;
    if (const auto known = m_streetNames.find(key); known != m_streetNames.end()) {
        return &known->second;
    }
    StreetNames_t names;
    char buffer[kWholeText + 1] = {};
    const std::pair<std::uint32_t, std::string*> parts[] = {
        {kBaseName, &names.base}, {kTrailingPart, &names.trailing}, {kLeadingPart, &names.leading}};
    for (const auto& [mode, text] : parts) {
        std::memset(buffer, 0, sizeof buffer);
        result = MDB_mdr_get_item_name(&m_state, &record, MDB_ITEM_STREET_PART, buffer, kWholeText, mode);
        if (result != MDB_OK) {
            return nullptr;
        }
        buffer[kWholeText] = 0;
        *text = buffer;
    }
    return &m_streetNames.emplace(key, std::move(names)).first->second;
}

// Finds how many bytes k a name-part value needs and how many bits n of it the leading part takes.
// Neighbouring streets whose base names compare equal form a group; within it the distinct leading
// and trailing parts of each exact base name are counted, and the largest counts fix the widths.
// WriteStreetGroup numbers the parts in the same way, so the two must be changed together.
int Trimmer_t::MeasureNameParts(const std::vector<std::uint32_t>& list, std::uint32_t& k, std::uint32_t& n,
                                std::uint32_t& position) {
    std::size_t maxLeading = 0, maxTrailing = 0;
    std::map<std::string, std::set<std::string>> leading, trailing;
    std::uint32_t previousString = MDB_NO_STRING;
    bool havePrevious = false;
    std::string previousBase;
    int result = MDB_OK;
    const auto closeGroup = [&] {
        for (const auto& [base, parts] : leading) maxLeading = std::max(maxLeading, parts.size());
        for (const auto& [base, parts] : trailing) maxTrailing = std::max(maxTrailing, parts.size());
        leading.clear();
        trailing.clear();
    };
    // The extra round at list.size() leaves names null, which closes the last group.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const StreetNames_t* names = nullptr;
        if (i < list.size()) {
            if (i % 2 == 1) {
                position += 8;
                ReportProgressIfChanged(position);
            }
            MDB_street_record_type record;
            result = MDB_mdr7_read_record(&m_state, &record, list[i]);
            if (result != MDB_OK || (havePrevious && record.string == previousString)) {
                continue;
            }
            previousString = record.string;
            havePrevious = true;
            names = FetchStreetNames(record, result);
            if (names == nullptr) {
                continue;
            }
        }
        if (names == nullptr ||
            MDB_compare_text(&m_state.sort, names->base.c_str(), previousBase.c_str(), kWholeText, 0) != 0) {
            closeGroup();
        }
        if (names != nullptr) {
            leading[names->base].insert(names->leading);
            trailing[names->base].insert(names->trailing);
            previousBase = names->base;
        }
    }
    if (result != MDB_OK) {
        return result;
    }
    // Three leading and five trailing parts at most need 2 and 3 bits; with one more for the mark
    // on the first street of a name that is 6 bits, so k is 1. An empty part counts as a part too.
    n = SignificantBits(maxLeading);
    const std::uint32_t bits = n + SignificantBits(maxTrailing) + 1;
    // Above 32 bits no value can be stored; k of 0 makes the caller's check on k fail.
    if (bits > 32) {
        k = 0;
        n = 0;
        return 1;
    }
    k = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
    return MDB_OK;
}

// Runs one pass: a prepare step fills in the header and the pass, then WriteStreetGroups writes.
// Section 7 has to go first, since PreparePlaceStreets reads the record size and flags that its
// pass left in the new header.
std::uint32_t Trimmer_t::WriteStreets(std::uint32_t position, std::uint8_t kind) {
    if (kind != 2 && kind != 5 && kind != 6 && kind != 7) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (!m_temp.b) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_temp.b->clear();
    StreetPass_t pass;
    pass.kind = kind;
    pass.flagsAt = kind == 2 ? 123 : kind == 5 ? 296 : kind == 6 ? 310 : 324;
    pass.sizeAt = pass.flagsAt - 2;
    pass.total = kind == 2 ? 2 : kind == 5 ? 4 : kind == 6 ? 5 : 6;
    pass.sourceFlags = Old32(pass.flagsAt);
    pass.progress = position;
    // A value means the prepare step finished the section, by writing pre-encoded records or
    // having nothing to write; nullopt leaves the writing to WriteStreetGroups.
    const std::optional<std::uint32_t> done =
        kind == 2 ? PrepareSection7Streets(pass, position) : PreparePlaceStreets(pass, position);
    if (done) {
        return *done;
    }
    m_listTotals[pass.total] = static_cast<std::uint32_t>(pass.kept->size());
    return WriteStreetGroups(pass, position);
}

std::optional<std::uint32_t> Trimmer_t::PrepareSection7Streets(StreetPass_t& pass, std::uint32_t position) {
    if (m_secondVersion) {
        return 0;
    }
    // Records that already carry their name-part values keep them.
    const bool preEncoded = (pass.sourceFlags & 0x1C0) != 0;
    SetNew32(123, New32(123) | 0x2);
    if (!m_temp.a) {
        throw Exception_t(__FILE__, __LINE__);
    }
    pass.kept = m_temp.a.get();
    CollectRecordList(*pass.kept, 2, 0);
    if (!preEncoded) {
        // A failed measurement leaves k at 0, so the check on the next line catches it.
        MeasureNameParts(*pass.kept, pass.k, pass.n, pass.progress);
        Check(pass.k >= 1 && pass.k <= 4, __FILE__, __LINE__);
        // Bits 6 to 8 of the flags take k and bits 9 to 13 take n, the same bits the place
        // sections copy later.
        SetNew32(123, (New32(123) & ~(0x7u << 6) & ~(0x1Fu << 9)) | (pass.k << 6) | (pass.n << 9));
    }
    const std::uint32_t s = m_state.sections[7].record_size;
    std::uint32_t recordSize = 0;
    if (s != 0) {
        Check(s + m_newMapWidth >= m_oldMapWidth, __FILE__, __LINE__);
        // The new map number and k come in, the old map number and the string go out: a 10-byte
        // record with map width 3 to 2, k 1 and string width 3 becomes 7. Pre-encoded records add
        // no k, as s holds it already. The checks stop the unsigned subtraction from wrapping.
        recordSize = s + m_newMapWidth - m_oldMapWidth + pass.k;
        Check(recordSize >= m_stringWidth, __FILE__, __LINE__);
        recordSize -= m_stringWidth;
    }
    SetNew16(121, recordSize);
    if (!preEncoded) {
        return std::nullopt;
    }
    const std::vector<std::uint32_t>& kept = *pass.kept;
    m_listTotals[pass.total] = static_cast<std::uint32_t>(kept.size());
    return WriteStreetsPreEncoded(position, pass.kind, kept, StreetPass_t::kNoBoundary,
                                  static_cast<std::uint32_t>(kept.size()), (Old32(123) & 0x20) != 0, false);
}

std::optional<std::uint32_t> Trimmer_t::PreparePlaceStreets(StreetPass_t& pass, std::uint32_t position) {
    const std::uint8_t kind = pass.kind;
    if ((kind == 6 && m_noRegions) || (kind == 7 && m_noCountries)) {
        return 0;
    }
    // Records with their own name-part values keep them and their flags;
    // records that refer to section 7 become full records.
    const std::uint32_t referenceBit = kind == 5 ? 0x800 : 0x1000;
    const bool preEncoded = (pass.sourceFlags & 0x38) != 0;
    const bool reference = !preEncoded && (pass.sourceFlags & referenceBit) != 0;
    if (!preEncoded) {
        SetNew32(pass.flagsAt, kind == 5 ? 0 : pass.sourceFlags & 0x800);
    }
    SetNew32(pass.flagsAt, New32(pass.flagsAt) | 0x2);
    // Takes over section 7's new record size, so that header field must be set by now.
    SetNew16(pass.sizeAt, New16(121));
    std::unique_ptr<std::vector<std::uint32_t>>& kept = kind == 5 ? m_temp.c : kind == 6 ? m_temp.h : m_temp.o;
    if (!kept) {
        throw Exception_t(__FILE__, __LINE__);
    }
    pass.kept = kept.get();
    if (pass.kept->empty()) {
        CollectRecordList(*pass.kept, kind, 0);
    }
    m_listTotals[pass.total] = static_cast<std::uint32_t>(pass.kept->size());
    if (pass.kept->empty()) {
        return 0;
    }
    // Static because pass.starts keeps its address after this function returns.
    static const std::vector<std::uint32_t> kNone;
    pass.starts = m_temp.f ? m_temp.f.get() : &kNone;
    const std::vector<std::uint32_t>& starts = *pass.starts;
    Check(kind != 5 || !starts.empty(), __FILE__, __LINE__);
    // The search begins at slot 1 and passes over zeros, which name no record, so the first
    // boundary is the first real start from there on.
    for (pass.segment = 1; pass.segment < starts.size() && starts[pass.segment] == 0; ++pass.segment) {
    }
    pass.boundary = pass.segment < starts.size() ? starts[pass.segment] : StreetPass_t::kNoBoundary;
    if (kind == 7 && m_temp.g && !m_temp.g->empty()) {
        const std::vector<std::uint32_t>& second = *m_temp.g;
        Check(second.size() == starts.size(), __FILE__, __LINE__);
        for (std::size_t j = 1; j < second.size(); ++j) {
            if (second[j] != 0) {
                pass.boundary = std::min(pass.boundary, second[j]);
                break;
            }
        }
    }
    const std::uint32_t street7 = New32(123);
    if (!preEncoded) {
        pass.k = (street7 >> 6) & 7;
        pass.n = (street7 >> 9) & 0x1F;
        Check(reference || (pass.k >= 1 && pass.k <= 4), __FILE__, __LINE__);
        // Moves the eight bits of k and n from bit 6 down to bit 3, where these sections keep
        // them: k 2 and n 4 are 0x880 in section 7 and 0x110 here.
        SetNew32(pass.flagsAt, New32(pass.flagsAt) | (((street7 >> 6) & 0xFF) << 3));
    }
    if ((street7 & 0x20) != 0) {
        SetNew32(pass.flagsAt, New32(pass.flagsAt) | 0x4);
    }
    if (preEncoded || reference) {
        return WriteStreetsPreEncoded(position, kind, *pass.kept, pass.boundary,
                                      static_cast<std::uint32_t>(pass.kept->size()), (street7 & 0x20) != 0, reference);
    }
    return std::nullopt;
}

// last_string and last_extra belong to the caller and carry over from street to street, so the
// kept streets must be read in order for the first-of-name mark to come out right.
StreetMember_t Trimmer_t::ReadStreetMember(const StreetPass_t& pass, std::uint32_t source, bool crossing,
                                           std::uint32_t& last_string, std::uint8_t& last_extra) {
    MDB_street_record_type record;
    if (ReadStreetStyleRecord(m_state, &record, source, pass.kind) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    StreetMember_t member;
    member.entry.map = NewMapNumber(record.map);
    // The kept list should hold streets of kept maps, so a map without a new number means the data
    // is inconsistent.
    if (member.entry.map == 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    std::uint32_t label = record.label & 0x3FFFFF;
    const std::uint8_t extra = (Old32(123) & 0x20) != 0 ? record.extra : 0;
    // The first record of a name (or of a place's run) is marked.
    if (record.string != last_string || extra != last_extra || crossing) {
        // Bit 23 lies above the 22 label bits and so can't disturb them.
        label |= 0x800000;
        last_string = record.string;
    }
    last_extra = extra;
    member.entry.extra = extra;
    for (int b = 0; b < 3; ++b) {
        member.entry.label[b] = static_cast<std::uint8_t>(label >> (8 * b));
    }
    int result = MDB_OK;
    member.names = FetchStreetNames(record, result);
    Check(member.names != nullptr, __FILE__, __LINE__);
    return member;
}

// Orders one group's streets by exact base name, gives each a name-part value and writes them. The
// group is a run of names that compare equal, which may still differ in their exact text.
std::uint32_t Trimmer_t::WriteStreetGroup(std::vector<StreetMember_t>& group, std::uint32_t position,
                                          const StreetPass_t& pass) {
    if (group.size() == 1) {
        // Alone in its group: the first of its name, both parts the first.
        group.front().entry.name_part = 1;
        return WriteStreetRecords({group.front().entry}, position, pass.k);
    }
    // Name-part values: the member's leading and trailing parts by their
    // places among the group's parts of its base name.
    std::map<std::string, std::set<std::string>> leading, trailing;
    std::vector<std::string> bases;
    for (const StreetMember_t& m : group) {
        leading[m.names->base].insert(m.names->leading);
        trailing[m.names->base].insert(m.names->trailing);
        bases.push_back(m.names->base);
    }
    // The group's members by base name in collation order.
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    // The plain sort before this puts equal names side by side for unique, and its order remains
    // wherever the collation sees no difference, so the result doesn't depend on the order of the
    // members.
    std::stable_sort(bases.begin(), bases.end(), [this](const std::string& a, const std::string& b) {
        return MDB_compare_text(&m_state.sort, a.c_str(), b.c_str(), kWholeText, 255) < 0;
    });
    const auto indexIn = [](const std::set<std::string>& set, const std::string& text) {
        return static_cast<std::uint32_t>(std::distance(set.begin(), set.find(text)));
    };
    for (StreetMember_t& m : group) {
        const std::uint32_t a = indexIn(leading[m.names->base], m.names->leading);
        const std::uint32_t b = indexIn(trailing[m.names->base], m.names->trailing);
        // With no bits for the leading part, an index other than 0 would run into the trailing
        // one.
        Check(pass.n != 0 || a == 0, __FILE__, __LINE__);
        // From the bottom: the first-of-name bit, n bits of leading index a, then the trailing
        // index b. With n 2, a 1 and b 2 this is ((2 << 2) | 1) << 1 = 18.
        m.entry.name_part = ((std::uint64_t(b) << pass.n | a) << 1) & 0xFFFFFFFF;
        m.key = static_cast<std::uint32_t>(std::find(bases.begin(), bases.end(), m.names->base) - bases.begin());
    }
    std::stable_sort(group.begin(), group.end(),
                     [](const StreetMember_t& x, const StreetMember_t& y) { return x.key < y.key; });
    // The first of each base name carries bit 0.
    std::vector<StreetEntry_t> entries;
    std::uint32_t remembered = ~0u;
    for (StreetMember_t& m : group) {
        if (m.key != remembered) {
            m.entry.name_part |= 1;
            remembered = m.key;
        }
        entries.push_back(m.entry);
    }
    return WriteStreetRecords(entries, position, pass.k);
}

// Walks the kept streets once, gathering a name group until the base name changes or a place
// begins, then writes it whole. On the way it builds the list of four-byte prefixes, and the
// number of them per place in m_temp.b. The round past the last street flushes the last group.
std::uint32_t Trimmer_t::WriteStreetGroups(StreetPass_t& pass, std::uint32_t position) {
    const std::vector<std::uint32_t>& kept = *pass.kept;
    static const std::vector<std::uint32_t> kNone;
    const std::vector<std::uint32_t>& starts = pass.starts != nullptr ? *pass.starts : kNone;
    const std::uint32_t count = static_cast<std::uint32_t>(kept.size());
    const bool prefixes = pass.kind != 5 && !m_wideSort && !m_secondVersion;
    std::vector<StreetMember_t> group;
    Section17Group_t prefixGroup;
    std::uint32_t segmentCount = 0;
    std::uint32_t lastString = MDB_NO_STRING;
    std::uint8_t lastExtra = 0;
    std::string previousBase;
    std::uint32_t written = 0;
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        StreetMember_t member;
        const bool crossing = i < kept.size() && kept[i] >= pass.boundary;
        if (i < kept.size()) {
            member = ReadStreetMember(pass, kept[i], crossing, lastString, lastExtra);
            const StreetNames_t& names = *member.names;
            if (prefixes && crossing) {
                // Closes the count of the place just left; if the very first street is already
                // past the boundary, that count is 0.
                m_temp.b->push_back(segmentCount);
                segmentCount = 0;
            }
            // A prefix entry where the first four bytes of the base name
            // change (and at every place's first street).
            if (prefixes && (i == 0 || crossing ||
                             MDB_compare_text(&m_state.sort, names.base.c_str(),
                                              reinterpret_cast<const char*>(prefixGroup.entries.back().prefix.data()),
                                              4, 0) != 0)) {
                Section17Entry_t entry;
                // Shorter names are padded with zeros and longer ones get no terminator, so
                // entries must be compared over four bytes, as above.
                std::strncpy(reinterpret_cast<char*>(entry.prefix.data()), names.base.c_str(), 4);
                entry.value = static_cast<std::uint32_t>(i + 1);
                prefixGroup.entries.push_back(entry);
                ++segmentCount;
            }
        }
        if (crossing) {
            // A jump can pass several places at once, those without kept streets; zero entries are
            // passed too, so boundary lands on the next start still ahead.
            while (pass.segment < starts.size() && kept[i] >= starts[pass.segment]) {
                ++pass.segment;
            }
            pass.boundary = pass.segment < starts.size() ? starts[pass.segment] : StreetPass_t::kNoBoundary;
        }
        // A name group ends where the base name changes, and at a place's
        // first street.
        if (i == kept.size() || crossing ||
            MDB_compare_text(&m_state.sort, member.names->base.c_str(), previousBase.c_str(), kWholeText, 0) != 0) {
            if (!group.empty()) {
                written += WriteStreetGroup(group, position + written, pass);
                group.clear();
            }
        }
        if (i < kept.size()) {
            previousBase = member.names->base;
            group.push_back(std::move(member));
            if (i % 2 == 1) {
                pass.progress += pass.k + 5;
                ReportProgressIfChanged(pass.progress);
            }
        }
    }
    if (!prefixGroup.entries.empty()) {
        AddStreetPrefixGroup(std::move(prefixGroup), pass, count, segmentCount);
    }
    return written;
}

// Files the finished prefix list with section 17 and pushes the count of the last place, which no
// crossing closed. The section's flags then get the group's number, read from m_section17.size()
// after the add, so the first group is 1.
void Trimmer_t::AddStreetPrefixGroup(Section17Group_t group, const StreetPass_t& pass, std::uint32_t count,
                                     std::uint32_t last_segment_count) {
    group.flags = MakeGroupFlags(count, 4, 4);
    group.second = 0;
    group.kind = 255;
    AddSection17Group(std::move(group));
    Check(pass.kind != 5, __FILE__, __LINE__);
    m_temp.b->push_back(last_segment_count);
    const unsigned shift = pass.kind == 2 ? 2 : pass.kind == 6 ? 13 : 18;
    SetNew32(pass.flagsAt, New32(pass.flagsAt) | (static_cast<std::uint32_t>(m_section17.size()) << shift));
}

// Writes streets whose name-part values exist in the source, so nothing is measured: number and
// small_value are repacked, and the marks for the first of a group are set anew. With reference
// set, each record is a pointer into section 7 and the full record is written in its place.
std::uint32_t Trimmer_t::WriteStreetsPreEncoded(std::uint32_t position, std::uint8_t kind,
                                                 const std::vector<std::uint32_t>& kept, std::uint32_t first_boundary,
                                                 std::uint32_t count, bool extra, bool reference) {
    if (!m_temp.b) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_temp.b->clear();
    const std::uint32_t flagsAt = kind == 2 ? 123 : kind == 5 ? 296 : kind == 6 ? 310 : 324;
    std::uint32_t f = 0, n = 0;
    if (reference) {
        f = (Old32(123) >> 6) & 7;
        n = (Old32(123) >> 9) & 0x1F;
        // PrepareSection7Streets returns before setting the record size in this case, so it is
        // worked out here: 3 label bytes, the map number, f and perhaps the extra byte. Map width
        // 2, f 1 and the extra byte give 7.
        if (m_secondVersion) {
            if (kind != 6 && kind != 7) {
                throw Exception_t(__FILE__, __LINE__);
            }
            const std::uint32_t size = ((Old32(123) & 0x20) != 0 ? 1 : 0) + m_newMapWidth + f + 3;
            SetNew16(121, size);
            SetNew16(flagsAt - 2, size);
        } else {
            if (kind != 5 && kind != 6 && kind != 7) {
                throw Exception_t(__FILE__, __LINE__);
            }
            SetNew16(flagsAt - 2, New16(121));
        }
        if (f == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
    } else if (kind == 2) {
        f = (Old32(123) >> 6) & 7;
        n = (Old32(123) >> 9) & 0x1F;
    } else if (kind == 5 || kind == 6 || kind == 7) {
        // The same two fields that start at bit 6 in section 7 start at bit 3 in the place
        // sections.
        f = (Old32(flagsAt) >> 3) & 7;
        n = (Old32(flagsAt) >> 6) & 0x1F;
    } else {
        throw Exception_t(__FILE__, __LINE__);
    }
    // The value is written in f bytes: wider ones are damage.
    if (count > 0 && f > 4) {
        throw Exception_t(__FILE__, __LINE__);
    }
    constexpr std::uint32_t kNoBoundary = ~0u;
    static const std::vector<std::uint32_t> kNone;
    std::uint32_t boundary = first_boundary;
    std::size_t segment = 0;
    if (kind != 2 && !m_temp.f) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::vector<std::uint32_t>& starts = kind != 2 ? *m_temp.f : kNone;
    const std::vector<std::uint32_t>& seconds = kind == 7 && m_temp.g ? *m_temp.g : kNone;
    if (starts.size() >= 2 && boundary != kNoBoundary) {
        // Finds the place the caller's boundary belongs to by its value, so that later crossings
        // go on from the right segment; not finding it means the lists and the boundary disagree.
        while (segment < starts.size() && starts[segment] != boundary &&
               !(segment < seconds.size() && seconds[segment] == boundary)) {
            ++segment;
        }
        Check(segment < starts.size(), __FILE__, __LINE__);
    }
    const bool prefixes = (kind == 2 || kind == 6 || kind == 7) && !m_wideSort && !m_secondVersion;
    Section17Group_t prefixGroup;
    std::uint32_t segmentCount = 0;
    std::uint32_t lastString = MDB_NO_STRING;
    std::uint8_t lastExtra = 0;
    std::string previousBase;
    std::vector<StreetEntry_t> pending;
    std::uint32_t written = 0;
    std::uint32_t progress = position;
    // One round more than there are streets, so the last group is written by the same code as the
    // others.
    for (std::size_t i = 0; i <= count && i <= kept.size(); ++i) {
        const bool last = i == count || i == kept.size();
        const std::uint32_t r = last ? 0 : kept[i];
        const bool crossing = !last && r >= boundary;
        StreetEntry_t entry;
        std::string base;
        MDB_street_record_type record;
        if (!last) {
            if (ReadStreetStyleRecord(m_state, &record, r, kind) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            // The section 7 record overwrites the reference, so the map, label and name-part
            // values below are those of the street it points to.
            if (reference && MDB_mdr7_read_record(&m_state, &record, record.referenced) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            entry.map = NewMapNumber(record.map);
            if (entry.map == 0) {
                throw Exception_t(__FILE__, __LINE__);
            }
            std::uint32_t label = record.label & 0x3FFFFF;
            const std::uint8_t extraByte = extra ? record.extra : 0;
            if (record.string != lastString || extraByte != lastExtra || crossing) {
                label |= 0x800000;
                lastString = record.string;
            }
            lastExtra = extraByte;
            entry.extra = extraByte;
            for (int b = 0; b < 3; ++b) entry.label[b] = static_cast<std::uint8_t>(label >> (8 * b));
            char buffer[kWholeText + 1] = {};
            Check(MDB_mdr_get_item_name(&m_state, &record, MDB_ITEM_STREET_PART, buffer, kWholeText, kBaseName) ==
                      MDB_OK,
                  __FILE__, __LINE__);
            buffer[kWholeText] = 0;
            base = buffer;
            if (prefixes && crossing) {
                m_temp.b->push_back(segmentCount);
                segmentCount = 0;
            }
            if (prefixes && (i == 0 || crossing ||
                             MDB_compare_text(&m_state.sort, base.c_str(),
                                              reinterpret_cast<const char*>(prefixGroup.entries.back().prefix.data()),
                                              4, 0) != 0)) {
                Section17Entry_t prefix;
                std::strncpy(reinterpret_cast<char*>(prefix.prefix.data()), base.c_str(), 4);
                prefix.value = static_cast<std::uint32_t>(i + 1);
                prefixGroup.entries.push_back(prefix);
                ++segmentCount;
            }
        }
        bool ends = last || crossing ||
                    MDB_compare_text(&m_state.sort, base.c_str(), previousBase.c_str(), kWholeText, 255) != 0;
        if (crossing) {
            // r may have passed several starts; the first one ahead sets the new boundary, and the
            // second list can bring it forward.
            std::size_t next = segment + 1;
            while (next < starts.size() && r >= starts[next]) ++next;
            boundary = next < starts.size() ? starts[next] : kNoBoundary;
            for (std::size_t j = segment + 1; j < seconds.size(); ++j) {
                if (seconds[j] != 0) {
                    boundary = std::min(boundary, seconds[j]);
                    break;
                }
            }
            segment = next;
            ends = true;
        }
        if (ends && !pending.empty()) {
            written += WriteStreetRecords(pending, position + written, f);
            pending.clear();
        }
        if (!last) {
            const bool first = pending.empty();
            if (first) entry.label[2] |= 0x80;
            Check(n != 0 || record.small_value == 0, __FILE__, __LINE__);
            // The layout WriteStreetGroup uses: with n 2, number 2, small_value 1 and first in its
            // group, 16 | 2 | 1 = 19.
            entry.name_part = static_cast<std::uint32_t>((std::uint64_t(record.number) << (n + 1)) |
                                                         (std::uint64_t(record.small_value) << 1) | (first ? 1 : 0));
            pending.push_back(entry);
            previousBase = base;
            progress += f + 5;
            ReportProgressIfChanged(progress);
        }
    }
    if (!prefixGroup.entries.empty()) {
        prefixGroup.flags = MakeGroupFlags(count, 4, 4);
        prefixGroup.second = 0;
        prefixGroup.kind = 255;
        AddSection17Group(std::move(prefixGroup));
        m_temp.b->push_back(segmentCount);
        Check(kind == 2 || kind == 6 || kind == 7, __FILE__, __LINE__);
        const unsigned shift = kind == 2 ? 2 : kind == 6 ? 13 : 18;
        SetNew32(flagsAt, New32(flagsAt) | (static_cast<std::uint32_t>(m_section17.size()) << shift));
    }
    return written;
}

// Thins the index out for the kept streets: an entry survives when enough kept streets lie between
// it and the last one written. Depends on the list in m_temp.a from the section 7 pass. Returns
// the bytes written, 0 if no entry after the first survives.
std::uint32_t Trimmer_t::WriteStreetPrefixIndex(std::uint32_t position) {
    const std::uint32_t size = Old32(131);
    if (size == 0) {
        return 0;
    }
    const std::uint32_t recordSize = Old16(135);
    const std::uint32_t flags = Old32(137);
    const std::uint32_t interval = (flags & 0xFF) * 1024;
    const std::uint32_t prefixLength = (flags >> 8) & 0xFFFF;
    // Prefixes and numbers beyond what a record can hold are damage.
    if (prefixLength > 252 || recordSize <= prefixLength || recordSize - prefixLength > 4) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::uint32_t w = recordSize - prefixLength;
    static const std::vector<std::uint32_t> kNone;
    const std::vector<std::uint32_t>& kept = m_temp.a ? *m_temp.a : kNone;
    const std::uint32_t n = static_cast<std::uint32_t>(kept.size());
    // Bytes needed for the largest street number, n: 255 streets take 1, 256 take 2.
    const std::uint32_t width = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
    SetNew16(135, width + prefixLength);
    const std::uint32_t count = size / recordSize;
    if (n == 0 || count == 0) {
        return 0;
    }
    // Nine tenths of the interval, rounded down: 1024 gives 921.
    const std::uint64_t limit = static_cast<std::uint64_t>(interval * 0.9);
    const std::uint32_t offset = Old32(127);
    std::vector<std::uint8_t> first(recordSize), record(recordSize);
    // The first prefix is saved here, but written just before a second entry is; until then the
    // section stays empty.
    ReadSource(offset, first.data(), recordSize);
    std::size_t j = 0;
    std::uint64_t gap = 0;
    std::uint32_t written = 0;
    const auto emit = [&](const std::uint8_t* prefix, std::uint32_t number) {
        std::vector<std::uint8_t> out(prefix, prefix + prefixLength);
        for (std::uint32_t b = 0; b < width; ++b) out.push_back(static_cast<std::uint8_t>(number >> (8 * b)));
        WriteOutput(position + written, out.data(), static_cast<std::uint32_t>(out.size()));
        written += static_cast<std::uint32_t>(out.size());
    };
    for (std::uint32_t r = 2; r <= count; ++r) {
        ReadSource(std::int64_t(offset) + std::int64_t(r - 1) * recordSize, record.data(), recordSize);
        const std::uint32_t x = MDB_get_le(record.data() + prefixLength, w);
        std::uint64_t stepped = 0;
        // Moves j to the first kept street at or after x. j keeps its place between records, so
        // both lists must ascend, and each kept street is stepped over at most once.
        while (j < n && kept[j] < x) {
            ++j;
            ++stepped;
        }
        if (j == n) {
            break;
        }
        // Too close to the last entry written, so this prefix is left out and its streets add to
        // gap: with a limit of 921, steps of 600 and then 300 are skipped, and 30 more make 930
        // and an entry.
        if (gap + stepped <= limit) {
            gap += stepped;
            continue;
        }
        if (written == 0) {
            emit(first.data(), 1);
        }
        emit(record.data(), static_cast<std::uint32_t>(j + 1));
        gap = 0;
    }
    return written;
}

}  // namespace mdr
