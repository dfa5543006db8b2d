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
//   avd-info = 0x100, 0x200, 01020304050607, 3    aviation database: unit id offset,
//                                          part number offset, the 7-byte part number
//                                          in hexadecimal, region (answered to command
//                                          14 as D901 or D902 when A901 lists one)
//   taws = TAWS-1234, 4                    a TAWS part number and region ("none"), up to 3
//   usb.version = 1                        the driver's interface version
//   usb.packet-size = 64                   the USB packet size of the pipes
//   usb.max-transfer = 4096                the unit's answer to the size request 16
//   fault.no-session = on                  the session request 5 goes unanswered
//   fault.no-max-transfer = on             the size request 16 goes unanswered
//   fault.slow = 200                       every answer on USB comes this many ms late
//   fault.region-status = 3                the region start (75) is refused with this status
//   fault.data-abort-after = 5             after 5 data packets the unit ends the transfer
//                                          (74 for a region, 37 for the aviation database)
//   fault.prepare-answer = 7               command 13 is answered with this command, not 12
//   fault.image-end-after = 1000           every image the unit reads out ends after 1000 bytes
//   fault.nak-every = 5                    serial: every 5th frame from the PC is NAKed
//   fault.lost-ack-every = 4               serial: every 4th ACK of the unit is never sent
//   fault.bad-checksum-every = 3           serial: every 3rd frame of the unit has a wrong checksum
//   fault.line-paced = on                  serial: bytes leave at the line rate
//   fault.unplug-after = 6                 serial: the port goes away after the 6th frame from the PC
//   fault.accept-rate = 57000              serial: the rate request 48 is answered with this rate
//   fault.deaf-above = 57600               serial: at higher rates the unit hears nothing
//   fault.rate-ack-missed = 9600           serial: the PC's ACK of the unit's first answer to
//                                          a request for 9600 never reaches it, so it stays
//   fault.lost-pc-ack-every = 3            serial: the PC's ACK of every 3rd frame of the unit
//                                          never reaches it, so it sends that frame again
//   fault.late = 49 300                    serial: a frame of the unit with id 49 leaves 300 ms
//                                          after it would have
//   fault.late-ack = 75 2500               serial: the unit takes a frame of id 75 (and what the
//                                          PC sends after it) 2500 ms late, ACK and all
//   fault.ignore-abort = on                the abort command (10 carrying 0) stops nothing: the
//                                          unit sends what it was about to send
//   trace = on
//
// Beside the entry the unit keeps what it was sent: NAME.region-ID (the
// region of that id, rewritten from its start) and NAME.avd (the aviation
// database memory, cleared by command 13).

#include <array>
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

// A frame id and a delay in milliseconds.
struct LateFrame_t {
    std::uint16_t id = 0;
    std::uint32_t delay = 0;

    friend bool operator==(const LateFrame_t&, const LateFrame_t&) = default;
};

struct Faults_t {
    std::set<std::uint16_t> silent;
    std::optional<std::uint16_t> noise;
    std::optional<FileError_t> fileError;
    std::optional<std::uint32_t> fileAbortAfter;
    std::optional<std::uint32_t> repeatData;
    std::optional<std::uint8_t> firstSequence;
    bool noSession = false;
    bool noMaxTransfer = false;
    std::optional<std::uint32_t> slow;  // milliseconds
    std::optional<std::uint16_t> regionStatus;
    std::optional<std::uint32_t> dataAbortAfter;
    std::optional<std::uint16_t> prepareAnswer;
    // The unit ends every image it reads out after this many pixel bytes.
    std::optional<std::uint32_t> imageEndAfter;
    // Serial front end: every n-th frame from the PC is NAKed, every n-th
    // ACK of the unit is never sent, every n-th frame of the unit goes with
    // a wrong checksum, bytes are paced at the line rate, the port is pulled
    // after the n-th frame from the PC.
    std::optional<std::uint32_t> nakEvery;
    std::optional<std::uint32_t> lostAckEvery;
    std::optional<std::uint32_t> badChecksumEvery;
    bool linePaced = false;
    std::optional<std::uint32_t> unplugAfter;
    // Serial rate change: the rate the unit accepts whatever was asked, and
    // the highest rate at which it still hears the PC.
    std::optional<std::uint32_t> acceptRate;
    std::optional<std::uint32_t> deafAbove;
    // The rate whose first accepted request the unit answers without ever
    // hearing the PC's ACK of that answer: it keeps its rate.
    std::optional<std::uint32_t> rateAckMissed;
    // Serial: every n-th ACK from the PC is lost on the way; the unit's
    // frames of an id leave late; the unit takes the PC's frames of an id
    // late.
    std::optional<std::uint32_t> lostPcAckEvery;
    std::optional<LateFrame_t> late;
    std::optional<LateFrame_t> lateAck;
    // The abort command drops nothing the unit was about to send.
    bool ignoreAbort = false;

    friend bool operator==(const Faults_t&, const Faults_t&) = default;
};

// The aviation database information of a unit with A901.
struct AvdInfo_t {
    std::uint32_t unitIdOffset = 0;
    std::uint32_t partNumberOffset = 0;
    std::array<std::uint8_t, 7> partNumber{};
    std::uint8_t region = 0;

    friend bool operator==(const AvdInfo_t&, const AvdInfo_t&) = default;
};

struct Taws_t {
    std::string partNumber;  // sent in a field of 9 bytes
    std::optional<std::uint8_t> region;

    friend bool operator==(const Taws_t&, const Taws_t&) = default;
};

// What the unit's USB driver and transport answer.
struct UsbSettings_t {
    std::uint32_t version = 1;
    std::uint16_t packetSize = 64;
    std::uint32_t maxTransfer = 4096;

    friend bool operator==(const UsbSettings_t&, const UsbSettings_t&) = default;
};

inline constexpr std::size_t MaxTaws = 3;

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
    std::optional<AvdInfo_t> avdInfo;
    std::vector<Taws_t> taws;
    UsbSettings_t usb;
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
// What the unit keeps of a region and of its aviation database.
std::filesystem::path RegionPath(const std::filesystem::path& entry, std::int16_t region);
std::filesystem::path AvdPath(const std::filesystem::path& entry);
// The user records of one transfer kind (the device command that fetches
// them: 3, 7, 121, 4 or 6): NAME.records-COMMAND.
std::filesystem::path RecordsPath(const std::filesystem::path& entry, std::uint16_t command);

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
