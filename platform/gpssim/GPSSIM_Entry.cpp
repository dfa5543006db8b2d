/*
 * Turns the text that describes a simulated GPS unit, lines of "key = value", into a UnitEntry_t
 * and back. One table, kKeys, pairs each key with a function that stores a value and one that
 * clears it; parsing a file and changing a single key both go through it. Writing does not:
 * FormatEntry names the keys itself, so a new key has to be added in both places to survive a
 * round trip. Bad input is thrown as glo::Exception_t, with the place it came from where that is
 * known. On disk an entry is replaced as a whole by a rename, and the paths of its companion files
 * are made by adding a suffix to its own path.
 */
#include "GPSSIM_Entry.h"

#include "DEVSIM_Entry.h"
#include "GLO_Exception.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gpssim {

namespace fs = std::filesystem;

namespace {

// FormatEntry writes this value and both the "type" setter and IsUnitEntry compare with it, so
// changing it makes existing entries unreadable.
constexpr char kType[] = "gps-unit";

// The origin is held by reference, so the string has to outlive the Place_t. It is meant for
// passing down the calls of one parse, not for keeping.
struct Place_t {
    const std::string& origin;
    unsigned line;
};

[[noreturn]] void Malformed(const Place_t& at, const std::string& why) {
    throw glo::Exception_t(__FILE__, __LINE__,
                           "GPS unit entry " + at.origin + ", line " + std::to_string(at.line) + ": " + why,
                           std::string());
}

// Carriage returns are stripped along with blanks and tabs, so a file with CRLF line ends parses
// the same: getline removes the "\n" but leaves the "\r". Text made of these characters alone
// gives an empty string.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return std::string();
    }
    const auto last = text.find_last_not_of(" \t\r");
    // Both positions are inclusive, hence the + 1: for " ab " first is 1 and last is 2, so two
    // characters are taken.
    return std::string(text.substr(first, last - first + 1));
}

// The base is taken from the prefix, so "0x10" is 16, "010" is octal 8 and "10" is ten. The limit
// max is inclusive, and it is what lets callers narrow the result without loss.
std::uint64_t Number(const std::string& text, std::uint64_t max, const Place_t& at) {
    // strtoull accepts a minus sign and wraps the value round, so "-1" would arrive as the largest
    // number; signs are refused before it is called.
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        Malformed(at, "\"" + text + "\" is not a number");
    }
    // strtoull sets errno on overflow but does not reset it on success, so an old error would
    // otherwise be taken for a new one.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // The end pointer has to reach the terminator, which refuses "12x" as well as text without any
    // digit, where it stays at the start.
    if (errno != 0 || end == nullptr || *end != '\0' || value > max) {
        Malformed(at, "\"" + text + "\" is not a number up to " + std::to_string(max));
    }
    return value;
}

// Unlike Number, this takes a sign and reads base 10 alone: "010" is ten, and "0x10" is refused
// because reading stops at the "x".
std::int16_t Signed16(const std::string& text, const Place_t& at) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test: strtol gives 0 for it and leaves the end pointer on the
    // terminator, which would pass for a valid zero.
    if (text.empty() || errno != 0 || *end != '\0' || value < -32768 || value > 32767) {
        Malformed(at, "\"" + text + "\" is not a signed 16-bit number");
    }
    return static_cast<std::int16_t>(value);
}

// The words are compared exactly, so "On" is refused. FormatEntry writes the form "on" or "off",
// which this reads back.
bool Switch(const std::string& text, const Place_t& at) {
    if (text == "on" || text == "1" || text == "yes") {
        return true;
    }
    if (text == "off" || text == "0" || text == "no") {
        return false;
    }
    Malformed(at, "\"" + text + "\" is neither on nor off");
}

