/*
 * Converts between the text of XML Schema simple types and C++ values. Integers pass through wide
 * string streams, and hexadecimal text is handled two characters at a time. A date and time is cut
 * at its separators by NextPart, which moves a shared position from field to field; DateField
 * turns each part into a number, and ZoneOffset supplies the seconds from UTC that go to
 * glo::Time_t with the fields.
 */
#include "XML_TypeConverters.h"

#include "GLO_Exception.h"

#include <cwchar>
#include <cwctype>
#include <sstream>

namespace xml {

namespace {

// The leading decimal number, as the standard wide stream reads it.
template <typename Number_t>
Number_t LeadingNumber(const std::wstring& text) {
    // Extraction stops at the first character that cannot continue the number, so "12 km" gives
    // 12. The fail state is not looked at: text without a number gives 0, and a number too large
    // gives the largest value of the type.
    std::wistringstream in(text);
    Number_t value = 0;
    in >> value;
    return value;
}

template <typename Number_t>
std::wstring Decimal(Number_t value) {
    std::wostringstream out;
    out << value;
    return out.str();
}

// A date or time field: an unsigned 16-bit decimal number. No digits at all
// is a failed check; a number too large for any date is out of range.
std::uint16_t DateField(const std::wstring& part) {
    std::size_t start = 0;
    while (start < part.size() && std::iswspace(part[start])) {
        ++start;
    }
    // Checked ahead of the stream, which would accept a sign in front of an unsigned number; "-5"
    // fails here.
    GLO_ASSERT(start < part.size() && part[start] >= L'0' && part[start] <= L'9');
    std::wistringstream in(part);
    std::uint16_t value = 0;
    in >> value;
    // With a leading digit assured, only overflow can fail: "70000" exceeds 65535.
    if (in.fail()) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return value;
}

// The text between the separator found from a position and the next one;
// the position moves behind the separator. A missing separator leaves the
// rest of the text empty.
std::wstring NextPart(const std::wstring& text, std::size_t& position, wchar_t separator) {
    const std::size_t found = position > text.size() ? std::wstring::npos : text.find(separator, position);
    const std::size_t end = found == std::wstring::npos ? text.size() : found;
    std::wstring part = position > text.size() ? std::wstring() : text.substr(position, end - position);
    // One past the end marks the text as used up, so further calls give empty parts. Cutting
    // "2024-05" at '-' gives "2024" with position 5, then "05" with position 8.
    position = found == std::wstring::npos ? text.size() + 1 : found + 1;
    return part;
}

double ZoneOffset(const std::wstring& text, std::size_t zone) {
    if (zone == std::wstring::npos) {
        return glo::LocalUtcOffset();
    }
    if (text[zone] == L'Z') {
        return 0.0;
    }
    std::size_t position = zone + 1;
    const std::uint16_t hours = DateField(NextPart(text, position, L':'));
    const std::wstring rest = position > text.size() ? std::wstring() : text.substr(position);
    // A zone such as "+05" has no minutes; they count as 0 instead of failing the check in
    // DateField.
    const std::uint16_t minutes = rest.empty() ? 0 : DateField(rest);
    // In seconds: "+05:30" gives (5 * 60 + 30) * 60 = 19800, and "-05:30" gives -19800.
    const double offset = (hours * 60.0 + minutes) * 60.0;
    return text[zone] == L'-' ? -offset : offset;
}

}  // namespace

std::wstring unsignedShortConverter_t::ToText(Value_t value) { return Decimal(value); }
void unsignedShortConverter_t::FromText(const std::wstring& text, Value_t& value) {
    value = LeadingNumber<Value_t>(text);
}

std::wstring unsignedIntConverter_t::ToText(Value_t value) { return Decimal(value); }
void unsignedIntConverter_t::FromText(const std::wstring& text, Value_t& value) {
    value = LeadingNumber<Value_t>(text);
}

std::wstring unsignedLongConverter_t::ToText(Value_t value) { return Decimal(value); }
void unsignedLongConverter_t::FromText(const std::wstring& text, Value_t& value) {
    value = LeadingNumber<Value_t>(text);
}

std::wstring unsignedByteConverter_t::ToText(Value_t value) { return Decimal(static_cast<unsigned>(value)); }
void unsignedByteConverter_t::FromText(const std::wstring& text, Value_t& value) {
    // "300" is kept as 44 (300 - 256); "70000" stops at 65535 and gives 255.
    value = static_cast<Value_t>(LeadingNumber<std::uint16_t>(text) & 0xFF);
}

std::wstring booleanConverter_t::ToText(Value_t value) { return value ? L"true" : L"false"; }
void booleanConverter_t::FromText(const std::wstring& text, Value_t& value) {
    value = text == L"true" || text == L"1";
}

std::wstring dateTimeConverter_t::ToText(const Value_t& value) {
    const std::tm fields = value.ToBrokenDownTime();
    wchar_t text[64];
    // std::tm counts years from 1900 and months from 0, so 124 and 4 are written as 2024-05. The Z
    // is fixed text and holds only while the fields are UTC.
    std::swprintf(text, sizeof text / sizeof text[0], L"%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

// The fields must be read in this order, as each call starts where the last one stopped. In
// "2024-05-06T07:08:09.5+02:00" the minutes leave the position at 17, the zone is found at 21, the
// seconds part is "09.5" and the offset is 7200.
void dateTimeConverter_t::FromText(const std::wstring& text, Value_t& value) {
    std::size_t position = 0;
    const std::uint16_t year = DateField(NextPart(text, position, L'-'));
    const std::uint16_t month = DateField(NextPart(text, position, L'-'));
    const std::uint16_t day = DateField(NextPart(text, position, L'T'));
    const std::uint16_t hour = DateField(NextPart(text, position, L':'));
    const std::uint16_t minute = DateField(NextPart(text, position, L':'));
    // Searched only behind the minutes, so that a '-' of the date is not taken for a zone.
    const std::size_t zone = position > text.size() ? std::wstring::npos : text.find_first_of(L"Z+-", position);
    const std::wstring secondsPart =
        position > text.size() ? std::wstring()
                               : text.substr(position, zone == std::wstring::npos ? std::wstring::npos : zone - position);
    // Reading stops at the decimal point, so "09.5" gives 9 without rounding.
    const std::uint16_t second = DateField(secondsPart);
    // A time the 32-bit seconds cannot hold is an error (glo::OutOfRange_t),
    // never silently another time.
    value = glo::Time_t(year, month, day, hour, minute, second, ZoneOffset(text, zone));
}

std::wstring hexBinaryConverter_t::ToText(const Value_t& value) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(value.size() * 2);
    for (const std::uint8_t byte : value) {
        // The high half of the byte comes first: 0xAF becomes "af".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

void hexBinaryConverter_t::FromText(const std::wstring& text, Value_t& value) {
    value.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The last part is shorter when the length is odd: "abc" gives the bytes 0xAB and 0x0C.
        std::wistringstream in(text.substr(i, 2));
        std::uint16_t number = 0;
        in >> std::hex >> number;
        if (in.fail()) {
            // A part that cannot be read still adds a byte, so the later ones keep their places:
            // "zz01" gives 0x00 and 0x01.
            number = 0;
        }
        value.push_back(static_cast<std::uint8_t>(number & 0xFF));
    }
}

}  // namespace xml
