/*
 * Converts a simulated card programmer's settings between "key = value" text and
 * ProgrammerEntry_t, and does the address arithmetic for its chip. Reading goes from ReadEntry to
 * ParseEntry, which looks up each line's key in one table, lets that key's setter check and store
 * the value, and finally tests the geometry as a whole. Writing goes from WriteEntry through
 * FormatEntry into a temporary file that is renamed over the entry, after which the folder change
 * is announced. The path helpers derive the card and trace files from the entry's own path, so the
 * three stay side by side in the device folder.
 */
#include "DEVSIM_Entry.h"

#include "DEVSIM_FolderChanges.h"
#include "GLO_Exception.h"
#include "USB_DeviceDriver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace devsim {

namespace fs = std::filesystem;

// The data address just past the chip's last byte maps to the raw offset just past its last page,
// which is the raw size: 2^20 data bytes in 512-byte pages with 16 spare bytes give 2048 * 528 =
// 1081344.
std::uint64_t ChipGeometry_t::RawChipSize() const { return RawOffset(ChipSize()); }

// Every page before the address adds its spare bytes to the offset. With pageExponent 9 and 16
// spare bytes, data address 1030 is byte 6 of page 2 and lies at 2 * 528 + 6 = 1062. The result
// never points into spare bytes, and NOR addresses come back unchanged.
std::uint64_t ChipGeometry_t::RawOffset(std::uint64_t dataAddress) const {
    if (IsNor()) {
        return dataAddress;
    }
    const std::uint64_t page = dataAddress >> pageExponent;
    const std::uint64_t within = dataAddress & (PageSize() - 1);
    return page * (PageSize() + spare) + within;
}

// Answers with the block number rather than yes or no. With blockExponent 14, address 0x9000 falls
// into block 2, and nothing comes back unless 2 is in badBlocks.
std::optional<std::uint64_t> ProgrammerEntry_t::BadBlockAt(std::uint64_t dataAddress) const {
    const std::uint64_t block = dataAddress >> card.chip.blockExponent;
    return badBlocks.count(block) != 0 ? std::optional<std::uint64_t>(block) : std::nullopt;
}

namespace {

[[noreturn]] void Malformed(const std::string& origin, unsigned line, const std::string& why) {
    throw glo::Exception_t(__FILE__, __LINE__,
                           "Device entry " + origin + ", line " + std::to_string(line) + ": " + why, std::string());
}

// Carriage returns count as blanks, so an entry saved with CRLF line ends reads the same.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return std::string();
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::uint64_t ParseNumber(const std::string& text, std::uint64_t max, const std::string& origin, unsigned line) {
    // strtoull would accept a sign and wrap "-1" to the largest value, so signs are refused
    // beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        Malformed(origin, line, "\"" + text + "\" is not a number");
    }
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // look like this call's.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16, "16" is 16 and "010" is octal 8. Left-over
    // text, as in "12x", leaves end short of the terminator and is refused.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value > max) {
        Malformed(origin, line, "\"" + text + "\" is not a number up to " + std::to_string(max));
    }
    return value;
}

bool ParseSwitch(const std::string& text, const std::string& origin, unsigned line) {
    if (text == "on" || text == "1" || text == "yes") {
        return true;
    }
    if (text == "off" || text == "0" || text == "no") {
        return false;
    }
    Malformed(origin, line, "\"" + text + "\" is neither on nor off");
}

// Accepts the five names, or "0x" with exactly two hex digits, the form RequestToken produces.
// Names and prefix must be in lower case already; the fault.refuse setter sees to that.
bool IsRefusableToken(const std::string& token) {
    static const std::set<std::string> names = {"open", "bulk-read", "bulk-write", "abort-pipe", "reset"};
    if (names.count(token) != 0) {
        return true;
    }
    if (token.size() != 4 || token.compare(0, 2, "0x") != 0) {
        return false;
    }
    return std::isxdigit(static_cast<unsigned char>(token[2])) && std::isxdigit(static_cast<unsigned char>(token[3]));
}

std::string Hex(std::uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", width, static_cast<unsigned long long>(value));
    return text;
}

using Setter_t = void (*)(ProgrammerEntry_t&, const std::string&, const std::string&, unsigned);

// The cast loses nothing as long as max fits T, because ParseNumber has refused anything above
// max.
template <typename T>
T Narrow(const std::string& value, std::uint64_t max, const std::string& origin, unsigned line) {
    return static_cast<T>(ParseNumber(value, max, origin, line));
}

// Ties a key of the file to the function that checks and stores its value. A setter sees one line
// at a time, so rules that involve several keys belong in CheckGeometry.
struct Key_t {
    const char* name;
    Setter_t set;
};

