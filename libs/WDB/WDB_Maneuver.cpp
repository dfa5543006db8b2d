/*
 * Loads a maneuver, testing the data version first because reading a byte from an older file would
 * consume unrelated data.
 */
#include "WDB_Maneuver.h"

namespace mpl {

wdb::RecordStream_t& operator>>(wdb::RecordStream_t& in, Maneuver_t& maneuver) {
    if (in.GetDataVersion() < FirstManeuverVersion) {
        maneuver = Maneuver_t(0);
        return in;
    }
    std::uint8_t value = 0;
    in.GetStream() >> value;
    if (in.GetStream()) {
        maneuver = Maneuver_t(value);
    }
    return in;
}

}  // namespace mpl
