#pragma once
// The labels that kept traffic records refer to: gathered once per
// (source offset, language) in one set, marked where a road's main labels
// are two strings, and written back in label lists with their new offsets.

#include "TRF_InfoRecordBase.h"

#include "UTL_bit_buffer.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trf {

// What a label list holds: plain labels, or the main labels of a road.
enum class LabelKind_t : int { Plain = 0, RoadMain = 1 };

// The labels ordered by source offset and then language, each pair once.
// The set owns them; lists hold pointers to them for the set's life.
class LabelSet_t {
public:
    using LabelLang_t = InfoRecordBase_t::LabelLang_t;

    LabelSet_t() = default;
    virtual ~LabelSet_t() = default;

    LabelSet_t(const LabelSet_t&) = delete;
    LabelSet_t& operator=(const LabelSet_t&) = delete;

    // The set's label of the pair, made when there is none yet. A road main
    // use turns a plain label into a road main one.
    LabelLang_t* Insert(std::uint32_t source_offset, std::uint8_t language, LabelKind_t kind);

    std::size_t Size() const { return m_labels.size(); }
    // Every label gone, and the table with them.
    void Clear() { decltype(m_labels)().swap(m_labels); }

    // Calls f(LabelLang_t&) for every label in set order.
    template <typename F>
    void ForEach(F&& f) const {
        std::vector<std::pair<std::uint64_t, LabelLang_t*>> ordered;
        ordered.reserve(m_labels.size());
        for (auto& entry : m_labels) {
            ordered.emplace_back(entry.first, &entry.second);
        }
        std::sort(ordered.begin(), ordered.end());
        for (const auto& entry : ordered) {
            f(*entry.second);
        }
    }

private:
    // By source offset and language in one key: a run meets labels far more
    // often than it walks them in order. The labels stay where they are as
    // others join, so lists may point at them.
    mutable std::unordered_map<std::uint64_t, LabelLang_t> m_labels;
};

// Marks the main labels of a road whose ex2 flags have bit 0 as two-string
// labels; each must be a road main label.
void MarkRoadMainLabels(const InfoRecordBase_t::LabelList_t& labels);

// Writes a list: the width code, then per label its language (2 x width
// code bits), its new offset (as wide as the new label section size of the
// new header needs) and the last flag; padded when asked.
void WriteLabelList(UTL::bit_buffer<std::vector<std::uint8_t>>& out, std::uint8_t width_code,
                    const InfoRecordBase_t::LabelList_t& labels, const Header_t& new_header, bool pad);

}  // namespace trf
