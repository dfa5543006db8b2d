// The traffic trimmer's reading of a damaged source: the header copy, the
// map ids and the countries; then, for the first locations of each table,
// the info record with its sized references, label lists and map info
// block; then the labels gathered copied into a new file and every list
// whose labels were copied written back and read again.
// Input: the read window size (FUZZ_MdbWindows.h), then the subfile.
//
// trf::Assert_t is the trimmer's answer to damage and ends one step. Any
// other exception, a map table copy left in use, a block without records, a
// map index the lookup could not have found, a list that does not read back
// as it was written, or a file left referenced is a finding.
#include "FUZZ_Support.h"
#include "FUZZ_TrfFile.h"

#include "TRF_Assert.h"
#include "TRF_Reader.h"
#include "TRF_Writer.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Locations of each table and countries read: enough for every path, few
// enough for quick runs.
constexpr std::uint32_t kLocations = 24;
constexpr std::uint32_t kCountries = 8;
constexpr std::size_t kCopies = 256;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Runs one step; the trimmer's error ends it.
template <typename F>
void Step(F&& step) {
    try {
        step();
    } catch (const trf::Assert_t&) {
    }
}

struct List_t {
    std::uint8_t width = 0;
    bool pad = true;
    trf::InfoRecordBase_t::LabelList_t labels;
};

class Walk_t {
public:
    explicit Walk_t(MDB_trf_type& trf) : m_trf(trf) {}

    void Country(const MDB_trf_country_type& country) {
        const struct {
            std::uint32_t table, count, base, widthShift;
            std::uint16_t size;
            void (Walk_t::*read)(const MDB_trf_country_type&, MDB_bit_buffer_type&);
        } kinds[] = {
            {country.point_table_offset, country.point_count, country.point_info_base, 0, country.point_record_size,
             &Walk_t::Point},
            {country.road_table_offset, country.road_count, country.road_info_base, 2, country.road_record_size,
             &Walk_t::Road},
            {country.area_table_offset, country.area_count, country.area_info_base, 4, country.area_record_size,
             &Walk_t::Area},
        };
        for (const auto& kind : kinds) {
            const std::uint32_t width = ((country.info_offset_widths >> kind.widthShift) & 3u) + 1;
            for (std::uint32_t i = 0; i < std::min(kind.count, kLocations); ++i) {
                // The location record's info offset, after its id.
                const std::uint64_t at =
                    std::uint64_t(m_trf.location_offset) + kind.table + std::uint64_t(i) * kind.size + 2;
                std::uint8_t bytes[4] = {};
                if (at > 0x7FFFFFFF || MDB_read_at(m_trf.file, std::uint32_t(at), bytes, width) != MDB_OK) {
                    continue;
                }
                const std::uint64_t info = std::uint64_t(m_trf.info_offset) + kind.base + MDB_read_le(bytes, width);
                MDB_bit_buffer_type bits;
                if (info > 0xFFFFFFFF || MDB_bitbuf_open(m_trf.file, std::uint32_t(info), 0, &bits) != MDB_OK) {
                    continue;
                }
                Step([&] { (this->*kind.read)(country, bits); });
            }
        }
    }

    // Copies what was gathered and writes back every list whose labels
    // all have their new offsets.
    void CopyAndWriteBack(trf::TRF_Writer_t& writer) {
        trf::Header_t header = {};
        trf::SetHeaderU32(header, trf::HeaderLabelOffset, trf::HeaderSize);
        // Each input writes from the start again.
        writer.WriteHeader(header);
        std::size_t copies = 0;
        set.ForEach([&](trf::InfoRecordBase_t::LabelLang_t& label) {
            if (copies++ < kCopies) {
                Step([&] { label.Copy(m_trf, header, writer); });
            }
        });
        Require(writer.GetPosition() >= std::int64_t(trf::HeaderSize));
        trf::SetHeaderU32(header, trf::HeaderLabelSize,
                          static_cast<std::uint32_t>(writer.GetPosition() - std::int64_t(trf::HeaderSize)));
        for (const List_t& list : m_lists) {
            const bool copied = std::all_of(list.labels.begin(), list.labels.end(),
                                            [](const auto* label) { return label->GetNewOffset() >= 0; });
            if (copied) {
                WriteBack(list, header);
            }
        }
    }

    trf::LabelSet_t set;

private:
    void Labels(MDB_bit_buffer_type& bits, bool pad, trf::LabelKind_t kind, trf::InfoRecordBase_t::LabelList_t* out = nullptr) {
        List_t list;
        list.pad = pad;
        trf::ReadLabelList(m_trf, bits, list.width, list.labels, set, pad, kind);
        Require(!list.labels.empty() && list.width <= 3);
        if (out != nullptr) {
            *out = list.labels;
        }
        m_lists.push_back(std::move(list));
    }

    void Reference(MDB_bit_buffer_type& bits, std::uint32_t count) {
        std::uint32_t value = 0;
        trf::ReadSizedReference(bits, count, value);
    }

    std::uint32_t Field(MDB_bit_buffer_type& bits, std::uint32_t n) {
        std::uint32_t value = 0;
        if (n != 0 && MDB_bitbuf_read_bits(&bits, &value, n) != MDB_OK) {
            throw trf::Assert_t("the data ended", __FILE__, __LINE__);
        }
        return value;
    }