// "ID MS": a frame id and a delay.
LateFrame_t Late(const std::string& text, const Place_t& at) {
    // Extracting a third word has to fail, so "10 100 5" is refused as well as "10" alone. Both
    // numbers go through Number, so "0x0A 100" is id 10 and 100 ms; the delay may be up to 600000
    // ms, ten minutes.
    std::istringstream words(text);
    std::string id;
    std::string delay;
    std::string more;
    if (!(words >> id >> delay) || (words >> more)) {
        Malformed(at, "\"" + text + "\" is not an id and a delay in milliseconds");
    }
    return LateFrame_t{static_cast<std::uint16_t>(Number(id, 0xFFFF, at)),
                       static_cast<std::uint32_t>(Number(delay, 600000, at))};
}

// "a, b, c" → the trimmed items.
std::vector<std::string> Items(const std::string& text) {
    // The list has one item more than the text has commas, and empty items are kept: "a,,b" gives
    // "a", "" and "b", and an empty text gives one empty item. The count that ItemsOf checks
    // therefore includes fields left blank.
    std::vector<std::string> items;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        items.push_back(Trim(std::string_view(text).substr(at, comma == std::string::npos ? std::string::npos
                                                                                         : comma - at)));
        if (comma == std::string::npos) {
            return items;
        }
        // After a comma at the very end this equals the length of the text. substr still accepts
        // that position and returns nothing, so "a," ends with an empty item.
        at = comma + 1;
    }
}

// Both bounds are inclusive. There is no way to quote a comma, so a text field that contains one
// raises the count and is refused, or moves into the next field where the count still fits.
std::vector<std::string> ItemsOf(const std::string& text, std::size_t least, std::size_t most, const Place_t& at) {
    std::vector<std::string> items = Items(text);
    if (items.size() < least || items.size() > most) {
        Malformed(at, "\"" + text + "\" needs " + std::to_string(least) +
                          (least == most ? "" : " to " + std::to_string(most)) + " comma-separated values");
    }
    return items;
}

