#pragma once
// Whether a unit of the maker is plugged in (a GPS unit on USB, or one of the
// two kinds of card programmer by their device files), and what a GPS unit
// is and supports: each query sends one application packet over Setup's USB
// link (UsbLink.h) and picks its answer out of the link's receive queue.
//
// Every query runs on the caller's thread, costs at least the 500 ms pause
// after its packet, and never throws: without a unit, a capability or an
// answer it returns its empty value. Queries must not run in parallel.

#include <cstdint>
#include <string>
#include <vector>

namespace setupunit {

// ---------------------------------------------------------------- presence

bool IsUnitPluggedIn();
bool IsCardProgrammerPresent();
bool IsAviationCardProgrammerPresent();
int CountConnectedUnits();

// ---------------------------------------------------------------- exchange

// An application packet in its 4096-byte buffer: header, data, zeros.
struct DevicePacket_t {
    std::uint8_t bytes[4096] = {};
};
DevicePacket_t MakeDevicePacket(std::uint16_t id, const std::uint8_t* data, std::uint32_t size);
DevicePacket_t MakeCommandPacket(std::uint16_t command);

// Opens the link when it is not open, sends the packet with no time-out and
// pauses 500 ms; the send's outcome is not looked at.
void SendDevicePacket(const DevicePacket_t& packet);
void CloseUsbLinkIfOpen();

// ----------------------------------------------------------------- queries

bool HasProtocolCapability(const std::wstring& tag);
void GetProtocolList(std::vector<std::wstring>& list);
std::uint16_t GetProductId();
std::int16_t GetSoftwareVersion();
void GetProductStrings(std::vector<std::wstring>& list);
void GetExtendedProductStrings(std::vector<std::wstring>& list);
std::uint32_t GetUnitId();
std::wstring GetUnitDateTime();
bool GetProductInventoryPartNumber(std::uint8_t kind, std::wstring& shortNumber, std::wstring& partNumber);
std::uint32_t GetUnitMapRegionInfo(std::uint16_t& first, std::uint16_t& second, std::uint32_t& third);
std::uint64_t ReadUnitValue64(std::uint8_t selector);
void AbortUnitTransfer();
void TurnOffUnit();
void SendUnitCommand53();
bool SupportsA900();
bool SupportsA907();
// Closes the link afterwards, whatever happened.
bool SupportsA916();
bool IsProduct210Or404();
std::wstring GetPreprogrammedMapVersion();
std::wstring GetSMapVersion();

// ------------------------------------------------- answers (pure decoders)
//
// What the queries make of an answer's data bytes; each reads only within
// the size given.

// Every 3-byte entry as "%c%03d"; a last entry cut short is not read.
std::vector<std::wstring> DecodeProtocols(const std::uint8_t* data, std::size_t size);
// The NUL-terminated texts from the offset to the end of the data; a last
// text without its NUL ends at the data's end.
std::vector<std::wstring> DecodeTexts(const std::uint8_t* data, std::size_t size, std::size_t offset);
// "%02d/%02d/%04d %02d:%02d:%02d" of the 8-byte time answer; empty when shorter.
std::wstring DecodeDateTime(const std::uint8_t* data, std::size_t size);
// The inventory entry of the kind: false when there is none or the data is
// shorter than 30 bytes.
bool DecodeInventory(const std::uint8_t* data, std::size_t size, std::uint8_t kind, std::wstring& shortNumber,
                     std::wstring& partNumber);
// The 64-bit value when byte 8 equals the selector, else 0.
std::uint64_t DecodeValue64(const std::uint8_t* data, std::size_t size, std::uint8_t selector);
// The first text that holds the token, with every occurrence of it removed;
// empty when none holds it.
std::wstring FindTokenText(const std::vector<std::wstring>& texts, const std::wstring& token);

// The pause after every sent packet; tests and benchmarks leave it alone.
inline constexpr std::uint32_t AnswerPause = 500;  // milliseconds

}  // namespace setupunit
