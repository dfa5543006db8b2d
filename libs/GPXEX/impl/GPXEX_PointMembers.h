#pragma once
// The simple members of the points of both GPX versions (the children of
// plain text a point may hold, in schema order), each set from its
// element's text as the generated parser sets it: through the binding's own
// conversions, decimals and date-times of the plain forms read straight to
// the same values, plain strings taking their text over.

#include "GPXEX_Gpx10.h"
#include "GPXEX_Gpx11.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace gpxex::impl {

template <typename Point_t>
struct SimpleMember_t {
    using Of_t = Point_t;
    // Sets the member from its element's text; false when it is set
    // already. A text member takes the text over as it stands (set, not
    // convert), so that a long one is not copied.
    using Convert_t = bool (*)(Point_t& point, std::u16string_view text);
    using Set_t = bool (*)(Point_t& point, std::wstring& text);

    const char16_t* name;
    Convert_t convert;
    Set_t set;
};

template <typename Point_t>
using Members_t = std::span<const SimpleMember_t<Point_t>>;

// The members of each point class; a class derived from one has its
// members.
Members_t<gpx11::wptType> PointMembers(const gpx11::wptType*);
Members_t<gpx10::Wpt_t> PointMembers(const gpx10::Wpt_t*);
Members_t<gpx10::TrackPoint_t> PointMembers(const gpx10::TrackPoint_t*);

// The member set from its text, as the generated parser sets it.
template <typename Point_t>
bool SetMember(Point_t& point, const SimpleMember_t<Point_t>& member, std::u16string_view text) {
    if (member.set != nullptr) {
        std::wstring wide = xsd::cxx::xml::transcode<wchar_t>(text.data(), text.size());
        return member.set(point, wide);
    }
    return member.convert(point, text);
}

}  // namespace gpxex::impl
