#pragma once
// The device file transfer: fetching one named file from a unit. The PC sends
// a request (89); the unit refuses it (92) or announces a number of data
// packets (91) and streams the file in numbered data packets (90) of at most
// 254 bytes; a shorter packet, or the announced number, ends the file.

#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "IOA_Packet.h"
#include "IOL_Packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ioa {

// Which file a transfer is about: the two selectors and the unit's file name.
struct VftpDescriptor_t {
    std::uint16_t firstSelector = 0;   // 0..5
    std::uint16_t secondSelector = 0;  // 0..3 or 10
    std::wstring fileName;
};

// The request (89): direction (0 the unit sends to the PC, 1), the two
// selectors, then the file name in the user's ANSI code page. Reading checks
// the ranges (iol::BadFrame_t).
class VftpRequest_t : public iol::Packet_t, public glo::NonCopyable_t {
public:
    static constexpr std::uint16_t PacketId = 89;
    static constexpr std::uint16_t UnitToPc = 0;

    VftpRequest_t() : iol::Packet_t(PacketId) {}
    VftpRequest_t(std::uint16_t direction, const VftpDescriptor_t& descriptor)
        : iol::Packet_t(PacketId), direction(direction), descriptor(descriptor) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint16_t direction = UnitToPc;
    VftpDescriptor_t descriptor;
};

// The unit's announcement: how many data packets follow.
using VftpCountPacket_t = Packet_t<91, std::uint32_t>;

// A piece of the file (90): a sequence byte, then every other byte of the
// frame as data.
class VftpData_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 90;
    static constexpr std::size_t FullSize = 254;

    VftpData_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint8_t sequence = 0;
    std::vector<std::uint8_t> data;
};

// A refusal or abort (92): code 0..5 (a larger one is iol::BadFrame_t), then
// a text in the user's ANSI code page.
class VftpError_t : public iol::Packet_t, public glo::NonCopyable_t {
public:
    static constexpr std::uint16_t PacketId = 92;
    static constexpr std::uint16_t LargestCode = 5;

    VftpError_t() : iol::Packet_t(PacketId) {}
    VftpError_t(std::uint16_t code, const std::wstring& text) : iol::Packet_t(PacketId), code(code), text(text) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint16_t code = 0;
    std::wstring text;
};

// Failures of a file transfer; not communications errors.
class VftpException_t : public glo::Exception_t {
public:
    VftpException_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// The unit reported an error: "Code: <code>", and ", <text>" when it sent one.
class VftpTransferError_t : public VftpException_t {
public:
    VftpTransferError_t(const char* file, unsigned line, std::int32_t code, const std::wstring& text);

    std::int32_t GetCode() const { return m_code; }
    const std::wstring& GetText() const { return m_text; }

private:
    std::int32_t m_code;
    std::wstring m_text;
};

// The local file could not be written. Empty message.
class VftpLocalFileError_t : public VftpException_t {
public:
    VftpLocalFileError_t(const char* file, unsigned line, const std::wstring& path);

    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};

// The unit answered the request with an unexpected packet. Empty message.
class VftpInternalError_t : public VftpException_t {
public:
    VftpInternalError_t(const char* file, unsigned line);
};

}  // namespace ioa
