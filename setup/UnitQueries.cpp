// Unit detection and the queries over Setup's USB link.

#include "UnitQueries.h"

#include "InstallActions.h"
#include "QuestionBox.h"
#include "UsbLink.h"

#include "GLO_String.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "WIN_Encoding.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace setupunit {

namespace {

using setupusb::HeaderSize;

namespace id {
// Shared by all command packets; which command is meant stands in their two data bytes, taken from
// the command namespace below.
constexpr std::uint16_t Command = 10;
constexpr std::uint16_t TimeData = 14;
constexpr std::uint16_t UnitId = 38;
constexpr std::uint16_t RegionInfo = 95;
constexpr std::uint16_t Inventory = 247;
constexpr std::uint16_t ExtendedProductData = 248;
constexpr std::uint16_t Protocols = 253;
constexpr std::uint16_t ProductRequest = 254;
constexpr std::uint16_t ProductData = 255;
constexpr std::uint16_t Value64Request = 980;
constexpr std::uint16_t Value64 = 981;
}  // namespace id

namespace command {
constexpr std::uint16_t Abort = 0;
constexpr std::uint16_t SendTime = 5;
constexpr std::uint16_t TurnOff = 8;
constexpr std::uint16_t SendUnitId = 14;
constexpr std::uint16_t Command53 = 53;
constexpr std::uint16_t SendRegionInfo = 63;
constexpr std::uint16_t SendInventory = 151;
}  // namespace command

constexpr unsigned ProgrammerNumbers = 15;
constexpr std::size_t InventoryMinimum = 30;
// Where an entry's description starts, and so the length of its fixed part. It lies above
// InventoryMinimum: an answer of 30 to 34 bytes is still decoded, with an empty description.
constexpr std::size_t InventoryDescription = 34;

// Put together byte by byte, low byte first, so neither the host's byte order nor the alignment of
// p matters: FE 00 gives 254.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    // Each byte is widened before its shift, so that a high top byte does not run into the sign
    // bit of an int.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint64_t U64(const std::uint8_t* p) { return U32(p) | (std::uint64_t{U32(p + 4)} << 32); }

std::wstring Wide(const std::string& text) {
    try {
        // Device text is read in the user's ANSI code page. If the conversion throws, the bytes
        // are widened one by one, so a query still gets a text.
        return glo::NarrowToWide(text, win::UserAnsiCodePage(), true);
    } catch (const std::exception&) {
        return std::wstring(text.begin(), text.end());
    }
}

// A text of at most `limit` bytes that may lack its NUL.
std::string BoundedText(const std::uint8_t* bytes, std::size_t limit) {
    // memchr gives null when there is no NUL within the limit; the text then takes all the bytes
    // up to it.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, limit));
    return std::string(reinterpret_cast<const char*>(bytes), end != nullptr ? end - bytes : limit);
}


// True as soon as one of the names opens; the rest are not tried. An exception from the driver
// counts as no programmer, and in test mode the user's answer replaces the search.
bool AnyProgrammerOpens(const wchar_t* prefix) {
    if (CInstallActions::IsTestMode()) {
        return CQuestionBox::Get().AskYesNo(L"Is unit plugged in?");
    }
    try {
        // The names the program's own search tries: on libusb the
        // programmers of the built-in ids (and the setting's) plugged in.
        usb::DeviceDriverIntf_t& driver = usb::GetDeviceDriver();
        for (const usb::ProgrammerName_t& name : driver.ProgrammerNames(prefix, ProgrammerNumbers)) {
            std::uint32_t error = 0;
            if (driver.Open(name.path, error)) {
                return true;
            }
        }
    } catch (const std::exception&) {
    }
    return false;
}

std::size_t GpsInterfaceCount() {
    try {
        return usb::GetDeviceDriver().ListDevices(usb::DeviceKind_t::GpsUnit).size();
    } catch (const std::exception&) {
        // A failed listing counts as no units, so IsUnitPluggedIn() goes on to look for a card
        // programmer.
        return 0;
    }
}

// An answer taken from the queue: the packet's header fields and its data.
struct Answer_t {
    std::uint8_t layer = 0;
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;
};

using Condition_t = std::function<bool(const Answer_t&)>;

// The first queued packet meeting the condition; those before it are
// dropped, those after it stay for later queries.
std::optional<Answer_t> TakeAnswer(const Condition_t& condition) {
    std::vector<std::uint8_t> buffer(setupusb::PopBufferSize);
    for (;;) {
        bool present = false;
        std::uint32_t length = 0;
        setupusb::PeekUsbPacket(present, length);
        // An empty queue ends the search at once, without waiting for more packets. That is why
        // SendDevicePacket() pauses before an answer is looked for.
        if (!present) {
            return std::nullopt;
        }
        // The length comes from the peek. Requiring a whole header here keeps the subtraction
        // below from wrapping around.
        if (!setupusb::PopUsbPacket(buffer.data(), buffer.size()) || length < HeaderSize) {
            continue;
        }
        Answer_t answer;
        answer.layer = buffer[0];
        answer.id = setupusb::IdOf(buffer.data());
        // The smaller of the size the header claims and what was really received: a header that
        // claims 100 bytes in a packet with 40 behind the header gives 40.
        const std::uint32_t size = std::min<std::uint32_t>(setupusb::DataSizeOf(buffer.data()),
                                                           length - static_cast<std::uint32_t>(HeaderSize));
        answer.data.assign(buffer.begin() + HeaderSize, buffer.begin() + HeaderSize + size);
        if (condition(answer)) {
            return answer;
        }
    }
}

// Accepts the id on any layer; ApplicationIdIs() also requires the application layer.
Condition_t IdIs(std::uint16_t wanted) {
    return [wanted](const Answer_t& a) { return a.id == wanted; };
}
Condition_t ApplicationIdIs(std::uint16_t wanted) {
    return [wanted](const Answer_t& a) { return a.layer == setupusb::ApplicationLayer && a.id == wanted; };
}
// Passes over an answer without data, so the search goes on to a later packet with the same id.
Condition_t NonEmpty(std::uint16_t wanted) {
    return [wanted](const Answer_t& a) { return a.id == wanted && !a.data.empty(); };
}

// One request can bring several answers: the product request is used for product data, extended
// data and protocols alike. Each query takes the one it wants, and since nothing is cached, the
// next query sends its request again.
std::optional<Answer_t> Ask(const DevicePacket_t& packet, const Condition_t& condition) {
    SendDevicePacket(packet);
    return TakeAnswer(condition);
}

DevicePacket_t ProductRequest() { return MakeDevicePacket(id::ProductRequest, nullptr, 0); }

std::optional<Answer_t> ProductData() {
    if (!IsUnitPluggedIn()) {
        return std::nullopt;
    }
    return Ask(ProductRequest(), ApplicationIdIs(id::ProductData));
}

std::wstring TokenVersion(const std::wstring& token) {
    if (!IsUnitPluggedIn()) {
        return std::wstring();
    }
    std::vector<std::wstring> texts;
    GetProductStrings(texts);
    // Looks for the token itself instead of testing the result for empty, because a text that
    // holds nothing but the token also gives an empty result. The extended strings, which cost a
    // second request, are asked for only when no product string holds the token.
    for (const std::wstring& text : texts) {
        if (text.find(token) != std::wstring::npos) {
            return FindTokenText(texts, token);
        }
    }
    GetExtendedProductStrings(texts);
    return FindTokenText(texts, token);
}

}  // namespace

