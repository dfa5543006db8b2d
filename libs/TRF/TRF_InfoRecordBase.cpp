#include "TRF_InfoRecordBase.h"

#include "TRF_Assert.h"
#include "TRF_Reader.h"
#include "TRF_Writer.h"
#include "impl/TRF_Fields.h"

#include <string>

namespace trf {

namespace {

// A bit reader at the label's strings, or false when there is none.
bool OpenAtLabel(const MDB_trf_type& trf, std::uint32_t source_offset, MDB_bit_buffer_type& bits) {
    const std::uint64_t position = std::uint64_t(trf.label_offset) + source_offset;
    return position <= 0xFFFFFFFFull &&
           OpenBits(trf, static_cast<std::uint32_t>(position), bits) == MDB_OK;
}

}  // namespace

void InfoRecordBase_t::LabelLang_t::Copy(const MDB_trf_type& trf, const Header_t& new_header,
                                         TRF_Writer_t& writer) {
    m_newOffset = static_cast<std::int32_t>(writer.GetPosition() - HeaderU32(new_header, HeaderLabelOffset));
    // Only a file with ex2 flags gives a road's main label a second string:
    // the marked road's own, or an empty one.
    const bool twoStrings = m_roadMain && Ex2Width(trf) != 0;
    MDB_bit_buffer_type bits;
    if (!OpenAtLabel(trf, m_sourceOffset, bits)) {
        if (twoStrings) {
            TRF_RAISE("Failed to initialize bit buffer while copying road labels");
        }
        TRF_RAISE("Failed to initialize bit buffer while copying label");
    }
    std::string first;
    std::string second;
    ReadLabelString(bits, first);
    if (twoStrings && m_marked) {
        ReadLabelString(bits, second);
    }
    writer.WriteString(first);
    if (twoStrings) {
        writer.WriteString(second);
    }
}

}  // namespace trf
