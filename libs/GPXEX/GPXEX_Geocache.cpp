/*
 * Turns the parsed geocache element of a GPX waypoint into the database's own geocache record.
 * ToGeocacheData walks the element from top to bottom and leaves the parts to small helpers, which
 * convert logs, travel bugs, descriptions and positions. Texts the record holds as optional keep
 * the difference between missing and empty; the others become empty when missing. The record is
 * built in a local object and assigned at the end, so an exception on the way leaves the
 * waypoint's earlier data alone. The order within the text pairs must match MakeCache in the
 * export.
 */
#include "GPXEX_Geocache.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "GPXEX_Gpxgc10.h"
#include "WDB_Waypoint.h"
#include "WIN_Locale.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace gpxex {

namespace {

// An element that is present but empty gives a set value holding an empty text, not an unset one.
template <typename Optional_t>
glo::Optional_t<std::wstring> ToOptional(const Optional_t& value) {
    return value.present() ? glo::Optional_t<std::wstring>(*value) : glo::Optional_t<std::wstring>();
}

// For fields the record keeps as plain text: missing and empty become the same here.
template <typename Optional_t>
std::wstring TextOrEmpty(const Optional_t& value) {
    return value.present() ? std::wstring(*value) : std::wstring();
}

// The text of an element that carries an attribute beside it.
const std::wstring& Text(const std::wstring& element) { return element; }

// A missing attribute counts as false, and so does any other spelling of yes, such as "1".
template <typename Description_t>
wdb::FlaggedText_t ToFlaggedText(const Description_t& description) {
    const bool html =
        description.html().present() && glo::ToLower(*description.html(), win::UserDefaultLocale()) == L"true";
    return wdb::FlaggedText_t(Text(description), html);
}

// The C library's reading of a number, with "." as the separator in every
// locale: leading white space skipped, the longest number prefix taken, 0 when
// there is none.
double ReadNumber(const std::wstring& text) {
    // Made once, on the first call, and kept for the life of the program. With it "47.5N" reads as
    // 47.5 and "47,5" as 47, since the comma ends the number.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    GLO_ASSERT(c != static_cast<locale_t>(nullptr));
    const std::string narrow = glo::WStringToNarrow(text, glo::Utf8CodePage);
    return ::strtod_l(narrow.c_str(), nullptr, c);
}

// The position is built locally and added only once both setters have accepted their values, so a
// half-set position never reaches the list.
void AddPosition(const gpxgc10::log_wpt& point, std::vector<geo::Position_t>& positions) {
    if (!point.lat().present() || !point.lon().present()) {
        return;
    }
    geo::Position_t position;
    try {
        position.SetLatitudeDegrees(ReadNumber(*point.lat()));
        position.SetLongitudeDegrees(ReadNumber(*point.lon()));
    } catch (const glo::OutOfRange_t&) {
        return;
    }
    positions.push_back(position);
}

// Finders are stored with the identifier first, texts with the text first and the encoded flag
// second. A position that AddPosition refuses is missing from the list, but the rest of the log
// stays.
wdb::GeocacheLog_t ToLog(const gpxgc10::log& log) {
    wdb::GeocacheLog_t result;
    result.date = ToOptional(log.date());
    result.type = ToOptional(log.type());
    for (const gpxgc10::finder& finder : log.finder()) {
        result.finders.emplace_back(TextOrEmpty(finder.id()), Text(finder));
    }
    for (const gpxgc10::text& text : log.text()) {
        result.texts.emplace_back(Text(text), TextOrEmpty(text.encoded()));
    }
    for (const gpxgc10::log_wpt& point : log.log_wpt()) {
        AddPosition(point, result.positions);
    }
    result.identifier = ToOptional(log.id());
    return result;
}

wdb::GeocacheTravelBug_t ToTravelBug(const gpxgc10::travelbug& bug) {
    wdb::GeocacheTravelBug_t result;
    result.name = ToOptional(bug.name());
    result.identifier = TextOrEmpty(bug.id());
    result.reference = TextOrEmpty(bug.ref());
    return result;
}

}  // namespace

void ToGeocacheData(wdb::Waypoint_t& waypoint, const gpxgc10::cache& cache) {
    wdb::GeocacheData_t data;
    data.name = ToOptional(cache.name());
    data.placedBy = ToOptional(cache.placed_by());
    for (const gpxgc10::owner& owner : cache.owner()) {
        data.owners.emplace_back(TextOrEmpty(owner.id()), Text(owner));
    }
    data.type = ToOptional(cache.type());
    data.container = ToOptional(cache.container());
    data.difficulty = ToOptional(cache.difficulty());
    data.terrain = ToOptional(cache.terrain());
    data.country = ToOptional(cache.country());
    data.state = ToOptional(cache.state());
    for (const gpxgc10::short_description& description : cache.short_description()) {
        data.shortDescriptions.push_back(ToFlaggedText(description));
    }
    for (const gpxgc10::long_description& description : cache.long_description()) {
        data.longDescriptions.push_back(ToFlaggedText(description));
    }
    data.encodedHints = ToOptional(cache.encoded_hints());
    for (const gpxgc10::logs& logs : cache.logs()) {
        // The reference stays valid during the inner loop, as the outer list grows only at the
        // next element. An element without entries still leaves an empty group.
        std::vector<wdb::GeocacheLog_t>& group = data.logs.emplace_back();
        for (const gpxgc10::log& log : logs.log()) {
            group.push_back(ToLog(log));
        }
    }
    for (const gpxgc10::travelbugs& bugs : cache.travelbugs()) {
        std::vector<wdb::GeocacheTravelBug_t>& group = data.travelBugs.emplace_back();
        for (const gpxgc10::travelbug& bug : bugs.travelbug()) {
            group.push_back(ToTravelBug(bug));
        }
    }
    data.identifier = TextOrEmpty(cache.id());
    data.available = TextOrEmpty(cache.available());
    data.archived = TextOrEmpty(cache.archived());
    waypoint.GetGeocache() = data;
}

}  // namespace gpxex
