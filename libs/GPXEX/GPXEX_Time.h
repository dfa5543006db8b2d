#pragma once
// Times between the database (seconds since 1970 UTC) and the XML Schema
// date-time values of GPX. The runtime's date-time type is only declared here,
// so that this header stays light; its users include the bindings anyway.

#include "GLO_Time.h"

namespace xsd::cxx::tree {
class _type;
template <typename C, typename B>
class simple_type;
template <typename C, typename B>
class date_time;
}  // namespace xsd::cxx::tree

namespace gpxex {

// The same type as the bindings' xml_schema::date_time.
using XmlDateTime_t = xsd::cxx::tree::date_time<wchar_t, xsd::cxx::tree::simple_type<wchar_t, xsd::cxx::tree::_type>>;

// The UTC calendar fields of the time, whole seconds, with a zero time zone:
// written, such a value always ends in "Z". Times before 1970 cannot occur
// (glo::Time_t holds none).
XmlDateTime_t ToXmlDateTime(const glo::Time_t& time);

// The instant at which a clock set to the value's zone showed its fields; a
// value without zone is UTC, as GPX times are. Fractions of a second are cut
// off. A time glo::Time_t cannot hold is glo::OutOfRange_t: a year before
// 1970 or after 2038 (65536 and later included), and fields no calendar has,
// such as a second of 70000, which would not even fit the conversion.
glo::Time_t FromXmlDateTime(const XmlDateTime_t& value);

}  // namespace gpxex
