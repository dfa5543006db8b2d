// devsim: plugs simulated card programmers in and out of the device folder,
// sets their faults, and copies their cards' contents in and out.

#include "DEVSIM_Devices.h"
#include "DEVSIM_Entry.h"
#include "DEVSIM_Factory.h"
#include "GLO_Exception.h"
#include "USB_CardGeometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Run prints this for help and for an empty command line. The options are repeated here by hand,
// so a change to the command table in Run needs one here too.
const char kUsage[] =
    "usage: devsim [--dir FOLDER] COMMAND ...\n"
    "\n"
    "Simulated card programmers live in the device folder ($VORLIX_DEVICE_DIR, else\n"
    "$XDG_DATA_HOME/vorlix/devices, else ~/.local/share/vorlix/devices). A programmer\n"
    "is plugged in while its entry exists; data card programmers are named\n"
    "vrlx1200-N, aviation data card programmers vrlx1300-N (N = 0 to 31).\n"
    "\n"
    "commands:\n"
    "  create NAME (--chip MFR:DEV | --kind K) [--chips N] [--serial X]\n"
    "         [--description TEXT] [--geometry SIZE,BLOCK,PAGE,SPARE,ERASE,ADDR]\n"
    "         [--bad-blocks LIST] [--no-table] [--table-copies LIST] [--no-card] [--replace]\n"
    "      plug in a programmer with a blank card. --chip gives the chip codes in\n"
    "      hexadecimal (01:41 is the 4 MB NOR aviation card); --kind picks a chip of\n"
    "      an aviation card kind (1: 98:79, 2: EC:DA, 3: 01:AD, 4: 01:41). Chips\n"
    "      outside the chip table need --geometry (exponents and byte counts).\n"
    "      A NAND card leaves the factory with its bad-block table in block 0:\n"
    "      --bad-blocks: erase blocks (across the card) that are physically bad,\n"
    "      marked and listed in the table; --no-table: none in block 0;\n"
    "      --table-copies: copies of the table in these blocks too.\n"
    "  list                       the plugged-in devices\n"
    "  show NAME                  a device's entry\n"
    "  dump NAME FILE [--raw] [--length N]\n"
    "      copy the card's data bytes (with --raw also the NAND spare bytes)\n"
    "  load NAME FILE [--raw] [--offset N]\n"
    "      put a file's bytes onto the card as they are, as prepared at the factory\n"
    "  eject NAME                 take the card out (its contents stay)\n"
    "  insert NAME                put the card back in\n"
    "  fault NAME [--refuse LIST] [--short-transfer N] [--pull-card-after N]\n"
    "             [--flip LIST] [--error CODE] [--clear]\n"
    "      --refuse: request codes (0x81 ... 0x8c) and open, bulk-read, bulk-write,\n"
    "      abort-pipe, reset, separated by commas or blanks, refused (stalled);\n"
    "      --short-transfer: bulk transfers move at most N bytes;\n"
    "      --pull-card-after: the card is pulled when a write passes N bytes;\n"
    "      --error: the Windows error code of the requests these faults fail\n"
    "      (1117 unless given);\n"
    "      --flip: PAGE:BYTE:BIT bits of NAND pages that read flipped (page across\n"
    "      the card, byte within the raw page of data and spare bytes);\n"
    "      --clear: no faults\n"
    "  trace NAME on|off          record every control call in NAME.trace\n"
    "  remove NAME                unplug the device and delete its card\n"
    "  chips                      the chip table\n";