// ---------------------------------------------------------------- presence

bool IsUnitPluggedIn() {
    // Asked on each call, and queries that build on one another check again: one inventory query
    // can put this question three times.
    if (CInstallActions::IsTestMode()) {
        return CQuestionBox::Get().AskYesNo(L"Is GPS unit plugged in?");
    }
    // The programmer is probed only when no GPS unit is listed. An aviation card programmer does
    // not count here, though CountConnectedUnits() includes it.
    return GpsInterfaceCount() > 0 || IsCardProgrammerPresent();
}

bool IsCardProgrammerPresent() { return AnyProgrammerOpens(usb::DataCardProgrammerPrefix); }

bool IsAviationCardProgrammerPresent() { return AnyProgrammerOpens(usb::AviationCardProgrammerPrefix); }

// Each kind of programmer adds at most one, however many are plugged in: two GPS units with both
// kinds give 4.
int CountConnectedUnits() {
    int count = static_cast<int>(GpsInterfaceCount());
    count += IsCardProgrammerPresent() ? 1 : 0;
    count += IsAviationCardProgrammerPresent() ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------- exchange

DevicePacket_t MakeDevicePacket(std::uint16_t packetId, const std::uint8_t* data, std::uint32_t size) {
    DevicePacket_t packet;
    // Cut before the size field is written, so the header states what the buffer really carries
    // and the copy below stays inside it.
    size = std::min<std::uint32_t>(size, sizeof packet.bytes - HeaderSize);
    packet.bytes[0] = setupusb::ApplicationLayer;
    packet.bytes[4] = static_cast<std::uint8_t>(packetId);
    packet.bytes[5] = static_cast<std::uint8_t>(packetId >> 8);
    // Low byte first: a size of 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        packet.bytes[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    // With null data and a size, the header keeps that size and the data bytes stay zero.
    if (data != nullptr && size != 0) {
        std::memcpy(packet.bytes + HeaderSize, data, size);
    }
    return packet;
}

DevicePacket_t MakeCommandPacket(std::uint16_t number) {
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8)};
    return MakeDevicePacket(id::Command, data, 2);
}

