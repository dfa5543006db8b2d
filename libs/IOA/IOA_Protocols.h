#pragma once
// The protocol capability list of a unit (packet 253): entries of a tag letter
// and a number, in the unit's order. The "D" entries that follow an "A" entry
// are the data types of that application protocol.

#include "IOL_Packet.h"

#include <cstdint>
#include <set>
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

    const std::vector<ProtocolEntry_t>& GetEntries() const { return m_entries; }
    void Append(const ProtocolEntry_t& entry) { m_entries.push_back(entry); }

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

}  // namespace ioa
