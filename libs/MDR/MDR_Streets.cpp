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
#include <set>
#include <string>

namespace mdr {

namespace {

constexpr std::uint32_t kBaseName = 0x800006;
constexpr std::uint32_t kTrailingPart = 0x840004;
constexpr std::uint32_t kLeadingPart = 0x820004;
constexpr std::uint32_t kWholeText = 151;

std::uint32_t SignificantBits(std::uint64_t value) {
    std::uint32_t bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

}  // namespace

int Trimmer_t::FetchStreetNames(MDB_street_record_type& record, StreetNames_t& names) {
    char buffer[kWholeText + 1] = {};
    const std::pair<std::uint32_t, std::string*> parts[] = {
        {kBaseName, &names.base}, {kTrailingPart, &names.trailing}, {kLeadingPart, &names.leading}};
    for (const auto& [mode, text] : parts) {
        std::memset(buffer, 0, sizeof buffer);
        const int rc = MDB_mdr_get_item_name(&m_state, &record, MDB_ITEM_STREET_PART, buffer, kWholeText, mode);
        if (rc != MDB_OK) {
            return rc;
        }
        buffer[kWholeText] = 0;
        *text = buffer;
    }
    return MDB_OK;
}

int Trimmer_t::MeasureNameParts(std::uint32_t& k, std::uint32_t& n, std::uint32_t& position) {
    std::vector<std::uint32_t> list;
    CollectRecordList(list, 2, 0);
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
    for (std::size_t i = 0; i <= list.size(); ++i) {
        StreetNames_t names;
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
            result = FetchStreetNames(record, names);
            if (result != MDB_OK) {
                continue;
            }
        }
        if (i == list.size() ||
            MDB_compare_text(&m_state.sort, names.base.c_str(), previousBase.c_str(), kWholeText, 0) != 0) {
            closeGroup();
        }
        if (i < list.size()) {
            leading[names.base].insert(names.leading);
            trailing[names.base].insert(names.trailing);
            previousBase = names.base;
        }
    }
    if (result != MDB_OK) {
        return result;
    }
    n = SignificantBits(maxLeading);
    const std::uint32_t bits = n + SignificantBits(maxTrailing) + 1;
    if (bits > 32) {
        k = 0;
        n = 0;
        return 1;
    }
    k = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
    return MDB_OK;
}

std::uint32_t Trimmer_t::WriteStreets(std::uint32_t position, std::uint8_t kind) {
    if (kind != 2 && kind != 5 && kind != 6 && kind != 7) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (!m_temp.b) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_temp.b->clear();
    // Flags, record size, list total and kept-record list of the section.
    const std::uint32_t flagsAt = kind == 2 ? 123 : kind == 5 ? 296 : kind == 6 ? 310 : 324;
    const std::uint32_t sizeAt = flagsAt - 2;
    const std::size_t total = kind == 2 ? 2 : kind == 5 ? 4 : kind == 6 ? 5 : 6;
    const std::uint32_t sourceFlags = Old32(flagsAt);
    std::uint32_t k = 0, n = 0, progress = position;
    std::vector<std::uint32_t>* list = nullptr;
    // Source record numbers where the next place's streets begin.
    static const std::vector<std::uint32_t> kNone;
    const std::vector<std::uint32_t>& starts = kind != 2 && m_temp.f ? *m_temp.f : kNone;
    constexpr std::uint32_t kNoBoundary = ~0u;
    std::uint32_t boundary = kNoBoundary;
    std::size_t segment = 0;
    bool reference = false;
    if (kind == 2) {
        if (m_secondVersion) {
            return 0;
        }
        // Records that already carry their name-part values keep them.
        const bool preEncoded = (sourceFlags & 0x1C0) != 0;
        SetNew32(123, New32(123) | 0x2);
        if (!m_temp.a) {
            throw Exception_t(__FILE__, __LINE__);
        }
        list = m_temp.a.get();
        CollectRecordList(*list, 2, 0);
        if (!preEncoded) {
            MeasureNameParts(k, n, progress);
            Check(k >= 1 && k <= 4, __FILE__, __LINE__);
            SetNew32(123, (New32(123) & ~(0x7u << 6) & ~(0x1Fu << 9)) | (k << 6) | (n << 9));
        }
        const std::uint32_t s = m_state.sections[7].record_size;
        std::uint32_t recordSize = 0;
        if (s != 0) {
            Check(s + m_newMapWidth >= m_oldMapWidth, __FILE__, __LINE__);
            recordSize = s + m_newMapWidth - m_oldMapWidth + k;
            Check(recordSize >= m_stringWidth, __FILE__, __LINE__);
            recordSize -= m_stringWidth;
        }
        SetNew16(121, recordSize);
        if (preEncoded) {
            m_listTotals[total] = static_cast<std::uint32_t>(list->size());
            return WriteStreetsPreEncoded(position, kind, *list, kNoBoundary, static_cast<std::uint32_t>(list->size()),
                                          (Old32(123) & 0x20) != 0, false);
        }
    } else {
        if ((kind == 6 && m_noRegions) || (kind == 7 && m_noCountries)) {
            return 0;
        }
        // Records with their own name-part values keep them and their
        // flags; records that refer to section 7 become full records.
        const std::uint32_t referenceBit = kind == 5 ? 0x800 : 0x1000;
        const bool preEncoded = (sourceFlags & 0x38) != 0;
        reference = !preEncoded && (sourceFlags & referenceBit) != 0;
        if (!preEncoded) {
            SetNew32(flagsAt, kind == 5 ? 0 : sourceFlags & 0x800);
        }
        SetNew32(flagsAt, New32(flagsAt) | 0x2);
        SetNew16(sizeAt, New16(121));
        std::unique_ptr<std::vector<std::uint32_t>>& kept = kind == 5 ? m_temp.c : kind == 6 ? m_temp.h : m_temp.o;
        if (!kept) {
            throw Exception_t(__FILE__, __LINE__);
        }
        list = kept.get();
        if (list->empty()) {
            CollectRecordList(*list, kind, 0);
        }
        m_listTotals[total] = static_cast<std::uint32_t>(list->size());
        if (list->empty()) {
            return 0;
        }
        Check(kind != 5 || !starts.empty(), __FILE__, __LINE__);
        for (segment = 1; segment < starts.size() && starts[segment] == 0; ++segment) {
        }
        boundary = segment < starts.size() ? starts[segment] : kNoBoundary;
        if (kind == 7 && m_temp.g && !m_temp.g->empty()) {
            const std::vector<std::uint32_t>& second = *m_temp.g;
            Check(second.size() == starts.size(), __FILE__, __LINE__);
            for (std::size_t j = 1; j < second.size(); ++j) {
                if (second[j] != 0) {
                    boundary = std::min(boundary, second[j]);
                    break;
                }
            }
        }
        const std::uint32_t street7 = New32(123);
        if (!preEncoded) {
            k = (street7 >> 6) & 7;
            n = (street7 >> 9) & 0x1F;
            Check(reference || (k >= 1 && k <= 4), __FILE__, __LINE__);
            SetNew32(flagsAt, New32(flagsAt) | (((street7 >> 6) & 0xFF) << 3));
        }
        if ((street7 & 0x20) != 0) {
            SetNew32(flagsAt, New32(flagsAt) | 0x4);
        }
        if (preEncoded || reference) {
            return WriteStreetsPreEncoded(position, kind, *list, boundary, static_cast<std::uint32_t>(list->size()),
                                          (street7 & 0x20) != 0, reference);
        }
    }
    std::vector<std::uint32_t>& kept = *list;
    const std::uint32_t count = static_cast<std::uint32_t>(kept.size());
    m_listTotals[total] = count;
    const bool extraByte = (Old32(123) & 0x20) != 0;
    const bool prefixes = kind != 5 && !m_wideSort && !m_secondVersion;

    struct Member_t {
        StreetEntry_t entry;
        StreetNames_t names;
        std::uint32_t key = 0;
    };
    std::vector<Member_t> group;
    Section17Group_t prefixGroup;
    std::uint32_t segmentCount = 0;
    std::uint32_t lastString = MDB_NO_STRING;
    std::uint8_t lastExtra = 0;
    std::string previousBase;
    std::uint32_t written = 0;

    const auto writeGroup = [&] {
        if (group.empty()) {
            return;
        }
        std::map<std::string, std::set<std::string>> leading, trailing;
        std::vector<std::string> bases;
        for (const Member_t& m : group) {
            leading[m.names.base].insert(m.names.leading);
            trailing[m.names.base].insert(m.names.trailing);
            bases.push_back(m.names.base);
        }
        std::sort(bases.begin(), bases.end());
        bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
        std::stable_sort(bases.begin(), bases.end(), [this](const std::string& a, const std::string& b) {
            return MDB_compare_text(&m_state.sort, a.c_str(), b.c_str(), kWholeText, 255) < 0;
        });
        const auto indexIn = [](const std::set<std::string>& set, const std::string& text) {
            return static_cast<std::uint32_t>(std::distance(set.begin(), set.find(text)));
        };
        for (Member_t& m : group) {
            const std::uint32_t a = indexIn(leading[m.names.base], m.names.leading);
            const std::uint32_t b = indexIn(trailing[m.names.base], m.names.trailing);
            Check(n != 0 || a == 0, __FILE__, __LINE__);
            m.entry.name_part = ((std::uint64_t(b) << n | a) << 1) & 0xFFFFFFFF;
            m.key = static_cast<std::uint32_t>(std::find(bases.begin(), bases.end(), m.names.base) - bases.begin());
        }
        std::stable_sort(group.begin(), group.end(), [](const Member_t& x, const Member_t& y) { return x.key < y.key; });
        std::vector<StreetEntry_t> entries;
        std::uint32_t remembered = ~0u;
        for (Member_t& m : group) {
            if (m.key != remembered) {
                m.entry.name_part |= 1;
                remembered = m.key;
            }
            entries.push_back(m.entry);
        }
        written += WriteStreetRecords(entries, position + written, k);
        group.clear();
    };

    for (std::size_t i = 0; i <= kept.size(); ++i) {
        StreetNames_t names;
        Member_t member;
        const bool crossing = i < kept.size() && kept[i] >= boundary;
        if (i < kept.size()) {
            MDB_street_record_type record;
            if (ReadStreetStyleRecord(m_state, &record, kept[i], kind) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            member.entry.map = NewMapNumber(record.map);
            if (member.entry.map == 0) {
                throw Exception_t(__FILE__, __LINE__);
            }
            std::uint32_t label = record.label & 0x3FFFFF;
            const std::uint8_t extra = extraByte ? record.extra : 0;
            if (record.string != lastString || extra != lastExtra || crossing) {
                label |= 0x800000;
                lastString = record.string;
            }
            lastExtra = extra;
            member.entry.extra = extra;
            for (int b = 0; b < 3; ++b) {
                member.entry.label[b] = static_cast<std::uint8_t>(label >> (8 * b));
            }
            Check(FetchStreetNames(record, names) == MDB_OK, __FILE__, __LINE__);
            if (prefixes && crossing) {
                m_temp.b->push_back(segmentCount);
                segmentCount = 0;
            }
            if (prefixes && (i == 0 || crossing || MDB_compare_text(&m_state.sort, names.base.c_str(),
                                                        reinterpret_cast<const char*>(
                                                            prefixGroup.entries.back().prefix.data()),
                                                        4, 0) != 0)) {
                Section17Entry_t entry;
                std::strncpy(reinterpret_cast<char*>(entry.prefix.data()), names.base.c_str(), 4);
                entry.value = static_cast<std::uint32_t>(i + 1);
                prefixGroup.entries.push_back(entry);
                ++segmentCount;
            }
        }
        if (crossing) {
            while (segment < starts.size() && kept[i] >= starts[segment]) {
                ++segment;
            }
            boundary = segment < starts.size() ? starts[segment] : kNoBoundary;
        }
        if (i == kept.size() || crossing ||
            MDB_compare_text(&m_state.sort, names.base.c_str(), previousBase.c_str(), kWholeText, 0) != 0) {
            writeGroup();
        }
        if (i < kept.size()) {
            member.names = names;
            previousBase = names.base;
            group.push_back(std::move(member));
            if (i % 2 == 1) {
                progress += k + 5;
                ReportProgressIfChanged(progress);
            }
        }
    }
    if (!prefixGroup.entries.empty()) {
        prefixGroup.flags = MakeGroupFlags(count, 4, 4);
        prefixGroup.second = 0;
        prefixGroup.kind = 255;
        AddSection17Group(std::move(prefixGroup));
        Check(kind != 5, __FILE__, __LINE__);
        m_temp.b->push_back(segmentCount);
        const unsigned shift = kind == 2 ? 2 : kind == 6 ? 13 : 18;
        SetNew32(flagsAt, New32(flagsAt) | (static_cast<std::uint32_t>(m_section17.size()) << shift));
    }
    return written;
}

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
    const std::uint32_t width = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
    SetNew16(135, width + prefixLength);
    const std::uint32_t count = size / recordSize;
    if (n == 0 || count == 0) {
        return 0;
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(interval * 0.9);
    const std::uint32_t offset = Old32(127);
    std::vector<std::uint8_t> first(recordSize), record(recordSize);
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
        while (j < n && kept[j] < x) {
            ++j;
            ++stepped;
        }
        if (j == n) {
            break;
        }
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