UnitTime_t Time(const std::string& text, const Place_t& at) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    // The %c at the end catches anything after the seconds: a full match without a tail gives
    // exactly 6, a tail gives 7 and a missing field gives less than 6. The widths stop each field,
    // so "2026-12-14 10:15:00" splits as 2026, 12, 14, 10, 15, 0.
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second,
                    &tail) != 6 ||
        month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        Malformed(at, "\"" + text + "\" is no time YYYY-MM-DD hh:mm:ss");
    }
    return UnitTime_t{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                      static_cast<std::uint8_t>(day),   static_cast<std::uint8_t>(hour),
                      static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

// Fourteen hexadecimal digits (blanks allowed between them): seven bytes.
std::array<std::uint8_t, 7> PartNumber(const std::string& text, const Place_t& at) {
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    std::array<std::uint8_t, 7> bytes{};
    // Count and characters are checked before the conversion, so std::stoul below gets two
    // hexadecimal digits each time and cannot throw an exception of its own without the place in
    // the entry.
    if (digits.size() != 14 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        Malformed(at, "\"" + text + "\" is no part number of 7 bytes in hexadecimal");
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte i comes from the digits 2i and 2i + 1; for "01a2..." byte 0 is 0x01 and byte 1 is
        // 0xA2.
        bytes[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

// This writes the form PartNumber reads: two digits for each byte, with the leading zero kept.
// Without it 0x05 would become "5" and the text would fall short of 14 digits. The cell holds two
// digits and the terminator.
std::string PartNumberText(const std::array<std::uint8_t, 7>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char cell[3];
        std::snprintf(cell, sizeof cell, "%02x", unsigned{byte});
        text += cell;
    }
    return text;
}

using Setter_t = void (*)(UnitEntry_t&, const std::string&, const Place_t&);

// The setters are plain function pointers, so the lambdas in the table cannot capture anything;
// what they need comes in as arguments. Both share one signature, although the clearing functions
// use the entry alone.
struct Key_t {
    const char* name;
    Setter_t set;     // one line of the entry
    Setter_t clear;   // what SetKey does before a line, and for an empty value
};

// The limit has to fit T, since the cast itself checks nothing: a byte field passes 0xFF and a
// 16-bit field 0xFFFF.
template <typename T>
T As(const std::string& value, std::uint64_t max, const Place_t& at) {
    return static_cast<T>(Number(value, max, at));
}

// "type" has nothing stored to clear, but this fills its slot in the table so that the pointer is
// not null.
void Nothing(UnitEntry_t&, const std::string&, const Place_t&) {}

// FindKey takes the first row whose name matches, so names have to be unique. A key given twice
// overwrites its value, except that "description", "inventory" and "taws" append a line and
// "fault.silent" adds to a set. Clearing goes back to zero, off, empty or no value, and for the
// "usb." keys to the defaults of UsbSettings_t.
const Key_t kKeys[] = {
    {"type",
     [](UnitEntry_t&, const std::string& v, const Place_t& at) {
         // Nothing is stored here; the value is just compared. ParseEntry notes for itself that
         // the line was there.
         if (v != kType) {
             Malformed(at, "type \"" + v + "\" is not a GPS unit");
         }
     },
     Nothing},
    {"product-id", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.productId = As<std::uint16_t>(v, 0xFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.productId = 0; }},
    {"software-version", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.softwareVersion = Signed16(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.softwareVersion = 0; }},
    {"description", [](UnitEntry_t& e, const std::string& v, const Place_t&) { e.descriptions.push_back(v); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.descriptions.clear(); }},
    {"protocols",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         // "none" stands for no value at all, which is not the same as an empty list: FormatEntry
         // writes "none" for the first and an empty value for the second.
         if (v == "none") {
             e.protocols.reset();
             return;
         }
         // The parse is done for its check and the result is dropped; the entry keeps the text as
         // given. The exception is caught and thrown anew because ParseProtocols does not know the
         // origin and line.
         try {
             ParseProtocols(v);
         } catch (const glo::Exception_t&) {
             Malformed(at, "\"" + v + "\" is no protocol list (tag letter and number, blank-separated)");
         }
         e.protocols = v;
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.protocols.reset(); }},
    {"unit-id", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.unitId = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.unitId = 0; }},
    {"unit-name", [](UnitEntry_t& e, const std::string& v, const Place_t&) { e.unitName = v; },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.unitName.reset(); }},
    {"time", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.time = Time(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.time.reset(); }},
    {"inventory",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         // The first three fields are numbers of 8, 16 and 32 bits and the last three are texts,
         // which may be empty but cannot hold a comma.
         const auto items = ItemsOf(v, 6, 6, at);
         e.inventory.push_back(InventoryItem_t{As<std::uint8_t>(items[0], 0xFF, at), As<std::uint16_t>(items[1], 0xFFFF, at),
                                               As<std::uint32_t>(items[2], 0xFFFFFFFF, at), items[3], items[4], items[5]});
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.inventory.clear(); }},
    {"region-info",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         const auto items = ItemsOf(v, 3, 4, at);
         RegionInfo_t info{As<std::uint16_t>(items[0], 0xFFFF, at), As<std::uint16_t>(items[1], 0xFFFF, at),
                           As<std::uint32_t>(items[2], 0xFFFFFFFF, at), std::nullopt};
         // With three items the trailing byte stays without a value, and FormatEntry then leaves
         // the fourth field out again, so both forms survive a round trip.
         if (items.size() == 4) {
             info.trailing = As<std::uint8_t>(items[3], 0xFF, at);
         }
         e.regionInfo = info;
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.regionInfo.reset(); }},
    {"disconnect-timeout",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.disconnectTimeout = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.disconnectTimeout.reset(); }},
    {"init-fix",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         const auto items = ItemsOf(v, 3, 3, at);
         e.initFix = InitFix_t{As<std::uint8_t>(items[0], 0xFF, at), As<std::uint8_t>(items[1], 0xFF, at),
                               As<std::uint16_t>(items[2], 0xFFFF, at)};
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.initFix.reset(); }},
    {"fault.silent",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         // Ids are separated by blanks, not commas. Lines add up, and the set folds duplicates
         // however they are written: "10 0x0A" leaves one id.
         std::istringstream words(v);
         std::string word;
         while (words >> word) {
             e.faults.silent.insert(As<std::uint16_t>(word, 0xFFFF, at));
         }
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.silent.clear(); }},
    {"fault.noise", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.noise = As<std::uint16_t>(v, 0xFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.noise.reset(); }},
    {"fault.file-error",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         // Everything after the first blank is the text, inner blanks included: "5 Disk is full"
         // gives code 5 and "Disk is full". Without a blank, find returns npos, substr takes the
         // whole value as the code and the text stays empty.
         const std::size_t blank = v.find(' ');
         e.faults.fileError = FileError_t{As<std::uint16_t>(v.substr(0, blank), 0xFFFF, at),
                                          blank == std::string::npos ? std::string() : Trim(v.substr(blank + 1))};
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.fileError.reset(); }},
    {"fault.file-abort-after",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.fileAbortAfter = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.fileAbortAfter.reset(); }},
    {"fault.repeat-data",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.repeatData = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.repeatData.reset(); }},
    {"fault.first-sequence",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.firstSequence = As<std::uint8_t>(v, 0xFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.firstSequence.reset(); }},
    {"avd-info",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         const auto items = ItemsOf(v, 4, 4, at);
         e.avdInfo = AvdInfo_t{As<std::uint32_t>(items[0], 0xFFFFFFFF, at), As<std::uint32_t>(items[1], 0xFFFFFFFF, at),
                               PartNumber(items[2], at), As<std::uint8_t>(items[3], 0xFF, at)};
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.avdInfo.reset(); }},
    {"taws",
     [](UnitEntry_t& e, const std::string& v, const Place_t& at) {
         const auto items = ItemsOf(v, 2, 2, at);
         // The count is checked before the new one is added, so the list does not grow past
         // MaxTaws. SetKey is not held up by a full list, because it clears it first.
         if (e.taws.size() >= MaxTaws) {
             Malformed(at, "a unit has at most three TAWS databases");
         }
         // "none" means a database without a region, which is kept apart from region 0;
         // FormatEntry writes the same word back.
         e.taws.push_back(Taws_t{items[0], items[1] == "none" ? std::nullopt
                                                               : std::optional<std::uint8_t>(As<std::uint8_t>(items[1], 0xFF, at))});
     },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.taws.clear(); }},
    {"usb.version", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.usb.version = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.usb.version = UsbSettings_t().version; }},
    {"usb.packet-size", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.usb.packetSize = As<std::uint16_t>(v, 0xFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.usb.packetSize = UsbSettings_t().packetSize; }},
    {"usb.max-transfer", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.usb.maxTransfer = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.usb.maxTransfer = UsbSettings_t().maxTransfer; }},
    {"fault.no-session", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.noSession = Switch(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.noSession = false; }},
    {"fault.no-max-transfer", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.noMaxTransfer = Switch(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.noMaxTransfer = false; }},
    {"fault.slow", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.slow = As<std::uint32_t>(v, 600000, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.slow.reset(); }},
    {"fault.region-status", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.regionStatus = As<std::uint16_t>(v, 0xFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.regionStatus.reset(); }},
    {"fault.data-abort-after", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.dataAbortAfter = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.dataAbortAfter.reset(); }},
    {"fault.prepare-answer", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.prepareAnswer = As<std::uint16_t>(v, 0xFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.prepareAnswer.reset(); }},
    {"fault.image-end-after", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.imageEndAfter = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.imageEndAfter.reset(); }},
    {"fault.nak-every", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.nakEvery = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.nakEvery.reset(); }},
    {"fault.lost-ack-every", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.lostAckEvery = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.lostAckEvery.reset(); }},
    {"fault.bad-checksum-every", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.badChecksumEvery = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.badChecksumEvery.reset(); }},
    {"fault.line-paced", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.linePaced = Switch(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.linePaced = false; }},
    {"fault.unplug-after", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.unplugAfter = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.unplugAfter.reset(); }},
    {"fault.accept-rate", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.acceptRate = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.acceptRate.reset(); }},
    {"fault.deaf-above", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.deafAbove = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.deafAbove.reset(); }},
    {"fault.rate-ack-missed", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.rateAckMissed = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.rateAckMissed.reset(); }},
    {"fault.lost-pc-ack-every", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.lostPcAckEvery = As<std::uint32_t>(v, 0xFFFFFFFF, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.lostPcAckEvery.reset(); }},
    {"fault.late", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.late = Late(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.late.reset(); }},
    {"fault.late-ack", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.lateAck = Late(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.lateAck.reset(); }},
    {"fault.ignore-abort", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.faults.ignoreAbort = Switch(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.faults.ignoreAbort = false; }},
    {"trace", [](UnitEntry_t& e, const std::string& v, const Place_t& at) { e.trace = Switch(v, at); },
     [](UnitEntry_t& e, const std::string&, const Place_t&) { e.trace = false; }},
};