// A mistake in the command line itself. main turns it into exit status 2, while other failures
// give 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words of a command: positional arguments and "--name value" options.
class Arguments {
public:
    // Sorts the words by the command's own option list, where the flag says whether an option
    // takes a value. For "vrlx1300-0 card.img --length 512" this gives two positional words and
    // one option with the value "512". Options may stand before, between or after the positional
    // words, and a repeated option keeps its last value.
    Arguments(std::vector<std::string> words, const std::map<std::string, bool>& known) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            // Matches "--" at the start of the word only; a word with a single dash counts as
            // positional.
            if (word.rfind("--", 0) != 0) {
                m_positional.push_back(word);
                continue;
            }
            const auto option = known.find(word);
            if (option == known.end()) {
                throw UsageError("unknown option " + word);
            }
            if (!option->second) {
                // A switch is stored with an empty value, so that Has finds it.
                m_options[word] = "";
            } else if (i + 1 < words.size()) {
                // The next word is taken as the value whatever it looks like, even if it starts
                // with "--", and the loop then skips it.
                m_options[word] = words[++i];
            } else {
                throw UsageError(word + " needs a value");
            }
        }
    }
    std::string Positional(std::size_t index, const char* what) const {
        if (index >= m_positional.size()) {
            throw UsageError(std::string("missing ") + what);
        }
        return m_positional[index];
    }
    // Catches surplus words and names the first of them. Too few words are caught by Positional,
    // so a command uses both.
    void ExpectPositionals(std::size_t count) const {
        if (m_positional.size() > count) {
            throw UsageError("unexpected argument " + m_positional[count]);
        }
    }
    bool Has(const std::string& name) const { return m_options.count(name) != 0; }
    // Gives a copy, which Fault relies on when it edits the text in place. Nothing is returned for
    // an option that was not given, an empty string for a switch.
    std::optional<std::string> Get(const std::string& name) const {
        const auto found = m_options.find(name);
        return found == m_options.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_options;
};

// Reads a whole word as a number from 0 to max. Base 0 goes by the prefix: "0xCAFE" is 51966, "10"
// is ten and "010" is eight. Callers pass the largest value of their target type as max, so their
// casts lose nothing.
std::uint64_t Number(const std::string& text, std::uint64_t max, int base = 0) {
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an older error
    // would otherwise be taken for one of this call.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    // strtoull alone would accept "12x" as 12 and wrap "-1" round to the largest value; the checks
    // on the end pointer and the sign refuse both. The errno check matters most when max is
    // UINT64_MAX, where the comparison with max can't fail.
    if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0' || value > max) {
        throw UsageError("\"" + text + "\" is not a number up to " + std::to_string(max));
    }
    return value;
}

