#include "GPXEX_Time.h"

#include "GLO_Exception.h"
#include "GPXEX_Gpx11.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace gpxex {

static_assert(std::is_same_v<XmlDateTime_t, xml_schema::date_time>);

XmlDateTime_t ToXmlDateTime(const glo::Time_t& time) {
    const std::tm fields = time.ToBrokenDownTime();
    return XmlDateTime_t(fields.tm_year + 1900, static_cast<unsigned short>(fields.tm_mon + 1),
                         static_cast<unsigned short>(fields.tm_mday), static_cast<unsigned short>(fields.tm_hour),
                         static_cast<unsigned short>(fields.tm_min), static_cast<double>(fields.tm_sec), 0, 0);
}

glo::Time_t FromXmlDateTime(const XmlDateTime_t& value) {
    const double seconds = std::trunc(value.seconds());
    // An unvalidated document can carry any number here; one that is no
    // second of a minute cannot be handed on as a field at all. A year the
    // field cannot hold is no time of the database's either.
    if (!(seconds >= 0.0 && seconds <= std::numeric_limits<std::uint16_t>::max()) || value.year() < 0 ||
        value.year() > std::numeric_limits<std::uint16_t>::max()) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    const double offset = value.zone_present()
                              ? (static_cast<double>(value.zone_hours()) * 60.0 + value.zone_minutes()) * 60.0
                              : 0.0;
    return glo::Time_t(static_cast<std::uint16_t>(value.year()), value.month(), value.day(), value.hours(),
                       value.minutes(), static_cast<std::uint16_t>(seconds), offset);
}

}  // namespace gpxex
