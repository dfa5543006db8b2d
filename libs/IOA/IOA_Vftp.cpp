/*
 * Converts the transfer's packets between frames and fields, and runs the fetch of one unit file.
 * ReceiveDeviceFile opens the local file, sends the request and passes an announced count to
 * ReceiveData, which appends the data packets to the file. The commit is reached only when
 * ReceiveData returns normally, so an exception on the way leaves the target as it was. The
 * FromFrame methods read into locals and assign the members after the checks, so a bad frame does
 * not change the packet.
 */
#include "IOA_Vftp.h"

#include "IOA_Channel.h"
#include "impl/IOA_LocalFile.h"
#include "impl/IOA_Read.h"

#include <optional>

namespace ioa {

namespace {

bool ValidSecondSelector(std::uint16_t value) { return value <= 3 || value == 10; }

// Code 4 with the text "Stopped" gives "Code: 4, Stopped"; an empty text drops the comma too,
// giving "Code: 2".
std::wstring TransferErrorMessage(std::int32_t code, const std::wstring& text) {
    std::wstring message = L"Code: " + std::to_wstring(code);
    if (!text.empty()) {
        message += L", " + text;
    }
    return message;
}

[[noreturn]] void ThrowUnitError(const iol::Frame_t& frame) {
    VftpError_t error;
    error.FromFrame(frame);
    throw VftpTransferError_t(__FILE__, __LINE__, error.code, error.text);
}

// The data packets after the announcement, written to the file in order.
void ReceiveData(iol::Link_t& link, std::uint32_t count, impl::LocalFile_t& file) {
    // No previous sequence at the start: whatever number the first packet
    // carries, it is data and never a repeat.
    std::optional<std::uint8_t> previous;
    // Counts packets written to the file; repeats and foreign packets do not bring the end nearer.
    std::uint32_t received = 0;
    while (received < count) {
        const iol::Frame_t frame = link.GetFrame(link.GetTimeout());
        if (frame.GetId() == VftpError_t::PacketId) {
            ThrowUnitError(frame);
        }
        if (frame.GetId() != VftpData_t::PacketId) {
            continue;
        }
        VftpData_t data;
        data.FromFrame(frame);
        // Only the last written number is compared, so the byte may wrap from 255 to 0 in a long
        // file.
        if (previous == data.sequence) {
            continue;  // the unit sent the last packet again
        }
        file.Write(data.data.data(), data.data.size());
        ++received;
        // A file of 600 bytes ends here, on its 92-byte third packet; one of 508 bytes has no
        // short packet and ends on the count.
        if (data.data.size() < VftpData_t::FullSize) {
            return;
        }
        previous = data.sequence;
    }
}

}  // namespace

void VftpRequest_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    VftpDescriptor_t read;
    std::uint16_t way = 0;
    in >> way >> read.firstSelector >> read.secondSelector;
    // The ranges are tested only if the numbers could be read. Setting failbit makes a value out
    // of range end in the same iol::BadFrame_t as a frame that is too short.
    if (in && (way > 1 || read.firstSelector > 5 || !ValidSecondSelector(read.secondSelector))) {
        in.setstate(bin::ios::failbit);
    }
    in >> read.fileName;
    IOA_REQUIRE_READ(in, frame);
    direction = way;
    descriptor = std::move(read);
}

iol::Frame_t VftpRequest_t::ToFrame() const {
    impl::Writer_t out;
    out << direction << descriptor.firstSelector << descriptor.secondSelector << descriptor.fileName;
    return out.Finish(GetPacketId());
}

void VftpData_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint8_t number = 0;
    in >> number;
    IOA_REQUIRE_READ(in, frame);
    sequence = number;
    // The successful read above proves that the frame has a first byte, so begin() + 1 is valid; a
    // frame with nothing after it gives empty data.
    data.assign(frame.GetData().begin() + 1, frame.GetData().end());
}

iol::Frame_t VftpData_t::ToFrame() const {
    impl::Writer_t out;
    out << sequence;
    out.write(data.data(), static_cast<std::uint32_t>(data.size()));
    return out.Finish(GetPacketId());
}

void VftpError_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint16_t number = 0;
    std::wstring message;
    in >> number;
    if (in && number > LargestCode) {
        in.setstate(bin::ios::failbit);
    }
    in >> message;
    IOA_REQUIRE_READ(in, frame);
    code = number;
    text = std::move(message);
}

iol::Frame_t VftpError_t::ToFrame() const {
    impl::Writer_t out;
    out << code << text;
    return out.Finish(GetPacketId());
}

VftpException_t::VftpException_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

VftpTransferError_t::VftpTransferError_t(const char* file, unsigned line, std::int32_t code, const std::wstring& text)
    : VftpException_t(file, line, TransferErrorMessage(code, text)), m_code(code), m_text(text) {}

VftpLocalFileError_t::VftpLocalFileError_t(const char* file, unsigned line, const std::wstring& path)
    : VftpException_t(file, line), m_path(path) {}

VftpInternalError_t::VftpInternalError_t(const char* file, unsigned line) : VftpException_t(file, line) {}

void Channel_t::ReceiveDeviceFile(const VftpDescriptor_t& descriptor, const std::wstring& localPath) {
    // Opened before the request goes out, so an unusable target fails while the unit has not been
    // asked for anything.
    impl::LocalFile_t file(localPath);
    m_link.SendPacket(VftpRequest_t(VftpRequest_t::UnitToPc, descriptor), m_link.GetTimeout());
    VftpCountPacket_t count;
    VftpError_t error;
    // The result is a position in the list, so the cases depend on the order of count and error
    // there.
    switch (m_link.GetAnyPacket({&count, &error}, m_link.GetTimeout())) {
    case 0: ReceiveData(m_link, count.GetValue(), file); break;
    case 1: throw VftpTransferError_t(__FILE__, __LINE__, error.code, error.text);
    default: throw VftpInternalError_t(__FILE__, __LINE__);
    }
    file.Commit();
}

}  // namespace ioa
