#pragma once
// GPS unit entries of the device folder (DESIGN §4): a small text file named
// like the unit, in the key = value syntax of the other simulated devices
// ("#" starts a comment line). Beside it lie NAME.files/ (the files the unit
// offers by name) and NAME.trace (one line per frame, when tracing is on).
// Texts are the unit's bytes as they stand in the entry.
//
//   type = gps-unit
//   product-id = 1000
//   software-version = 330                 signed; the version times 100
//   description = GPS Unit 100 Software Version 3.30    repeatable, in order
//   protocols = P000 L001 A010 A100 D110   or "none": the unit sends no list
//   unit-id = 0xD09F1A21
//   unit-name = My Unit                    absent: request 526 goes unanswered
//   time = 2024-05-01 12:30:00             UTC; absent: the host's clock
//   inventory = 1, 250, 0x11, 006-D1234-00, 006-D1234-00, City Maps   repeatable
//   region-info = 1, 2, 3[, 4]             absent: command 63 goes unanswered
//   disconnect-timeout = 30                absent: command 685 goes unanswered
//   init-fix = 1, 2, 300                   absent: command 644 goes unanswered
//   fault.silent = 253 525                 ids of packets the unit never sends
//   fault.noise = 777                      an empty frame of this id before every answer
//   fault.file-error = 3 Busy              every file request refused with this code and text
//   fault.file-abort-after = 2             an error packet (code 4) after the 2nd data packet
//   fault.repeat-data = 2                  the 2nd data packet goes twice
//   fault.first-sequence = 255             sequence number of the first data packet
//   trace = on

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gpssim {

struct InventoryItem_t {
    std::uint8_t first = 0;
    std::uint16_t number = 0;
    std::uint32_t flags = 0;
    std::string text1;
    std::string text2;
    std::string text3;

    friend bool operator==(const InventoryItem_t&, const InventoryItem_t&) = default;
};

struct RegionInfo_t {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint32_t third = 0;
    std::optional<std::uint8_t> trailing;  // absent: the unit sends 8 bytes

    friend bool operator==(const RegionInfo_t&, const RegionInfo_t&) = default;
};

struct InitFix_t {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint16_t value = 0;

    friend bool operator==(const InitFix_t&, const InitFix_t&) = default;
};

// UTC calendar fields.
struct UnitTime_t {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    friend bool operator==(const UnitTime_t&, const UnitTime_t&) = default;
};

struct FileError_t {
    std::uint16_t code = 0;
    std::string text;

    friend bool operator==(const FileError_t&, const FileError_t&) = default;
};

struct Faults_t {
    std::set<std::uint16_t> silent;
    std::optional<std::uint16_t> noise;
    std::optional<FileError_t> fileError;
    std::optional<std::uint32_t> fileAbortAfter;
    std::optional<std::uint32_t> repeatData;
    std::optional<std::uint8_t> firstSequence;

    friend bool operator==(const Faults_t&, const Faults_t&) = default;
};

struct UnitEntry_t {
    std::uint16_t productId = 0;
    std::int16_t softwareVersion = 0;
    std::vector<std::string> descriptions;
    std::optional<std::string> protocols;
    std::uint32_t unitId = 0;
    std::optional<std::string> unitName;
    std::optional<UnitTime_t> time;
    std::vector<InventoryItem_t> inventory;
    std::optional<RegionInfo_t> regionInfo;
    std::optional<std::uint32_t> disconnectTimeout;
    std::optional<InitFix_t> initFix;
    Faults_t faults;
    bool trace = false;

    friend bool operator==(const UnitEntry_t&, const UnitEntry_t&) = default;
};

// One protocol list entry: tag letter and number.
struct ProtocolToken_t {
    char tag = 0;
    std::uint16_t number = 0;
};
// "L001 A010 D110" → the entries; glo::Exception_t for a malformed token.
std::vector<ProtocolToken_t> ParseProtocols(const std::string& text);

// The entry of a new unit: a modern unit that sends its protocol list.
UnitEntry_t DefaultUnit();

// The device folder's entry, files folder and trace of a unit.
std::filesystem::path EntryPath(const std::string& name);
std::filesystem::path FilesFolder(const std::filesystem::path& entry);
std::filesystem::path TracePath(const std::filesystem::path& entry);

// A file name the unit offers: a plain name (no separators, not "." or "..").
bool IsValidUnitFileName(std::string_view name);

// A malformed entry raises glo::Exception_t naming the origin and the line.
UnitEntry_t ParseEntry(std::string_view text, const std::string& origin);
std::string FormatEntry(const UnitEntry_t& entry);
// Sets one key as a line of the entry would (the repeatable keys start their
// lists anew); an empty value removes what the key set.
void SetKey(UnitEntry_t& entry, const std::string& key, const std::string& value);
// Applies one line of the entry: the repeatable keys add to their lists.
void AddKey(UnitEntry_t& entry, const std::string& key, const std::string& value);

// Nothing when the entry file is missing (the unit is unplugged).
std::optional<UnitEntry_t> ReadEntry(const std::filesystem::path& entry);
// Replaced atomically, so that a unit reading it sees the old or the new text.
void WriteEntry(const std::filesystem::path& entry, const UnitEntry_t& value);
// True when the entry file names a GPS unit.
bool IsUnitEntry(const std::filesystem::path& entry);

}  // namespace gpssim
