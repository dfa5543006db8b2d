/*
 * Holds a unit's protocol list, answers questions about it, and fills it in from built-in tables.
 * BuildProtocolTable parses text rows through ReadProtocolEntries and files them by product and
 * version. LookUpProtocolTable picks the row for a unit, and either CompleteProtocols appends what
 * a received list lacks or LookUpProtocols replaces the whole list. The order of entries matters
 * throughout, because Supports reads data types by their position after a protocol.
 */
#include "IOA_Protocols.h"

#include "IOA_Exception.h"
#include "IOA_ProductData.h"
#include "impl/IOA_Read.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

namespace ioa {

Protocols_t::Protocols_t() : iol::Packet_t(PacketId) {}

Protocols_t::Protocols_t(std::vector<ProtocolEntry_t> entries)
    : iol::Packet_t(PacketId), m_entries(std::move(entries)) {}

void Protocols_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::vector<ProtocolEntry_t> entries;
    for (;;) {
        std::uint8_t tag = 0;
        std::uint16_t number = 0;
        in >> tag >> number;
        if (!in) {
            break;
        }
        entries.push_back({static_cast<char>(tag), number});
    }
    m_entries = std::move(entries);
}

iol::Frame_t Protocols_t::ToFrame() const {
    impl::Writer_t out;
    for (const ProtocolEntry_t& entry : m_entries) {
        out << static_cast<std::uint8_t>(entry.tag) << entry.number;
    }
    return out.Finish(GetPacketId());
}

bool Protocols_t::Contains(const ProtocolEntry_t& entry) const {
    return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
}

std::string Protocols_t::ToText() const {
    std::string text;
    for (const ProtocolEntry_t& entry : m_entries) {
        char item[16];
        // The longest item is a space, the tag, five digits and the zero byte, 8 of the 16 bytes.
        // Number 1 with tag A gives "A001".
        std::snprintf(item, sizeof item, "%s%c%03u", text.empty() ? "" : " ", entry.tag, unsigned{entry.number});
        text += item;
    }
    return text;
}

bool Protocols_t::Supports(const ProtocolEntry_t& entry, const DataTypeSets_t& dataTypes) const {
    // Only the first match is examined; a later duplicate with other data types is not tried.
    const auto found = std::find(m_entries.begin(), m_entries.end(), entry);
    if (found == m_entries.end()) {
        return false;
    }
    auto next = found + 1;
    // Places are checked one at a time, so a number outside its set returns false before a missing
    // later entry could throw.
    for (const auto& accepted : dataTypes) {
        if (next == m_entries.end() || next->tag != 'D') {
            throw Exception_t(__FILE__, __LINE__);
        }
        if (accepted.count(next->number) == 0) {
            return false;
        }
        ++next;
    }
    return true;
}

// The pointer refers into the table and is valid only as long as that row exists.
const Protocols_t* LookUpProtocolTable(const ProtocolTable_t& table, const ProductData_t& product) {
    const auto versions = table.find(product.productId);
    if (versions == table.end()) {
        return nullptr;
    }
    // Versions run from the greatest down: the first not above the unit's.
    const auto row = versions->second.lower_bound(product.softwareVersion);
    // With rows for versions 300 and 200, a unit at 250 gets the row of 200; one at 199 reaches
    // the end and gets null.
    return row == versions->second.end() ? nullptr : &row->second;
}

void CompleteProtocols(const ProductData_t& product, Protocols_t& protocols) {
    if (const Protocols_t* additions = LookUpProtocolTable(GetProtocolAdditionsTable(), product)) {
        for (const ProtocolEntry_t& entry : additions->GetEntries()) {
            // New entries go to the end, so the protocols the unit sent keep their data types
            // right behind them, as Supports needs.
            if (!protocols.Contains(entry)) {
                protocols.Append(entry);
            }
        }
    }
    constexpr ProtocolEntry_t A001{'A', 1};
    if (!protocols.Contains(A001)) {
        protocols.Append(A001);
    }
}

void LookUpProtocols(const ProductData_t& product, Protocols_t& protocols) {
    if (const Protocols_t* row = LookUpProtocolTable(GetProductProtocolTable(), product)) {
        // A copy, so later appends to the unit's list do not change the table.
        protocols = *row;
    }
}

void ReadProtocolEntries(std::istream& in, Protocols_t& protocols) {
    for (;;) {
        char tag = 0;
        std::uint16_t number = 0;
        // Extraction skips blanks and reads decimal by default, so "A010" gives 10 and not octal
        // 8. A number above 65535 fails and ends the reading too.
        if (!(in >> tag >> number)) {
            return;
        }
        protocols.Append({tag, number});
    }
}

void InsertProtocolTableRow(ProtocolTable_t& table, std::int32_t productId, std::int32_t version,
                            const Protocols_t& protocols) {
    table[productId].emplace(version, protocols);  // the first row of a version stays
}

ProtocolTable_t BuildProtocolTable(const char* const* rows, std::size_t count, const char* suffix) {
    ProtocolTable_t table;
    for (std::size_t i = 0; i < count; ++i) {
        std::istringstream row(rows[i]);
        std::int32_t productId = 0;
        std::int32_t version = 0;
        row >> productId >> version;
        // A row with nothing after the version passes: reaching the end of the text is not a
        // failure, and the list then holds just the suffix entries.
        GLO_ASSERT(!row.fail());
        Protocols_t protocols;
        ReadProtocolEntries(row, protocols);
        // A new stream for each row, because reading the entries uses it up. The suffix must not
        // be null.
        std::istringstream common(suffix);
        ReadProtocolEntries(common, protocols);
        InsertProtocolTableRow(table, productId, version, protocols);
    }
    return table;
}

}  // namespace ioa