// The match is exact, including case. The pointer leads into the constant table, so it stays
// valid; an unknown name gives null, which the callers turn into an error.
const Key_t* FindKey(const std::string& name) {
    for (const Key_t& key : kKeys) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

// The width is a minimum, filled with zeros, and larger values are not cut: a value of 5 with
// width 2 gives "0x05", and the default unit id with width 8 gives "0xd09dc301". The prefix is
// what makes Number read the text back as hexadecimal.
std::string Hex(std::uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", width, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// Order and repeats are kept, because the list may name an entry several times, as the default
// unit does with D110. A text without words gives an empty list and no error.
std::vector<ProtocolToken_t> ParseProtocols(const std::string& text) {
    std::vector<ProtocolToken_t> tokens;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const bool letter = word.size() >= 2 && word[0] >= 'A' && word[0] <= 'Z';
        // The length limit leaves at most five digits after the letter, so the number cannot
        // exceed 99999 and strtoul cannot overflow.
        const bool digits = letter && word.find_first_not_of("0123456789", 1) == std::string::npos && word.size() <= 6;
        // A malformed word is given 0x10000, one past the largest 16-bit number, so one test below
        // refuses bad form and too large a number alike. "L001" gives 'L' and 1, "A65536" is
        // refused, and base 10 makes "A010" ten rather than octal 8.
        const unsigned long number = digits ? std::strtoul(word.c_str() + 1, nullptr, 10) : 0x10000;
        if (number > 0xFFFF) {
            throw glo::Exception_t(__FILE__, __LINE__, "\"" + word + "\" is no protocol entry", std::string());
        }
        tokens.push_back({word[0], static_cast<std::uint16_t>(number)});
    }
    return tokens;
}

// Members not set here keep what UnitEntry_t starts them with. The version appears twice, as the
// number 330 and as "3.30" in the description, and neither is derived from the other, so they have
// to be changed together.
UnitEntry_t DefaultUnit() {
    UnitEntry_t entry;
    entry.productId = 1000;
    entry.softwareVersion = 330;
    entry.descriptions = {"GPS Unit 100 Software Version 3.30"};
    entry.protocols = "P000 L001 A010 T001 A100 D110 A201 D202 D110 D210 A301 D312 D302 A400 D110 A500 D501 "
                      "A600 D600 A601 A700 D700 A800 D800 A900 A903";
    entry.unitId = 3500000001u;
    entry.unitName = "GPS Unit 100";
    entry.disconnectTimeout = 300;
    return entry;
}

fs::path EntryPath(const std::string& name) { return devsim::DeviceDirectory() / name; }

fs::path FilesFolder(const fs::path& entry) {
    fs::path path = entry;
    // += adds the text to the last name without a separator, so an entry "unit" gets a folder
    // "unit.files" beside it; /= would look for something inside the entry, which is a file. The
    // path functions below work the same way.
    path += ".files";
    return path;
}

fs::path TracePath(const fs::path& entry) {
    fs::path path = entry;
    path += ".trace";
    return path;
}

fs::path RegionPath(const fs::path& entry, std::int16_t region) {
    fs::path path = entry;
    // The region is signed, so a negative one carries its minus sign into the name: -1 ends in
    // ".region--1".
    path += ".region-" + std::to_string(region);
    return path;
}

fs::path AvdPath(const fs::path& entry) {
    fs::path path = entry;
    path += ".avd";
    return path;
}

fs::path RecordsPath(const fs::path& entry, std::uint16_t command) {
    fs::path path = entry;
    path += ".records-" + std::to_string(command);
    return path;
}

// The name has to be a single path component, so separators and the two dot names are refused. A
// string_view can hold a zero byte, at which a C string would end, so that is refused too. Other
// names that merely contain dots, such as "a..b", pass.
bool IsValidUnitFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Lines take effect in the order they stand, and the first bad one ends the parse with an
// exception, so a caller gets a complete entry or none. "type" may stand on any line, but it has
// to be there.
UnitEntry_t ParseEntry(std::string_view text, const std::string& origin) {
    UnitEntry_t entry;
    bool typed = false;
    unsigned lineNumber = 0;
    // The braces make this an object; with round brackets the line would declare a function.
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // The number is raised before blank and comment lines are skipped, so an error names the
        // line as an editor counts it, starting at 1.
        const Place_t at{origin, ++lineNumber};
        const std::string trimmed = Trim(line);
        // "#" starts a comment at the beginning of a line and nowhere else; in "unit-name = Unit
        // #2" it belongs to the name.
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        // The first "=" splits the line, so a value may contain more of them.
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) {
            Malformed(at, "no \"key = value\"");
        }
        const std::string key = Trim(std::string_view(trimmed).substr(0, equals));
        const Key_t* found = FindKey(key);
        if (found == nullptr) {
            Malformed(at, "unknown key \"" + key + "\"");
        }
        // An empty value goes to the setter here, whereas SetKey takes it as a wish to clear:
        // "unit-name =" in a file gives a name that is empty, not one that is missing, and
        // "product-id =" is refused as no number.
        found->set(entry, Trim(std::string_view(trimmed).substr(equals + 1)), at);
        typed = typed || key == "type";
    }
    // The line named is the last one read, or 0 when the text was empty.
    if (!typed) {
        Malformed(Place_t{origin, lineNumber}, "no \"type\" line");
    }
    return entry;
}

