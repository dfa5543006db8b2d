/*
 * Translates a unit's protocol list into a set of data types. FindCapabilities clears the set and
 * passes it through the finders in the list, each of which inserts what it recognises. The list
 * itself is a single shared object that Get fills when it finds it empty.
 */
#include "DVX_CapabilitiesFinder.h"

#include "IOA_Protocols.h"

#include <memory>

namespace dvx {

void CapabilitiesFinder_t::Find(DataTypes_t& types, const ioa::Protocols_t& protocols) {
    if (protocols.SupportsA900()) {
        types.insert({DataMaps, DataMapsFromUnit, DataMapFiles});
        // Asked only inside the A900 branch: a unit with A916 but not A900 gets no DataWaypoints
        // here.
        if (protocols.SupportsA916()) {
            types.insert(DataWaypoints);
        }
    }
    // Either protocol is enough, and both together add the same two types once.
    if (protocols.SupportsA100() || protocols.SupportsA400()) {
        types.insert({DataProximityWaypoints, DataProximityWaypointsFromUnit});
    }
    if (protocols.SupportsRoutes()) {
        types.insert({DataRoutes, DataRoutesFromUnit});
    }
    if (protocols.SupportsTracks()) {
        types.insert({DataTracks, DataTracksFromUnit});
    }
    // Each step only adds; a malformed list stops at its step.
    const auto add = [&](bool supported, std::initializer_list<int> added) {
        if (supported) {
            types.insert(added);
        }
    };
    // The Supports call runs before add is entered, so if it throws, this step inserts nothing and
    // the later steps are not reached.
    add(protocols.SupportsA903(), {DataUnitId});
    add(protocols.SupportsA905(), {DataProxyStatus});
    add(protocols.SupportsA913(), {DataA913First, DataA913Second});
    add(protocols.SupportsA600(), {DataA600});
    add(protocols.SupportsA601(), {DataA601});
    add(protocols.SupportsA901(), {DataAviationDatabase});
    add(protocols.SupportsA901D902(), {DataAviationDatabaseD902});
    add(protocols.SupportsA650(), {DataA650});
    add(protocols.SupportsA907(), {DataA907});
    add(protocols.SupportsA917(), {DataCustomPoi});
    add(protocols.SupportsA918(), {DataMassStorageMode});
    add(protocols.SupportsA921(), {DataA921});
}

CapabilitiesFinderList_t& CapabilitiesFinderList_t::Get() {
    static CapabilitiesFinderList_t list;
    if (list.empty()) {
        // The unique_ptr keeps ownership until push_back has succeeded; if push_back throws, the
        // finder is still deleted. Releasing it afterwards leaves the pointer to the list.
        auto finder = std::make_unique<CapabilitiesFinder_t>();
        list.push_back(finder.get());
        finder.release();
    }
    return list;
}

void CapabilitiesFinderList_t::FindCapabilities(const ioa::Protocols_t& protocols, DataTypes_t& types) {
    // Without this, types of a unit examined earlier with the same set would remain.
    types.clear();
    for (CapabilitiesFinderIntf_t* finder : *this) {
        finder->Find(types, protocols);
    }
}

}  // namespace dvx