// The geometry bounds keep every size inside 64 bits and a card file inside
// what a host file system takes (a chip of at most 2^40 bytes).
const Key_t kKeys[] = {
    {"type",
     [](ProgrammerEntry_t&, const std::string& v, const std::string& o, unsigned l) {
         if (v != "card-programmer") {
             Malformed(o, l, "type \"" + v + "\" is not a card programmer");
         }
     }},
    {"description",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         if (v.size() > DescriptionSize) {
             Malformed(o, l, "the description is longer than 64 bytes");
         }
         e.description = v;
     }},
    {"card",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         if (v != "inserted" && v != "none") {
             Malformed(o, l, "card must be \"inserted\" or \"none\"");
         }
         e.card.inserted = v == "inserted";
     }},
    {"card.manufacturer",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.manufacturer = Narrow<std::uint8_t>(v, 0xFF, o, l);
     }},
    {"card.device",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.device = Narrow<std::uint8_t>(v, 0xFF, o, l);
     }},
    {"card.chips",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.chips = Narrow<std::uint8_t>(v, 0xFF, o, l);
         if (e.card.chips == 0) {
             Malformed(o, l, "a card has at least one chip");
         }
     }},
    {"card.serial",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.serial = Narrow<std::uint32_t>(v, 0xFFFFFFFF, o, l);
     }},
    {"chip.size-exponent",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.chip.sizeExponent = Narrow<std::uint8_t>(v, 40, o, l);
     }},
    {"chip.block-exponent",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.chip.blockExponent = Narrow<std::uint8_t>(v, 31, o, l);
     }},
    {"chip.page-exponent",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.chip.pageExponent = Narrow<std::uint8_t>(v, 16, o, l);
     }},
    {"chip.spare",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.chip.spare = Narrow<std::uint8_t>(v, 0xFF, o, l);
     }},
    {"chip.erase-address-bytes",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.chip.eraseAddressBytes = Narrow<std::uint8_t>(v, 0xFF, o, l);
     }},
    {"chip.address-bytes",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.card.chip.addressBytes = Narrow<std::uint8_t>(v, 0xFF, o, l);
     }},
    {"card.bad-blocks",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         std::istringstream words(v);
         // Clearing first makes a repeated line replace the earlier list instead of adding to it.
         // The set drops duplicates and sorts, which CheckGeometry relies on to find the highest
         // block.
         e.badBlocks.clear();
         for (std::string word; words >> word;) {
             e.badBlocks.insert(ParseNumber(word, 0xFFFFFFFF, o, l));
         }
     }},
    {"fault.flip",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         std::istringstream words(v);
         e.faults.flips.clear();
         for (std::string word; words >> word;) {
             const auto first = word.find(':');
             // Without a first colon, second becomes npos as well and one test covers both.
             // "3:10:7" splits into page 3, byte 10 and bit 7; a further colon ends up in the bit
             // text, where ParseNumber refuses it.
             const auto second = first == std::string::npos ? first : word.find(':', first + 1);
             if (second == std::string::npos) {
                 Malformed(o, l, "\"" + word + "\" is not PAGE:BYTE:BIT");
             }
             e.faults.flips.insert(Flip_t{ParseNumber(word.substr(0, first), 0xFFFFFFFFFF, o, l),
                                          Narrow<std::uint32_t>(word.substr(first + 1, second - first - 1), 0xFFFF, o, l),
                                          Narrow<std::uint8_t>(word.substr(second + 1), 7, o, l)});
         }
     }},
    {"fault.refuse",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         std::istringstream words(v);
         std::string token;
         e.faults.refused.clear();
         while (words >> token) {
             // Lower case turns "0xA5" into the "0xa5" that RequestToken writes.
             for (char& c : token) {
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             }
             if (!IsRefusableToken(token)) {
                 Malformed(o, l, "\"" + token + "\" is no request that can be refused");
             }
             e.faults.refused.insert(token);
         }
     }},
    {"fault.short-transfer",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.shortTransfer = Narrow<std::uint32_t>(v, 0xFFFFFFFF, o, l);
     }},
    {"fault.pull-card-after",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.pullCardAfter = ParseNumber(v, std::numeric_limits<std::uint64_t>::max(), o, l);
     }},
    {"fault.pull-card-after-erase",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.pullCardAfterErase = ParseNumber(v, std::numeric_limits<std::uint64_t>::max(), o, l);
     }},
    {"fault.erases-before-pull",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.erasesBeforePull = ParseNumber(v, std::numeric_limits<std::uint64_t>::max(), o, l);
     }},
    {"fault.pull-card-after-changes",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.pullCardAfterChanges = ParseNumber(v, std::numeric_limits<std::uint64_t>::max(), o, l);
     }},
    {"fault.refuse-after-changes",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.refuseAfterChanges = ParseNumber(v, std::numeric_limits<std::uint64_t>::max(), o, l);
     }},
    {"fault.hang-after-changes",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.hangAfterChanges = ParseNumber(v, std::numeric_limits<std::uint64_t>::max(), o, l);
     }},
    {"fault.error",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.faults.error = Narrow<std::uint32_t>(v, 0xFFFFFFFF, o, l);
     }},
    {"trace",
     [](ProgrammerEntry_t& e, const std::string& v, const std::string& o, unsigned l) {
         e.trace = ParseSwitch(v, o, l);
     }},
};

