/*
 * Constructors that hand file and line to glo::Exception_t with an empty message and keep what a
 * handler needs to word its own: the kind, raw name or new-segment flag.
 */
#include "IOD_Exception.h"

namespace iod {

InvalidUserData_t::InvalidUserData_t(const char* file, unsigned line, int kind, const std::string& rawName)
    : glo::Exception_t(file, line, std::wstring()), m_kind(kind), m_rawName(rawName) {}

WaypointLocked_t::WaypointLocked_t(const char* file, unsigned line, const std::string& rawName)
    : glo::Exception_t(file, line, std::wstring()), m_rawName(rawName) {}

TrackPositionUnknown_t::TrackPositionUnknown_t(const char* file, unsigned line, bool newSegment)
    : glo::Exception_t(file, line, std::wstring()), m_newSegment(newSegment) {}

}  // namespace iod
