#pragma once
// Capability finders turn a unit's protocol list into the transfer data types
// it supports. The program has one list of them, holding one finder.

#include "DVX_DataTypes.h"
#include "GLO_NonCopyable.h"
#include "GLO_PointerVector.h"

namespace ioa {
class Protocols_t;
}

namespace dvx {

class CapabilitiesFinderIntf_t {
public:
    // Adds the data types the list supports; never removes any.
    virtual void Find(DataTypes_t& types, const ioa::Protocols_t& protocols) = 0;
    virtual ~CapabilitiesFinderIntf_t() = default;
};

// Works from the protocol list alone. A list that is malformed for a protocol
// raises ioa::Exception_t at that step; the types added before stay.
class CapabilitiesFinder_t : public CapabilitiesFinderIntf_t {
public:
    void Find(DataTypes_t& types, const ioa::Protocols_t& protocols) override;
};

class CapabilitiesFinderList_t : public glo::PointerVector_t<CapabilitiesFinderIntf_t> {
public:
    // The program's list, built on first use with its one finder.
    static CapabilitiesFinderList_t& Get();

    // Empties the set, then lets every finder add to it, in list order.
    void FindCapabilities(const ioa::Protocols_t& protocols, DataTypes_t& types);
};

}  // namespace dvx
