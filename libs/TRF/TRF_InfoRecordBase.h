#pragma once
// What the info records of the traffic trimmer share: their new offset, the
// map info records a point lies on, and the labels their lists refer to.

#include "TRF_Header.h"

#include "MDB_pub_lib_eplt.h"

#include <array>
#include <cstdint>
#include <vector>

namespace trf {

class TRF_Writer_t;

class InfoRecordBase_t {
public:
    // One map info record of a point info record's block.
    class MapInfo_t {
    public:
        virtual ~MapInfo_t() = default;

        // The source's map table position: read from the record, or the
        // map whose run holds the block.
        std::uint32_t map_index = 0;
        std::uint8_t direction = 0;
        std::uint32_t link_id = 0;
        std::uint32_t start_aseg = 0;
        std::uint32_t end_aseg = 0;
        // The four box values in file order.
        std::array<std::uint32_t, 4> box = {};
        // The map's position among the chosen maps, set by the map filter.
        std::uint32_t new_map_index = 0;
    };

    // A label as (source offset, language): one string of the source's
    // label section, or two for the main label of a marked road in a file
    // with ex2 flags. One object per pair lives in the label set; every list
    // that names the pair points to it.
    class LabelLang_t {
    public:
        LabelLang_t(std::uint32_t source_offset, std::uint8_t language, bool road_main)
            : m_language(language), m_sourceOffset(source_offset), m_roadMain(road_main) {}
        virtual ~LabelLang_t() = default;

        LabelLang_t(const LabelLang_t&) = delete;
        LabelLang_t& operator=(const LabelLang_t&) = delete;

        // Writes the label's strings at the writer's position, which lies in
        // the new label section (its offset in the new header), and keeps
        // the new offset.
        virtual void Copy(const MDB_trf_type& trf, const Header_t& new_header, TRF_Writer_t& writer);

        std::uint8_t GetLanguage() const { return m_language; }
        std::uint32_t GetSourceOffset() const { return m_sourceOffset; }
        // -1 until copied.
        std::int32_t GetNewOffset() const { return m_newOffset; }

        // Named by a road's main label list. A pair that a plain list met
        // first becomes a road main label here; plain lists then refer to
        // its first string.
        bool IsRoadMain() const { return m_roadMain; }
        void MakeRoadMain() { m_roadMain = true; }
        // A road main label of a road whose ex2 flags have bit 0: two
        // strings in a file with ex2 flags.
        bool IsMarked() const { return m_marked; }
        void Mark() { m_marked = true; }

    private:
        std::uint8_t m_language;
        std::uint32_t m_sourceOffset;
        std::int32_t m_newOffset = -1;
        bool m_roadMain;
        bool m_marked = false;
    };

    using LabelList_t = std::vector<LabelLang_t*>;

    InfoRecordBase_t() = default;
    virtual ~InfoRecordBase_t() = default;
    InfoRecordBase_t(const InfoRecordBase_t&) = default;
    InfoRecordBase_t& operator=(const InfoRecordBase_t&) = default;
    InfoRecordBase_t(InfoRecordBase_t&&) = default;
    InfoRecordBase_t& operator=(InfoRecordBase_t&&) = default;

    // The record's position in the new file; -1 until written.
    virtual std::int32_t GetNewOffset() const { return m_newOffset; }

protected:
    std::int32_t m_newOffset = -1;
};

}  // namespace trf