// The keys written here have to be ones kKeys knows, in a form its setters accept, because
// ParseEntry refuses anything else. Optional values are written when they are present, so a
// missing one is missing again after reading.
std::string FormatEntry(const UnitEntry_t& e) {
    std::ostringstream out;
    out << "# Simulated GPS unit (see gpssim --help)\n"
        << "type = " << kType << "\n"
        << "product-id = " << e.productId << "\n"
        << "software-version = " << e.softwareVersion << "\n";
    for (const std::string& description : e.descriptions) {
        out << "description = " << description << "\n";
    }
    out << "protocols = " << (e.protocols ? *e.protocols : "none") << "\n"
        << "unit-id = " << Hex(e.unitId, 8) << "\n";
    if (e.unitName) {
        out << "unit-name = " << *e.unitName << "\n";
    }
    if (e.time) {
        char text[32];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{e.time->year}, unsigned{e.time->month},
                      unsigned{e.time->day}, unsigned{e.time->hour}, unsigned{e.time->minute}, unsigned{e.time->second});
        out << "time = " << text << "\n";
    }
    for (const InventoryItem_t& item : e.inventory) {
        // The conversion to unsigned matters for the byte fields here and below: a stream prints a
        // std::uint8_t as a character, so 65 would come out as "A".
        out << "inventory = " << unsigned{item.first} << ", " << item.number << ", " << Hex(item.flags, 2) << ", "
            << item.text1 << ", " << item.text2 << ", " << item.text3 << "\n";
    }
    if (e.regionInfo) {
        out << "region-info = " << e.regionInfo->first << ", " << e.regionInfo->second << ", " << e.regionInfo->third;
        if (e.regionInfo->trailing) {
            out << ", " << unsigned{*e.regionInfo->trailing};
        }
        out << "\n";
    }
    if (e.disconnectTimeout) {
        out << "disconnect-timeout = " << *e.disconnectTimeout << "\n";
    }
    if (e.initFix) {
        out << "init-fix = " << unsigned{e.initFix->first} << ", " << unsigned{e.initFix->second} << ", "
            << e.initFix->value << "\n";
    }
    if (e.avdInfo) {
        out << "avd-info = " << Hex(e.avdInfo->unitIdOffset, 1) << ", " << Hex(e.avdInfo->partNumberOffset, 1) << ", "
            << PartNumberText(e.avdInfo->partNumber) << ", " << unsigned{e.avdInfo->region} << "\n";
    }
    for (const Taws_t& taws : e.taws) {
        out << "taws = " << taws.partNumber << ", "
            << (taws.region ? std::to_string(unsigned{*taws.region}) : std::string("none")) << "\n";
    }
    // The three USB settings are written together as soon as one of them differs from the
    // defaults. An entry without these lines therefore follows the defaults, even if they change
    // later.
    if (e.usb != UsbSettings_t()) {
        out << "usb.version = " << e.usb.version << "\n"
            << "usb.packet-size = " << e.usb.packetSize << "\n"
            << "usb.max-transfer = " << e.usb.maxTransfer << "\n";
    }
    const Faults_t& f = e.faults;
    if (!f.silent.empty()) {
        out << "fault.silent =";
        for (const std::uint16_t id : f.silent) {
            out << ' ' << id;
        }
        out << "\n";
    }
    if (f.noise) {
        out << "fault.noise = " << *f.noise << "\n";
    }
    if (f.fileError) {
        // The blank is written just ahead of a text, so a code alone comes back with an empty
        // text.
        out << "fault.file-error = " << f.fileError->code << (f.fileError->text.empty() ? "" : " ")
            << f.fileError->text << "\n";
    }
    if (f.fileAbortAfter) {
        out << "fault.file-abort-after = " << *f.fileAbortAfter << "\n";
    }
    if (f.repeatData) {
        out << "fault.repeat-data = " << *f.repeatData << "\n";
    }
    if (f.firstSequence) {
        out << "fault.first-sequence = " << unsigned{*f.firstSequence} << "\n";
    }
    if (f.noSession) {
        out << "fault.no-session = on\n";
    }
    if (f.noMaxTransfer) {
        out << "fault.no-max-transfer = on\n";
    }
    if (f.slow) {
        out << "fault.slow = " << *f.slow << "\n";
    }
    if (f.regionStatus) {
        out << "fault.region-status = " << *f.regionStatus << "\n";
    }
    if (f.dataAbortAfter) {
        out << "fault.data-abort-after = " << *f.dataAbortAfter << "\n";
    }
    if (f.prepareAnswer) {
        out << "fault.prepare-answer = " << *f.prepareAnswer << "\n";
    }
    if (f.imageEndAfter) {
        out << "fault.image-end-after = " << *f.imageEndAfter << "\n";
    }
    if (f.nakEvery) {
        out << "fault.nak-every = " << *f.nakEvery << "\n";
    }
    if (f.lostAckEvery) {
        out << "fault.lost-ack-every = " << *f.lostAckEvery << "\n";
    }
    if (f.badChecksumEvery) {
        out << "fault.bad-checksum-every = " << *f.badChecksumEvery << "\n";
    }
    if (f.linePaced) {
        out << "fault.line-paced = on\n";
    }
    if (f.unplugAfter) {
        out << "fault.unplug-after = " << *f.unplugAfter << "\n";
    }
    if (f.acceptRate) {
        out << "fault.accept-rate = " << *f.acceptRate << "\n";
    }
    if (f.deafAbove) {
        out << "fault.deaf-above = " << *f.deafAbove << "\n";
    }
    if (f.rateAckMissed) {
        out << "fault.rate-ack-missed = " << *f.rateAckMissed << "\n";
    }
    if (f.lostPcAckEvery) {
        out << "fault.lost-pc-ack-every = " << *f.lostPcAckEvery << "\n";
    }
    if (f.late) {
        out << "fault.late = " << f.late->id << " " << f.late->delay << "\n";
    }
    if (f.lateAck) {
        out << "fault.late-ack = " << f.lateAck->id << " " << f.lateAck->delay << "\n";
    }
    if (f.ignoreAbort) {
        out << "fault.ignore-abort = on\n";
    }
    out << "trace = " << (e.trace ? "on" : "off") << "\n";
    return out.str();
}