void SendDevicePacket(const DevicePacket_t& packet) {
    // The link is opened by the first packet and stays open for later ones until
    // CloseUsbLinkIfOpen() is called.
    if (!setupusb::IsUsbLinkOpen()) {
        setupusb::OpenUsbLink();
    }
    // Taken from the packet's own header, so only the filled part of the 4096 bytes is sent.
    const std::uint32_t size = setupusb::DataSizeOf(packet.bytes);
    static_cast<void>(setupusb::SendUsbPacketWait(packet.bytes, static_cast<std::uint32_t>(HeaderSize) + size));
    // Gives the unit time to answer, since TakeAnswer() looks only at what is already queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(AnswerPause));
}

void CloseUsbLinkIfOpen() {
    if (setupusb::IsUsbLinkOpen()) {
        setupusb::CloseUsbLink();
    }
}

// ----------------------------------------------------------------- queries

bool HasProtocolCapability(const std::wstring& tag) {
    if (!IsUnitPluggedIn()) {
        return false;
    }
    // Asks the unit anew for each tag, so a caller that checks two tags pays for two requests and
    // two pauses.
    const std::optional<Answer_t> answer = Ask(ProductRequest(), NonEmpty(id::Protocols));
    if (!answer) {
        return false;
    }
    // Protocol tags are ASCII: compared without the locale's letter pairs.
    for (const std::wstring& entry : DecodeProtocols(answer->data.data(), answer->data.size())) {
        if (glo::EqualAsciiNoCase(entry, tag)) {
            return true;
        }
    }
    return false;
}

void GetProtocolList(std::vector<std::wstring>& list) {
    list.clear();
    if (!IsUnitPluggedIn()) {
        return;
    }
    if (const std::optional<Answer_t> answer = Ask(ProductRequest(), NonEmpty(id::Protocols))) {
        list = DecodeProtocols(answer->data.data(), answer->data.size());
    }
}

std::uint16_t GetProductId() {
    const std::optional<Answer_t> answer = ProductData();
    // Bytes 0 and 1 hold the product id, bytes 2 and 3 the software version. A result of 0 also
    // stands for no unit, no answer or one that is too short.
    return answer && answer->data.size() >= 2 ? U16(answer->data.data()) : 0;
}

std::int16_t GetSoftwareVersion() {
    const std::optional<Answer_t> answer = ProductData();
    // Read as signed: the bytes FF FF give -1.
    return answer && answer->data.size() >= 4 ? static_cast<std::int16_t>(U16(answer->data.data() + 2)) : 0;
}

void GetProductStrings(std::vector<std::wstring>& list) {
    list.clear();
    if (!IsUnitPluggedIn()) {
        return;
    }
    const Condition_t condition = [](const Answer_t& a) {
        // Four bytes of id and version plus at least one byte of text; a shorter product answer is
        // passed over.
        return a.layer == setupusb::ApplicationLayer && a.id == id::ProductData && a.data.size() >= 5;
    };
    if (const std::optional<Answer_t> answer = Ask(ProductRequest(), condition)) {
        list = DecodeTexts(answer->data.data(), answer->data.size(), 4);
    }
}