// Runs after the last line has been read, since keys may come in any order and a key left out
// keeps its default, so the exponents can only be judged together.
void CheckGeometry(const ProgrammerEntry_t& entry, const std::string& origin) {
    const ChipGeometry_t& chip = entry.card.chip;
    const bool ok = chip.blockExponent <= chip.sizeExponent && chip.pageExponent <= chip.blockExponent &&
                    (chip.IsNor() ? chip.spare == 0 : true);
    if (!ok) {
        Malformed(origin, 0, "the chip geometry is inconsistent (page <= block <= chip, NOR chips have no spare)");
    }
    const Card_t& card = entry.card;
    // The set is sorted, so its last element is the highest block and one comparison covers them
    // all. The empty test comes first because rbegin of an empty set must not be dereferenced.
    if (!entry.badBlocks.empty() && *entry.badBlocks.rbegin() >= card.BlockCount()) {
        Malformed(origin, 0, "a bad block lies beyond the card's " + std::to_string(card.BlockCount()) + " blocks");
    }
    for (const Flip_t& flip : entry.faults.flips) {
        // The byte counts within the raw page, spare included: 2048-byte pages with 64 spare bytes
        // allow bytes 0 to 2111. A NOR chip admits no flip at all.
        const bool inside = !chip.IsNor() && flip.page < (card.DataSize() >> chip.pageExponent) &&
                            flip.byte < chip.PageSize() + chip.spare;
        if (!inside) {
            Malformed(origin, 0, "a flipped bit lies outside the NAND card's raw pages");
        }
    }
}

}  // namespace

// The driver layer decides where the device folder is, as it decides from
// the folder whether to simulate.
fs::path DeviceDirectory() { return usb::GetDeviceFolder(); }

// Fixed ranges are used instead of isalnum, whose answer depends on the locale. Leaving out the
// dot keeps ".card", ".trace" and ".tmp" files from being taken for entries, and leaving out the
// slash keeps a name inside the folder.
bool IsValidEntryName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

fs::path EntryPath(const std::string& name) { return DeviceDirectory() / name; }

// Appends to the whole file name and replaces no extension, so "prog1" becomes "prog1.card" in the
// same folder.
fs::path CardFilePath(const fs::path& entry) {
    fs::path path = entry;
    path += ".card";
    return path;
}

fs::path TraceFilePath(const fs::path& entry) {
    fs::path path = entry;
    path += ".trace";
    return path;
}

// Gives a request byte in the spelling that faults.refused holds, so 0xA5 becomes "0xa5"; a change
// here needs the same change in IsRefusableToken.
std::string RequestToken(std::uint8_t request) { return Hex(request, 2); }

// Starts from a default entry and applies the lines in order, so keys left out keep their defaults
// and a repeated key takes its last value. A bad line throws, and no half-filled entry gets out.
ProgrammerEntry_t ParseEntry(std::string_view text, const std::string& origin) {
    ProgrammerEntry_t entry;
    bool typed = false;
    unsigned lineNumber = 0;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        // Splits at the first "=", so a value may contain more of them: "description = a=b" gives
        // "a=b". A "#" further along a line belongs to the value.
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) {
            Malformed(origin, lineNumber, "no \"key = value\"");
        }
        const std::string key = Trim(std::string_view(trimmed).substr(0, equals));
        const std::string value = Trim(std::string_view(trimmed).substr(equals + 1));
        const Key_t* found = nullptr;
        for (const Key_t& candidate : kKeys) {
            if (key == candidate.name) {
                found = &candidate;
            }
        }
        if (found == nullptr) {
            Malformed(origin, lineNumber, "unknown key \"" + key + "\"");
        }
        found->set(entry, value, origin, lineNumber);
        typed = typed || key == "type";
    }
    if (!typed) {
        Malformed(origin, lineNumber, "no \"type\" line");
    }
    CheckGeometry(entry, origin);
    return entry;
}

