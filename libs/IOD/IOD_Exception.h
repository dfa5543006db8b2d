#pragma once
// Failures of the device data types: received data that cannot become a
// database item. Empty messages; the transfers and their windows choose the
// text by the kind.

#include "GLO_Exception.h"

#include <string>

namespace iod {

class InvalidUserData_t : public glo::Exception_t {
public:
    enum Kind_t : int { Waypoint = 0, Route = 1, Track = 2, ActiveTrackLog = 3 };

    // The data types raise it with an empty name; the transfer loops raise a
    // new one with the item's name as the unit sent it.
    InvalidUserData_t(const char* file, unsigned line, int kind, const std::string& rawName = std::string());

    int GetKind() const { return m_kind; }
    const std::string& GetRawName() const { return m_rawName; }

private:
    int m_kind;
    std::string m_rawName;
};

// A received waypoint carries the locked class of its type. The data types
// raise it without a name; a receive that ends on it names the waypoint as
// the unit sent it.
class WaypointLocked_t : public glo::Exception_t {
public:
    WaypointLocked_t(const char* file, unsigned line, const std::string& rawName = std::string());

    const std::string& GetRawName() const { return m_rawName; }

private:
    std::string m_rawName;
};

// A track point whose position does not convert; carries the point's
// new-segment flag (the point types raise it with false).
class TrackPositionUnknown_t : public glo::Exception_t {
public:
    TrackPositionUnknown_t(const char* file, unsigned line, bool newSegment);

    bool IsNewSegment() const { return m_newSegment; }

private:
    bool m_newSegment;
};

}  // namespace iod
