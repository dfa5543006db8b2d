#pragma once
// The protocol capability list of a unit (packet 253): entries of a tag letter
// and a number, in the unit's order. The "D" entries that follow an "A" entry
// are the data types of that application protocol. On the wire each entry is
// the tag byte and the number (16 bits); a trailing fragment of fewer than
// three bytes is dropped without error.

#include "IOL_Packet.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ioa {

struct ProtocolEntry_t {
    char tag = 0;
    std::uint16_t number = 0;

    friend bool operator==(const ProtocolEntry_t&, const ProtocolEntry_t&) = default;
};

class Protocols_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 253;
    using DataTypeSets_t = std::vector<std::set<std::uint16_t>>;

    Protocols_t();
    explicit Protocols_t(std::vector<ProtocolEntry_t> entries);

    // Replaces the entries with those of the frame.
    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    const std::vector<ProtocolEntry_t>& GetEntries() const { return m_entries; }
    void Append(const ProtocolEntry_t& entry) { m_entries.push_back(entry); }
    bool Contains(const ProtocolEntry_t& entry) const;
    bool IsEmpty() const { return m_entries.empty(); }
    // "L001 A010 A100 D108": tag and number of three digits at least.
    std::string ToText() const;

    // Whether the entry is listed and the entries right after it are "D"
    // entries whose numbers lie in the given sets, one per set, in order.
    // False when the entry is missing or a number is not in its set;
    // ioa::Exception_t when the list ends, or holds another tag, before every
    // set has had its entry (the list is malformed for that protocol).
    bool Supports(const ProtocolEntry_t& entry, const DataTypeSets_t& dataTypes = DataTypeSets_t()) const;

    // What the device framework asks of a unit (IOA_ProtocolTests.cpp): each
    // protocol is listed, followed by data types of the accepted kinds where
    // the protocol has them. Like Supports, ioa::Exception_t for a list that
    // ends or holds another tag where a data type must follow.
    bool SupportsA100() const;  // and a waypoint type
    bool SupportsA400() const;  // and a waypoint type
    bool SupportsRoutes() const;
    bool SupportsTracks() const;
    bool SupportsA600() const;
    bool SupportsA601() const;
    bool SupportsA650() const;  // and D650 somewhere in the list
    bool SupportsA900() const;
    bool SupportsA903() const;
    bool SupportsA916() const;
    bool SupportsA921() const;
    bool SupportsA905() const;  // and D900
    bool SupportsA913() const;  // and D913
    bool SupportsA901() const;  // and D901 or D902
    bool SupportsA901D902() const;
    bool SupportsA907() const;  // and D907, D908, D909 or D910
    bool SupportsA917() const;  // and D917
    bool SupportsA918() const;  // and D918 somewhere in the list

private:
    std::vector<ProtocolEntry_t> m_entries;
};

class ProductData_t;

// The built-in tables: product id, then software version (greatest first), to
// a protocol list. Built once from their text rows, never changed afterwards.
using ProtocolVersions_t = std::map<std::int32_t, Protocols_t, std::greater<std::int32_t>>;
using ProtocolTable_t = std::map<std::int32_t, ProtocolVersions_t>;

// The lists of units that send none (55 rows; each followed by the entries
// "P000 A000 A600 D600 A700 D700").
const ProtocolTable_t& GetProductProtocolTable();
// What is added to the lists of units that send one (19 rows, some empty).
const ProtocolTable_t& GetProtocolAdditionsTable();

// The row of the product with the greatest version not above the unit's
// software version (a signed 16-bit number), or null.
const Protocols_t* LookUpProtocolTable(const ProtocolTable_t& table, const ProductData_t& product);

// For a unit that sent its list: appends the entries of the additions table
// that the list lacks, in the table's order, then A001 when it is missing.
void CompleteProtocols(const ProductData_t& product, Protocols_t& protocols);
// For a unit that sent none: the list becomes the product table's row
// (without A001), or stays as it is when the table has no row for the unit.
void LookUpProtocols(const ProductData_t& product, Protocols_t& protocols);

// Table building from text rows "<product id> <version> <entries ...>".
// Entries are read until a tag letter and a number cannot be extracted.
void ReadProtocolEntries(std::istream& in, Protocols_t& protocols);
// A second row of the same product and version is ignored.
void InsertProtocolTableRow(ProtocolTable_t& table, std::int32_t productId, std::int32_t version,
                            const Protocols_t& protocols);
ProtocolTable_t BuildProtocolTable(const char* const* rows, std::size_t count, const char* suffix);

}  // namespace ioa
