/*
 * Gathers labels while records are read and writes them back in lists. Insert gives every list
 * that names a pair the same object, so a mark or a new offset set on it is seen by all of them.
 * WriteLabelList needs each label's Copy to have run before it.
 */
#include "TRF_Labels.h"

#include "TRF_Assert.h"
#include "TRF_Reader.h"

namespace trf {

LabelSet_t::LabelLang_t* LabelSet_t::Insert(std::uint32_t source_offset, std::uint8_t language, LabelKind_t kind) {
    const bool roadMain = kind == LabelKind_t::RoadMain;
    // The language fills the low 8 bits, so sorting by key puts the offset first: offset 0x12 with
    // language 3 gives 0x1203.
    const auto [entry, made] =
        m_labels.try_emplace((std::uint64_t(source_offset) << 8) | language, source_offset, language, roadMain);
    if (!made && roadMain) {
        // Whether a plain list or a road's main list met the pair first must
        // not decide how it is copied: one object serves both.
        entry->second.MakeRoadMain();
    }
    return &entry->second;
}

void MarkRoadMainLabels(const InfoRecordBase_t::LabelList_t& labels) {
    for (InfoRecordBase_t::LabelLang_t* label : labels) {
        if (!label->IsRoadMain()) {
            TRF_RAISE("Unrecognized road label type");
        }
        label->Mark();
    }
}

void WriteLabelList(UTL::bit_buffer<std::vector<std::uint8_t>>& out, std::uint8_t width_code,
                    const InfoRecordBase_t::LabelList_t& labels, const Header_t& new_header, bool pad) {
    // The new header must hold its final label section size by now, since it sets the width of
    // every offset.
    const std::uint32_t offsetBits = Bits(HeaderU32(new_header, HeaderLabelSize));
    out.Write(width_code, 2);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const InfoRecordBase_t::LabelLang_t& label = *labels[i];
        if (label.GetNewOffset() < 0) {
            TRF_RAISE("Label list written before its labels were copied");
        }
        if (width_code != 0) {
            out.Write(label.GetLanguage(), 2u * width_code);
        }
        out.Write(static_cast<std::uint32_t>(label.GetNewOffset()), offsetBits);
        out.Write(i + 1 == labels.size() ? 1 : 0, 1);
    }
    if (pad) {
        out.Pad(1);
    }
}

}  // namespace trf