void GetExtendedProductStrings(std::vector<std::wstring>& list) {
    list.clear();
    if (!IsUnitPluggedIn()) {
        return;
    }
    if (const std::optional<Answer_t> answer = Ask(ProductRequest(), NonEmpty(id::ExtendedProductData))) {
        list = DecodeTexts(answer->data.data(), answer->data.size(), 0);
    }
}

std::uint32_t GetUnitId() {
    if (!IsUnitPluggedIn()) {
        return 0;
    }
    const std::optional<Answer_t> answer = Ask(MakeCommandPacket(command::SendUnitId), IdIs(id::UnitId));
    return answer && answer->data.size() >= 4 ? U32(answer->data.data()) : 0;
}

std::wstring GetUnitDateTime() {
    if (!IsUnitPluggedIn()) {
        return std::wstring();
    }
    const std::optional<Answer_t> answer = Ask(MakeCommandPacket(command::SendTime), IdIs(id::TimeData));
    return answer ? DecodeDateTime(answer->data.data(), answer->data.size()) : std::wstring();
}

bool GetProductInventoryPartNumber(std::uint8_t kind, std::wstring& shortNumber, std::wstring& partNumber) {
    shortNumber.clear();
    partNumber.clear();
    // Both tags are required, and each check is a request of its own, so a successful call sends
    // three packets.
    if (!IsUnitPluggedIn() || !HasProtocolCapability(L"A918") || !HasProtocolCapability(L"D918")) {
        return false;
    }
    const std::optional<Answer_t> answer = Ask(MakeCommandPacket(command::SendInventory), IdIs(id::Inventory));
    return answer && DecodeInventory(answer->data.data(), answer->data.size(), kind, shortNumber, partNumber);
}

std::uint32_t GetUnitMapRegionInfo(std::uint16_t& first, std::uint16_t& second, std::uint32_t& third) {
    // The capability check also covers the case of no unit. When the function returns early with
    // 0, the three outputs keep the values the caller gave them; 0 can also be the value the unit
    // sent.
    if (!HasProtocolCapability(L"A010")) {
        return 0;
    }
    const std::optional<Answer_t> answer = Ask(MakeCommandPacket(command::SendRegionInfo), IdIs(id::RegionInfo));
    if (!answer || answer->data.size() < 12) {
        return 0;
    }
    const std::uint8_t* data = answer->data.data();
    first = U16(data);
    second = U16(data + 2);
    third = U32(data + 4);
    return U32(data + 8);
}

std::uint64_t ReadUnitValue64(std::uint8_t selector) {
    if (!HasProtocolCapability(L"A908")) {
        return 0;
    }
    const std::optional<Answer_t> answer =
        Ask(MakeDevicePacket(id::Value64Request, &selector, 1), IdIs(id::Value64));
    return answer ? DecodeValue64(answer->data.data(), answer->data.size(), selector) : 0;
}

// Nothing tells the caller whether the command was sent: without the capability the function just
// returns, and no answer is read.
void AbortUnitTransfer() {
    if (HasProtocolCapability(L"A010")) {
        SendDevicePacket(MakeCommandPacket(command::Abort));
    }
}

void TurnOffUnit() {
    if (HasProtocolCapability(L"A010")) {
        SendDevicePacket(MakeCommandPacket(command::TurnOff));
    }
}

void SendUnitCommand53() {
    if (HasProtocolCapability(L"A919")) {
        SendDevicePacket(MakeCommandPacket(command::Command53));
    }
}

bool SupportsA900() { return HasProtocolCapability(L"A900"); }

bool SupportsA907() { return HasProtocolCapability(L"A907"); }

bool SupportsA916() {
    bool supported = false;
    try {
        // Any exception is caught here so that control still reaches the closing of the link
        // below.
        supported = HasProtocolCapability(L"A916");
    } catch (...) {
        supported = false;
    }
    CloseUsbLinkIfOpen();
    return supported;
}

bool IsProduct210Or404() {
    const std::uint16_t product = GetProductId();
    return product == 210 || product == 404;
}

// The token's trailing blank is removed along with it: "VERVPROM 3.10" gives "3.10".
std::wstring GetPreprogrammedMapVersion() { return TokenVersion(L"VERVPROM "); }

std::wstring GetSMapVersion() { return TokenVersion(L"VERSMAP "); }

// ------------------------------------------------------------------ decoders