// Two upper-case digits with a leading zero: 10 gives "0A".
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string Size(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // Divides only while nothing is lost: 4194304 becomes "4 MB", but 1536 stays "1536 bytes". The
    // limit on unit keeps the index inside the array.
    while (bytes >= 1024 && bytes % 1024 == 0 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + units[unit];
}

// Takes over the six values that a device entry keeps of a chip; the table offset and length stay
// behind in the driver's geometry. Create also uses the result to compare a given geometry with
// the chip table. The values are filled in by position, in the same order as in ParseGeometry.
devsim::ChipGeometry_t FromTable(const usb::CardGeometry_t& g) {
    return devsim::ChipGeometry_t{static_cast<std::uint8_t>(g.deviceSizeExponent),
                                  g.blockSizeExponent,
                                  g.pageSizeExponent,
                                  g.spareSize,
                                  g.eraseAddressBytes,
                                  g.readWriteAddressBytes};
}

// The first three numbers are exponents, the others byte counts: "20,16,0,0,0,4" is a chip of 1 MB
// with 64 KB blocks, and its page exponent 0 means NOR. An empty field between commas is refused
// by Number.
devsim::ChipGeometry_t ParseGeometry(const std::string& text) {
    std::vector<std::uint8_t> values;
    std::istringstream fields(text);
    for (std::string field; std::getline(fields, field, ',');) {
        values.push_back(static_cast<std::uint8_t>(Number(field, 255)));
    }
    if (values.size() != 6) {
        throw UsageError("--geometry takes six numbers: SIZE,BLOCK,PAGE,SPARE,ERASE,ADDR");
    }
    return devsim::ChipGeometry_t{values[0], values[1], values[2], values[3], values[4], values[5]};
}

// Numbers separated by commas or blanks.
std::set<std::uint64_t> NumberList(std::string text, std::uint64_t max) {
    // The text is a copy, so it can be changed here. The set sorts the numbers and drops repeats:
    // "9,5 5" gives 5 and 9. An empty text gives an empty set, not an error.
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    std::set<std::uint64_t> numbers;
    for (std::string word; words >> word;) {
        numbers.insert(Number(word, max));
    }
    return numbers;
}

// A chip of each aviation card kind, by the kind's number, as the card kinds'
// table gives them: its own list here, not the driver's, whose cards the
// simulated programmers test.
struct KindChip_t {
    // Kept as text and compared with the option's value as typed, so "04" is not kind 4.
    const char* kind;
    std::uint8_t manufacturer;
    std::uint8_t device;
};
constexpr KindChip_t kNand128Chip = {"1", 0x98, 0x79};      // NAND aviation card of 128 MB
constexpr KindChip_t kNand256Chip = {"2", 0xEC, 0xDA};      // NAND aviation card of 256 MB
constexpr KindChip_t kOtherNorChip = {"3", 0x01, 0xAD};     // a NOR card of another kind
constexpr KindChip_t kNorAviationChip = {"4", 0x01, 0x41};  // the NOR aviation card
constexpr KindChip_t kKindChips[] = {kNand128Chip, kNand256Chip, kOtherNorChip, kNorAviationChip};

// Sets the chip codes first and the geometry second. If both --kind and --chip are given, --kind
// wins and --chip is not looked at.
void ChooseChip(const Arguments& args, devsim::Card_t& card) {
    if (const auto kind = args.Get("--kind")) {
        const auto found = std::find_if(std::begin(kKindChips), std::end(kKindChips),
                                        [&](const KindChip_t& chip) { return *kind == chip.kind; });
        if (found == std::end(kKindChips)) {
            throw UsageError("--kind is 1, 2, 3 or 4");
        }
        card.manufacturer = found->manufacturer;
        card.device = found->device;
    } else if (const auto chip = args.Get("--chip")) {
        const auto colon = chip->find(':');
        if (colon == std::string::npos) {
            throw UsageError("--chip takes MFR:DEV in hexadecimal, for example 01:41");
        }
        // Base 16 makes the prefix unnecessary: "98:79" gives 0x98 and 0x79. An empty half, as in
        // "98:", is refused by Number.
        card.manufacturer = static_cast<std::uint8_t>(Number(chip->substr(0, colon), 255, 16));
        card.device = static_cast<std::uint8_t>(Number(chip->substr(colon + 1), 255, 16));
    } else {
        throw UsageError("create needs --chip or --kind");
    }
    // A given geometry is used without asking the chip table, so it works for unlisted chips and
    // also replaces the listed geometry of a known one.
    if (const auto geometry = args.Get("--geometry")) {
        card.chip = ParseGeometry(*geometry);
        return;
    }
    const glo::Optional_t<usb::CardGeometry_t> known = usb::FindCardGeometry(card.manufacturer, card.device);
    if (!known.IsSet()) {
        throw UsageError("chip " + Hex2(card.manufacturer) + ":" + Hex2(card.device) +
                         " is not in the chip table; give its --geometry");
    }
    card.chip = FromTable(known.Get());
}

// Builds the entry and the table request in memory, and checks the command line in full before
// CreateProgrammer is called. A usage error therefore plugs nothing in.
int Create(const Arguments& args) {
    const std::string name = args.Positional(0, "device name");
    args.ExpectPositionals(1);
    devsim::ProgrammerEntry_t entry;
    entry.description = args.Get("--description").value_or("VORLIX HS Card Programmer");
    ChooseChip(args, entry.card);
    entry.card.chips = static_cast<std::uint8_t>(Number(args.Get("--chips").value_or("1"), 255));
    // Number limits the value from above only, so zero needs its own check.
    if (entry.card.chips == 0) {
        throw UsageError("a card has at least one chip");
    }
    // A serial of 0 given on the command line is kept as 0; only a missing option leads to a
    // random one.
    entry.card.serial = args.Has("--serial") ? static_cast<std::uint32_t>(Number(*args.Get("--serial"), 0xFFFFFFFF))
                                             : std::random_device()();
    // Without a card the entry still describes one, so that a later insert has something to put
    // in.
    entry.card.inserted = !args.Has("--no-card");
    if (const auto bad = args.Get("--bad-blocks")) {
        entry.badBlocks = NumberList(*bad, 0xFFFFFFFF);
    }
    devsim::FactoryTable_t table;
    table.inBlock0 = !args.Has("--no-table");
    if (const auto copies = args.Get("--table-copies")) {
        table.copies = NumberList(*copies, 0xFFFFFFFF);
    }
    // Checks the text as the simulator will read it.
    devsim::ParseEntry(devsim::FormatEntry(entry), name);
    // inBlock0 is true unless --no-table is given, also for a NOR card, so it can't count as a
    // request here. Only the two lists, which the user must have typed, are refused.
    if (entry.card.chip.IsNor()) {
        if (!entry.badBlocks.empty() || !table.copies.empty()) {
            throw UsageError("bad blocks and table copies are for NAND cards");
        }
        devsim::CreateProgrammer(name, entry, args.Has("--replace"));
        return 0;
    }
    const glo::Optional_t<usb::CardGeometry_t> known = usb::FindCardGeometry(entry.card.manufacturer, entry.card.device);
    const bool anyTable = table.inBlock0 || !table.copies.empty();
    // Placing the table needs its offset and length, which come from the chip table and not from
    // the six --geometry numbers. A chip that is unlisted, or listed with other values, therefore
    // can't have a table: 98:A2 with 24,14,9,16,2,3 ends here unless --no-table is given.
    if (anyTable && (!known.IsSet() || !(FromTable(known.Get()) == entry.card.chip))) {
        throw UsageError("a bad-block table needs a chip of the chip table and its geometry; give --no-table");
    }
    // The programmer has to exist before the next step, which writes into the card file that
    // belongs to its entry.
    devsim::CreateProgrammer(name, entry, args.Has("--replace"));
    if (anyTable) {
        // Reading the known geometry is allowed here because the check above has thrown if a table
        // is wanted and the chip is not listed.
        devsim::PrepareFactoryCard(name, entry, known.Get(), table);
    }
    return 0;
}

// Goes by the start of the name alone, not by the card in the programmer.
std::string Family(const std::string& name) {
    if (name.rfind("vrlx1200-", 0) == 0) {
        return "data card programmer";
    }
    if (name.rfind("vrlx1300-", 0) == 0) {
        return "aviation data card programmer";
    }
    return "card programmer";
}

// The kind the driver finds for a chip, by its number after the prefix;
// nothing for no kind.
std::string KindText(usb::CardKind_t kind, const std::string& prefix) {
    // The prefix is dropped together with the number, so callers can append the result without a
    // check of their own.
    return kind != usb::CardKind_t::Unknown ? prefix + std::to_string(static_cast<unsigned>(kind)) : "";
}

// Two 128 MB chips, for example, give "card 98:79 x2 (256 MB NAND, kind 1) serial 00000000". Size
// and type come from the entry's geometry, but the kind comes from the chip table by the codes, so
// a card with its own --geometry shows the kind of the listed chip.
std::string DescribeCard(const devsim::Card_t& card) {
    std::string text = "card " + Hex2(card.manufacturer) + ":" + Hex2(card.device);
    text += card.chips > 1 ? " x" + std::to_string(card.chips) : "";
    text += " (" + Size(card.DataSize()) + (card.chip.IsNor() ? " NOR" : " NAND");
    const glo::Optional_t<usb::CardGeometry_t> known = usb::FindCardGeometry(card.manufacturer, card.device);
    if (known.IsSet()) {
        text += KindText(usb::ClassifyCardGeometry(known.Get()), ", kind ");
    } else {
        text += ", not in the chip table";
    }
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", card.serial);
    text += ") serial " + std::string(serial);
    // For an ejected card the full description stays, set in brackets, since its contents are
    // kept.
    return card.inserted ? text : "no card (" + text + " out)";
}

// Brings its own leading separator and is empty when there is nothing to tell, so List can join
// the parts directly. DescribeFaults does the same.
std::string DescribeBadBlocks(const std::set<std::uint64_t>& blocks) {
    std::string list;
    for (std::uint64_t block : blocks) {
        list += (list.empty() ? "" : ",") + std::to_string(block);
    }
    return list.empty() ? "" : "; bad blocks " + list;
}

std::string DescribeFaults(const devsim::Faults_t& faults) {
    std::string text;
    // The text first collects the bare token list and gets its " refuse " label afterwards,
    // because the commas depend on whether it is still empty.
    for (const std::string& token : faults.refused) {
        text += (text.empty() ? "" : ",") + token;
    }
    text = text.empty() ? "" : " refuse " + text;
    // These tests ask whether a value is set, not whether it is nonzero, so a limit of 0 is shown
    // too.
    if (faults.shortTransfer) {
        text += " short-transfer " + std::to_string(*faults.shortTransfer);
    }
    if (faults.pullCardAfter) {
        text += " pull-card-after " + std::to_string(*faults.pullCardAfter);
    }
    if (faults.error) {
        text += " error " + std::to_string(*faults.error);
    }
    for (const devsim::Flip_t& flip : faults.flips) {
        text += " flip " + std::to_string(flip.page) + ":" + std::to_string(flip.byte) + ":" + std::to_string(flip.bit);
    }
    return text.empty() ? "" : "; faults:" + text;
}

int List(const Arguments& args) {
    args.ExpectPositionals(0);
    int status = 0;
    for (const std::string& name : devsim::ListDevices()) {
        // The handler sits inside the loop so that one unreadable entry does not hide the devices
        // after it. It gets a line of its own, and the command then ends with status 1.
        try {
            const devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(name);
            std::cout << name << ": " << Family(name) << " \"" << entry.description << "\"; "
                      << DescribeCard(entry.card) << DescribeBadBlocks(entry.badBlocks) << DescribeFaults(entry.faults) << (entry.trace ? "; trace on" : "")
                      << "\n";
        } catch (const glo::Exception_t& e) {
            std::cout << name << ": unusable: " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}

int Show(const Arguments& args) {
    const std::string name = args.Positional(0, "device name");
    args.ExpectPositionals(1);
    // Shows the entry as read and formatted again, which also proves that it can be parsed.
    std::cout << devsim::FormatEntry(devsim::GetProgrammer(name));
    return 0;
}

int Dump(const Arguments& args) {
    const std::string name = args.Positional(0, "device name");
    const std::string file = args.Positional(1, "file");
    args.ExpectPositionals(2);
    // Stays unset without --length, which keeps "the whole card" apart from a length of 0.
    std::optional<std::uint64_t> length;
    if (const auto text = args.Get("--length")) {
        length = Number(*text, UINT64_MAX);
    }
    devsim::DumpCard(name, file, args.Has("--raw"), length);
    return 0;
}

int Load(const Arguments& args) {
    const std::string name = args.Positional(0, "device name");
    const std::string file = args.Positional(1, "file");
    args.ExpectPositionals(2);
    // The offset is 0 unless given. With UINT64_MAX as the limit, Number refuses only what does
    // not fit 64 bits.
    devsim::LoadCard(name, file, Number(args.Get("--offset").value_or("0"), UINT64_MAX), args.Has("--raw"));
    return 0;
}

// Serves both eject and insert. The entry is read, one flag is changed and the result is written
// back, so chip, serial and faults stay as they were.
int Insert(const Arguments& args, bool inserted) {
    const std::string name = args.Positional(0, "device name");
    args.ExpectPositionals(1);
    devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(name);
    entry.card.inserted = inserted;
    devsim::SetProgrammer(name, entry);
    return 0;
}

// Changes the faults named on the command line and keeps the others. The entry is stored in the
// last step, so a bad value in one option leaves the stored faults untouched.
int Fault(const Arguments& args) {
    const std::string name = args.Positional(0, "device name");
    args.ExpectPositionals(1);
    devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(name);
    // Handled before the other options wherever it stands in the command line: "--error 5 --clear"
    // leaves error 5 as the one fault.
    if (args.Has("--clear")) {
        entry.faults = devsim::Faults_t{};
    }
    if (auto refuse = args.Get("--refuse")) {
        for (char& c : *refuse) {
            c = c == ',' ? ' ' : c;
        }
        entry.faults.refused.clear();
        // A minimal entry is parsed just for its token list, so the words pass the same check as
        // in an entry file. An unknown one such as "launch" is refused there and ends with status
        // 1, not 2.
        const devsim::ProgrammerEntry_t parsed = devsim::ParseEntry("type = card-programmer\nfault.refuse = " + *refuse, name);
        entry.faults.refused = parsed.faults.refused;
    }
    if (const auto limit = args.Get("--short-transfer")) {
        entry.faults.shortTransfer = static_cast<std::uint32_t>(Number(*limit, 0xFFFFFFFF));
    }
    if (const auto after = args.Get("--pull-card-after")) {
        entry.faults.pullCardAfter = Number(*after, UINT64_MAX);
    }
    if (const auto code = args.Get("--error")) {
        entry.faults.error = static_cast<std::uint32_t>(Number(*code, 0xFFFFFFFF));
    }
    if (auto flips = args.Get("--flip")) {
        std::replace(flips->begin(), flips->end(), ',', ' ');
        // Here the new line is parsed behind the full entry, since whether a flip is valid depends
        // on the card: byte 528 is refused for a raw page of 528 bytes.
        const std::string text = devsim::FormatEntry(entry) + "fault.flip = " + *flips + "\n";
        entry.faults.flips = devsim::ParseEntry(text, name).faults.flips;
    }
    devsim::SetProgrammer(name, entry);
    return 0;
}

int Trace(const Arguments& args) {
    const std::string name = args.Positional(0, "device name");
    const std::string state = args.Positional(1, "on or off");
    args.ExpectPositionals(2);
    // Checked before the entry is read, so a wrong word is reported even if the device does not
    // exist.
    if (state != "on" && state != "off") {
        throw UsageError("trace takes on or off");
    }
    devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(name);
    entry.trace = state == "on";
    devsim::SetProgrammer(name, entry);
    return 0;
}

int Remove(const Arguments& args) {
    const std::string name = args.Positional(0, "device name");
    args.ExpectPositionals(1);
    // A missing device is reported by the return value and not by an exception, hence the message
    // and status 1 here.
    if (!devsim::RemoveDevice(name)) {
        std::cerr << "devsim: there is no device " << name << "\n";
        return 1;
    }
    return 0;
}

int Chips(const Arguments& args) {
    args.ExpectPositionals(0);
    unsigned number = 0;
    for (const usb::ChipTableEntry_t& entry : usb::ChipTable) {
        const usb::CardGeometry_t& g = entry.geometry;
        // A table entry may leave the manufacturer open; such a line shows "**" in its place.
        const std::string maker = entry.key.manufacturer ? Hex2(*entry.key.manufacturer) : "**";
        // The shift is done in 64 bits, so an exponent of 32 or more still gives the right size;
        // 27 gives 128 MB.
        std::cout << ++number << "\t" << maker << ":" << Hex2(entry.key.device) << "\t"
                  << Size(std::uint64_t{1} << g.deviceSizeExponent) << (g.pageSizeExponent == 0 ? " NOR" : " NAND")
                  << KindText(usb::ClassifyCardGeometry(g), "\tkind ") << "\n";
    }
    return 0;
}

// Takes the command line apart from the front: folder option, command word, then the rest for
// Arguments.
int Run(std::vector<std::string> words) {
    // Recognised only ahead of the command. The folder is handed on through the environment, so
    // this must happen before a command touches the device folder.
    if (words.size() >= 2 && words[0] == "--dir") {
        ::setenv("VORLIX_DEVICE_DIR", words[1].c_str(), 1);
        words.erase(words.begin(), words.begin() + 2);
    }
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        std::cout << kUsage;
        // An empty command line prints the same text as help but counts as a mistake.
        return words.empty() ? 2 : 0;
    }
    const std::string command = words[0];
    // With the command word gone, positional word 0 is the device name.
    words.erase(words.begin());
    struct Command {
        // A plain function pointer is enough, since the lambdas for eject and insert capture
        // nothing.
        int (*run)(const Arguments&);
        std::map<std::string, bool> options;  // option name, takes a value
    };
    // An option missing from a command's list is refused for that command, so "eject vrlx1300-0
    // --raw" ends with status 2. The flag must be right as well: it decides whether the following
    // word is swallowed as a value.
    const std::map<std::string, Command> commands = {
        {"create", {&Create, {{"--chip", true}, {"--kind", true}, {"--chips", true}, {"--serial", true},
                              {"--description", true}, {"--geometry", true}, {"--no-card", false},
                              {"--replace", false}, {"--bad-blocks", true}, {"--no-table", false},
                              {"--table-copies", true}}}},
        {"list", {&List, {}}},
        {"show", {&Show, {}}},
        {"dump", {&Dump, {{"--raw", false}, {"--length", true}}}},
        {"load", {&Load, {{"--raw", false}, {"--offset", true}}}},
        {"eject", {[](const Arguments& a) { return Insert(a, false); }, {}}},
        {"insert", {[](const Arguments& a) { return Insert(a, true); }, {}}},
        {"fault", {&Fault, {{"--refuse", true}, {"--short-transfer", true}, {"--pull-card-after", true}, {"--error", true},
                            {"--flip", true}, {"--clear", false}}}},
        {"trace", {&Trace, {}}},
        {"remove", {&Remove, {}}},
        {"chips", {&Chips, {}}},
    };
    // The command must be found before the words are sorted, because its options decide what is a
    // value and what is positional.
    const auto found = commands.find(command);
    if (found == commands.end()) {
        throw UsageError("unknown command " + command);
    }
    return found->second.run(Arguments(words, found->second.options));
}

}  // namespace

// Turns each outcome into the exit status that scripts and tests rely on: the command's own
// result, 2 for a usage error and 1 for other exceptions. The usage handler must stay ahead of the
// one for std::exception, which would also match it and return 1.
int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "devsim: " << e.what() << "\n(devsim --help shows the commands)\n";
        return 2;
    } catch (const glo::Exception_t& e) {
        std::cerr << "devsim: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << "\n";
        return 1;
    }
}