// Uses the keys that kKeys reads, so a new setting needs a place in both. The text is built from
// the value alone, so comments and line order of an entry edited by hand are lost when it is
// rewritten.
std::string FormatEntry(const ProgrammerEntry_t& value) {
    const Card_t& card = value.card;
    const ChipGeometry_t& chip = card.chip;
    std::ostringstream out;
    // The one-byte numbers go through unsigned{} because a stream would print them as characters.
    out << "# Simulated card programmer (see devsim --help)\n"
        << "type = card-programmer\n"
        << "description = " << value.description << "\n"
        << "card = " << (card.inserted ? "inserted" : "none") << "\n"
        << "card.manufacturer = " << Hex(card.manufacturer, 2) << "\n"
        << "card.device = " << Hex(card.device, 2) << "\n"
        << "card.chips = " << unsigned{card.chips} << "\n"
        << "card.serial = " << Hex(card.serial, 8) << "\n"
        << "chip.size-exponent = " << unsigned{chip.sizeExponent} << "\n"
        << "chip.block-exponent = " << unsigned{chip.blockExponent} << "\n"
        << "chip.page-exponent = " << unsigned{chip.pageExponent} << "\n"
        << "chip.spare = " << unsigned{chip.spare} << "\n"
        << "chip.erase-address-bytes = " << unsigned{chip.eraseAddressBytes} << "\n"
        << "chip.address-bytes = " << unsigned{chip.addressBytes} << "\n";
    if (!value.badBlocks.empty()) {
        out << "card.bad-blocks =";
        for (std::uint64_t block : value.badBlocks) {
            out << ' ' << block;
        }
        out << "\n";
    }
    if (!value.faults.refused.empty()) {
        out << "fault.refuse =";
        for (const std::string& token : value.faults.refused) {
            out << ' ' << token;
        }
        out << "\n";
    }
    if (value.faults.shortTransfer) {
        out << "fault.short-transfer = " << *value.faults.shortTransfer << "\n";
    }
    if (value.faults.pullCardAfter) {
        out << "fault.pull-card-after = " << *value.faults.pullCardAfter << "\n";
    }
    if (value.faults.pullCardAfterErase) {
        out << "fault.pull-card-after-erase = " << *value.faults.pullCardAfterErase << "\n";
    }
    // A plain number, for which 0 means that no line is written; the optional faults around it are
    // written even when they hold 0.
    if (value.faults.erasesBeforePull != 0) {
        out << "fault.erases-before-pull = " << value.faults.erasesBeforePull << "\n";
    }
    if (value.faults.pullCardAfterChanges) {
        out << "fault.pull-card-after-changes = " << *value.faults.pullCardAfterChanges << "\n";
    }
    if (value.faults.refuseAfterChanges) {
        out << "fault.refuse-after-changes = " << *value.faults.refuseAfterChanges << "\n";
    }
    if (value.faults.hangAfterChanges) {
        out << "fault.hang-after-changes = " << *value.faults.hangAfterChanges << "\n";
    }
    if (value.faults.error) {
        out << "fault.error = " << *value.faults.error << "\n";
    }
    if (!value.faults.flips.empty()) {
        out << "fault.flip =";
        for (const Flip_t& flip : value.faults.flips) {
            out << ' ' << flip.page << ':' << flip.byte << ':' << unsigned{flip.bit};
        }
        out << "\n";
    }
    out << "trace = " << (value.trace ? "on" : "off") << "\n";
    return out.str();
}

// Nothing comes back only when the file cannot be opened; a file that opens but does not parse
// throws. Callers can thus tell a missing device from a broken entry.
std::optional<ProgrammerEntry_t> ReadEntry(const fs::path& entry) {
    std::ifstream in(entry, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseEntry(text.str(), entry.string());
}

// Writes the text aside and renames it over the entry, so a reader sees either the old text or the
// new one, not half of it.
void WriteEntry(const fs::path& entry, const ProgrammerEntry_t& value) {
    // A description with a line break would end the value early on reading.
    if (value.description.find_first_of("\r\n") != std::string::npos || value.description.size() > DescriptionSize) {
        throw glo::Exception_t(__FILE__, __LINE__,
                               std::string("A description is one line of at most 64 bytes"), std::string());
    }
    fs::path temporary = entry;
    // The process id keeps two processes from writing the same temporary file. It lies beside the
    // entry because a rename does not work across file systems.
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << FormatEntry(value);
        out.flush();
        // The flush before this test forces buffered text out, so a full disk shows up while the
        // old entry is still in place.
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw glo::Exception_t(__FILE__, __LINE__, "Cannot write the device entry " + entry.string(),
                                   std::string());
        }
    }
    std::error_code error;
    fs::rename(temporary, entry, error);
    if (error) {
        fs::remove(temporary, error);
        throw glo::Exception_t(__FILE__, __LINE__, "Cannot replace the device entry " + entry.string(),
                               std::string());
    }
    // Comes after the rename, so that whoever reacts to the change reads the new entry.
    FolderChanges_t::Announce(entry.parent_path());
}

}  // namespace devsim
