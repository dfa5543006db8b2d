#pragma once
// One converter per XML Schema built-in type: the value type that stands for
// it and the text written into documents and read back. Number, boolean and
// hexadecimal conversions never fail: the documents they read have passed the
// validating parse.

#include "GLO_Time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xml {

// string and every type derived from it.
struct stringConverter_t {
    using Value_t = std::wstring;
    static Value_t Initial() { return Value_t(); }
    static std::wstring ToText(const Value_t& value) { return value; }
    static void FromText(const std::wstring& text, Value_t& value) { value = text; }
};

// Decimal, no sign, no leading zeros; reading takes the leading number.
struct unsignedShortConverter_t {
    using Value_t = std::uint16_t;
    static Value_t Initial() { return 0; }
    static std::wstring ToText(Value_t value);
    static void FromText(const std::wstring& text, Value_t& value);
};

struct unsignedIntConverter_t {
    using Value_t = std::uint32_t;
    static Value_t Initial() { return 0; }
    static std::wstring ToText(Value_t value);
    static void FromText(const std::wstring& text, Value_t& value);
};

struct positiveIntegerConverter_t : unsignedIntConverter_t {};

// 64-bit program addresses of this platform.
struct unsignedLongConverter_t {
    using Value_t = std::uint64_t;
    static Value_t Initial() { return 0; }
    static std::wstring ToText(Value_t value);
    static void FromText(const std::wstring& text, Value_t& value);
};

// Read as an unsigned 16-bit number of which the low 8 bits are kept.
struct unsignedByteConverter_t {
    using Value_t = std::uint8_t;
    static Value_t Initial() { return 0; }
    static std::wstring ToText(Value_t value);
    static void FromText(const std::wstring& text, Value_t& value);
};

// "true" or "false"; only "true" and "1" read as true.
struct booleanConverter_t {
    using Value_t = bool;
    static Value_t Initial() { return false; }
    static std::wstring ToText(Value_t value);
    static void FromText(const std::wstring& text, Value_t& value);
};

// Written as UTC, YYYY-MM-DDThh:mm:ssZ. Read from year-month-dayThour:minute:
// second with an optional fraction (dropped) and an optional zone (none is
// local standard time). A field without digits is a failed check; a time the
// 32-bit seconds cannot hold is glo::OutOfRange_t.
struct dateTimeConverter_t {
    using Value_t = glo::Time_t;
    static Value_t Initial() { return glo::Time_t(); }
    static std::wstring ToText(const Value_t& value);
    static void FromText(const std::wstring& text, Value_t& value);
};

// Two lower-case hexadecimal digits per byte; reading takes two characters at
// a time (the last part may be one), and a part that is no hexadecimal number
// gives the byte 0.
struct hexBinaryConverter_t {
    using Value_t = std::vector<std::uint8_t>;
    static Value_t Initial() { return Value_t(); }
    static std::wstring ToText(const Value_t& value);
    static void FromText(const std::wstring& text, Value_t& value);
};

}  // namespace xml