// This replaces a key's value: a list such as "description" is emptied first and then holds the
// one value given, and an empty value leaves the key cleared. "type" is refused like an unknown
// key, since it is not a setting of the unit.
void SetKey(UnitEntry_t& entry, const std::string& key, const std::string& value) {
    const std::string origin = "setting";
    const Place_t at{origin, 1};
    const Key_t* found = FindKey(key);
    if (found == nullptr || key == "type") {
        Malformed(at, "unknown key \"" + key + "\"");
    }
    // Clearing comes first so that keys which append start from nothing. The old value is
    // therefore gone even when the setter then throws.
    found->clear(entry, value, at);
    const std::string trimmed = Trim(value);
    if (!trimmed.empty()) {
        found->set(entry, trimmed, at);
    }
}

// Without the clearing step of SetKey, keys that append keep what they have: a unit with one
// description has two after this and one after SetKey. Other keys are overwritten, and an empty
// value is passed to the setter as it is.
void AddKey(UnitEntry_t& entry, const std::string& key, const std::string& value) {
    const std::string origin = "setting";
    const Place_t at{origin, 1};
    const Key_t* found = FindKey(key);
    if (found == nullptr || key == "type") {
        Malformed(at, "unknown key \"" + key + "\"");
    }
    found->set(entry, Trim(value), at);
}