    std::uint8_t Flags(MDB_bit_buffer_type& bits) {
        std::uint8_t flags = 0;
        if (MDB_bitbuf_read_bytes(&bits, &flags, 1) != MDB_OK) {
            throw trf::Assert_t("the data ended", __FILE__, __LINE__);
        }
        return flags;
    }

    void Point(const MDB_trf_country_type& country, MDB_bit_buffer_type& bits) {
        const std::uint8_t flags = Flags(bits);
        const std::uint32_t counts[] = {country.area_count, country.road_count, country.point_count,
                                        country.point_count};
        for (int k = 0; k < 4; ++k) {
            if (flags & (4 << k)) {
                Reference(bits, counts[k]);
            }
        }
        if (flags & 1) {
            Labels(bits, true, trf::LabelKind_t::Plain);
        }
        if (flags & 2) {
            std::uint16_t mapFlags = 0;
            std::uint8_t extra = 0;
            std::uint32_t size = 0;
            std::vector<trf::InfoRecordBase_t::MapInfo_t> records;
            try {
                trf::ReadMapInfoBlock(m_trf, bits, mapFlags, extra, size, records);
            } catch (const trf::Assert_t&) {
                Require(m_trf.map_table_in_use == nullptr);
                throw;
            }
            Require(m_trf.map_table_in_use == nullptr && !records.empty() && size >= 1);
            for (const auto& record : records) {
                Require((mapFlags & 1) != 0 ? record.map_index < (std::uint64_t(1) << trf::Bits(m_trf.map_count))
                                            : record.map_index < m_trf.map_count);
            }
        }
    }

    void Road(const MDB_trf_country_type& country, MDB_bit_buffer_type& bits) {
        const std::uint8_t flags = Flags(bits);
        const std::uint32_t counts[] = {country.road_count, country.road_count, country.point_count};
        for (int k = 0; k < 3; ++k) {
            if (flags & (8 << k)) {
                Reference(bits, counts[k]);
            }
        }
        trf::InfoRecordBase_t::LabelList_t main;
        for (int k = 0; k < 3; ++k) {
            if (flags & (1 << k)) {
                Labels(bits, true, k == 0 ? trf::LabelKind_t::RoadMain : trf::LabelKind_t::Plain, k == 0 ? &main : nullptr);
            }
        }
        if ((flags & 0x40) == 0) {
            return;
        }
        const std::uint32_t extended = Field(bits, 3);
        if (extended & 1) {
            Field(bits, trf::Bits(country.road_count - 1));
        }
        if (extended & 2) {
            Labels(bits, false, trf::LabelKind_t::Plain);
        }
        if (extended & 4) {
            Labels(bits, false, trf::LabelKind_t::Plain);
        }
        if ((flags & 0x80) && (Field(bits, (m_trf.header_flags >> 2) & 0x1F) & 1)) {
            trf::MarkRoadMainLabels(main);
        }
    }

    void Area(const MDB_trf_country_type& country, MDB_bit_buffer_type& bits) {
        const std::uint8_t flags = Flags(bits);
        for (int k = 0; k < 4; ++k) {
            Field(bits, country.coordinate_width);
        }
        bits.bit_count &= ~7u;
        if (flags & 1) {
            Labels(bits, true, trf::LabelKind_t::Plain);
        }
        if (flags & 2) {
            Field(bits, trf::Bits(country.area_count - 1));
        }
    }

    // The list as written reads back with the new offsets.
    void WriteBack(const List_t& list, const trf::Header_t& header) {
        std::vector<std::uint8_t> bytes;
        UTL::bit_buffer<std::vector<std::uint8_t>> out(bytes);
        trf::WriteLabelList(out, list.width, list.labels, header, list.pad);
        MDB_trf_type written;
        written.label_size = trf::HeaderU32(header, trf::HeaderLabelSize);
        written.file = fil::FilePtr_t(new mpl::test::MemoryFile_t(
            std::make_shared<const mpl::test::Bytes_t>(bytes), 4096, L"written list"));
        MDB_bit_buffer_type bits;
        Require(MDB_bitbuf_open(written.file, 0, 0, &bits) == MDB_OK);
        trf::LabelSet_t again;
        std::uint8_t width = 0xFF;
        trf::InfoRecordBase_t::LabelList_t labels;
        trf::ReadLabelList(written, bits, width, labels, again, list.pad, trf::LabelKind_t::Plain);
        Require(width == list.width && labels.size() == list.labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            Require(std::int64_t(labels[i]->GetSourceOffset()) == list.labels[i]->GetNewOffset());
            Require(labels[i]->GetLanguage() == list.labels[i]->GetLanguage());
        }
    }

    MDB_trf_type& m_trf;
    std::vector<List_t> m_lists;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        fuzz::TrfFile_t file(data, size);
        MDB_trf_type& trf = file.trf;
        if (file.rc == MDB_OK) {
            trf::Header_t header;
            Step([&] { trf::ReadHeader(trf, header); });
            std::vector<std::uint32_t> ids;
            Step([&] { trf::ReadMapIds(trf, ids); });
            Walk_t walk(trf);
            for (std::uint16_t i = 0; i < std::min<std::uint32_t>(trf.country_count, kCountries); ++i) {
                Step([&] {
                    MDB_trf_country_type country;
                    trf::GetCountry(trf, i, country);
                    walk.Country(country);
                });
            }
            // One output file for the process: opening one per input would
            // take most of the run's time.
            static trf::TRF_Writer_t writer(
                ::open(fuzz::ScratchFile(data, 0, ".trf-out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            walk.CopyAndWriteBack(writer);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