std::vector<std::wstring> DecodeProtocols(const std::uint8_t* data, std::size_t size) {
    std::vector<std::wstring> entries;
    // Compared as a sum, because size - 3 would wrap around for fewer than three bytes. The bytes
    // 41 0A 00 give "A010", and 7 bytes give two entries.
    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        wchar_t text[16] = {};
        std::swprintf(text, 16, L"%c%03d", static_cast<wchar_t>(data[at]), int{U16(data + at + 1)});
        entries.emplace_back(text);
    }
    return entries;
}

std::vector<std::wstring> DecodeTexts(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    std::vector<std::wstring> texts;
    for (std::size_t at = offset; at < size;) {
        const std::string text = BoundedText(data + at, size - at);
        texts.push_back(Wide(text));
        // Steps over the NUL as well. Two NULs in a row give an empty text, so AB, NUL, NUL, C
        // decodes to "AB", "" and "C". After a text without its NUL the position passes the end
        // and the loop stops.
        at += text.size() + 1;
    }
    return texts;
}

std::wstring DecodeDateTime(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
        return std::wstring();
    }
    wchar_t text[64] = {};
    // Bytes 4 and 5 are read as signed, so FF FF prints as -1; the year in bytes 2 and 3 is
    // unsigned.
    std::swprintf(text, 64, L"%02d/%02d/%04d %02d:%02d:%02d", int{data[0]}, int{data[1]}, int{U16(data + 2)},
                  int{static_cast<std::int16_t>(U16(data + 4))}, int{data[6]}, int{data[7]});
    return text;
}

// Walks entries of varying length: the kind in byte 0, the part number in up to 13 bytes from
// offset 21, and the description from offset 34 to its NUL. The first entry of the kind wins.
bool DecodeInventory(const std::uint8_t* data, std::size_t size, std::uint8_t kind, std::wstring& shortNumber,
                     std::wstring& partNumber) {
    constexpr std::size_t PartNumberAt = 21;
    constexpr std::size_t FieldSize = 13;
    if (size < InventoryMinimum) {
        return false;
    }
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t* entry = data + at;
        const std::size_t left = size - at;
        // The description as sent: the next entry starts behind it, however
        // much white space it carries.
        const std::string description =
            left > InventoryDescription ? BoundedText(entry + InventoryDescription, left - InventoryDescription)
                                        : std::string();
        if (entry[0] == kind) {
            // The part number may fill its field without a NUL. The field ends at 21 + 13 = 34,
            // just where the description starts, so the limit keeps the two apart.
            const std::string part =
                left > PartNumberAt ? BoundedText(entry + PartNumberAt, std::min(FieldSize, left - PartNumberAt))
                                    : std::string();
            partNumber = Wide(part);
            // The short number is characters 5 to 9, so nine are needed: "ABCDEFGHIJ" gives
            // "EFGHI". With a shorter part number the result is still true and shortNumber stays
            // as it was.
            if (partNumber.size() >= 9) {
                shortNumber = partNumber.substr(4, 5);
            }
            return true;
        }
        // Fixed part, description and its NUL: a description of 3 bytes puts the next entry 38
        // bytes on. The step is at least 35, so the loop ends on any data.
        at += InventoryDescription + description.size() + 1;
    }
    return false;
}

std::uint64_t DecodeValue64(const std::uint8_t* data, std::size_t size, std::uint8_t selector) {
    // Eight bytes of value and then the selector, so nine are needed. A value of 0 looks the same
    // to the caller as a refused answer.
    if (size < 9 || data[8] != selector) {
        return 0;
    }
    return U64(data);
}

std::wstring FindTokenText(const std::vector<std::wstring>& texts, const std::wstring& token) {
    for (const std::wstring& text : texts) {
        // An empty token is found in any text, and erasing nothing would keep the loop below
        // running forever.
        if (token.empty() || text.find(token) == std::wstring::npos) {
            continue;
        }
        std::wstring rest = text;
        // The search resumes where the token was cut out, since the text behind it has moved up to
        // that position: removing "x" from "x1x2" leaves "12".
        for (std::size_t at = rest.find(token); at != std::wstring::npos; at = rest.find(token, at)) {
            rest.erase(at, token.size());
        }
        return rest;
    }
    return std::wstring();
}

}  // namespace setupunit