// No value means that the file could not be opened. A file that opens but does not parse throws
// instead, with its path as the origin, so callers can tell a missing entry from a bad one.
std::optional<UnitEntry_t> ReadEntry(const fs::path& entry) {
    std::ifstream in(entry, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseEntry(text.str(), entry.string());
}

// The text goes to a temporary file next to the entry and is then renamed over it, so a reader
// finds the old entry or the new one, not half of one. The same folder keeps the rename within one
// file system, and the process id keeps two processes from writing the same temporary file.
void WriteEntry(const fs::path& entry, const UnitEntry_t& value) {
    fs::path temporary = entry;
    temporary += ".new-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << FormatEntry(value);
        // Closing flushes the last of the text, so a full disk shows in the stream state tested
        // next. Left to the destructor, that error would go unnoticed and a cut file would replace
        // the entry.
        out.close();
        if (!out) {
            std::error_code ignored;
            // The form with an error code does not throw, so a failed removal cannot take the
            // place of the exception that follows.
            fs::remove(temporary, ignored);
            throw glo::Exception_t(__FILE__, __LINE__, "Cannot write " + temporary.string(), std::string());
        }
    }
    std::error_code error;
    fs::rename(temporary, entry, error);
    if (error) {
        fs::remove(temporary, error);
        throw glo::Exception_t(__FILE__, __LINE__, "Cannot replace " + entry.string(), std::string());
    }
}

// This looks no further than the first "type" line and does not check the rest, so an entry with a
// mistake elsewhere still counts as a GPS unit, and nothing is thrown for a file in another
// format. A file that cannot be opened yields no line and gives false.
bool IsUnitEntry(const fs::path& entry) {
    std::ifstream in(entry, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        const auto equals = trimmed.find('=');
        if (!trimmed.empty() && trimmed[0] != '#' && equals != std::string::npos &&
            Trim(std::string_view(trimmed).substr(0, equals)) == "type") {
            return Trim(std::string_view(trimmed).substr(equals + 1)) == kType;
        }
    }
    return false;
}

}  // namespace gpssim
