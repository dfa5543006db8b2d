#pragma once
// The aviation database of aviation units: the unit's aviation database
// information (unit id, the packed part number of the database it holds,
// two offsets, the database region, and on newer units up to three TAWS
// databases), and the aviation database transfer (the memory prepared, then
// 128-byte blocks). Units that report their information list A901 followed
// by the record type D901 or D902; for eight older products the program
// carries the information itself (GetBuiltInAvdInfo). The information's
// transfer kind tells how a unit is updated: 0 by the region file sender
// (ioa::Channel_t::SendRegionFile), 1 by PrepareMemory and SendData.

#include "GLO_NonCopyable.h"
#include "IOA_Channel.h"
#include "IOA_FileSender.h"
#include "IOL_Packet.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ioa {

// The D901 record (packet 38, 20 bytes): unit id, unit id offset, part
// number offset (32 bits each), the 7-byte part number, the region (8 bits).
// Transfer kind and the built flag are the program's own. Read from a unit:
// kind 0, not built. iol::BadFrame_t when the frame is short.
class UnitAVDInfo_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 38;
    static constexpr std::size_t PartNumberSize = 7;
    static constexpr std::size_t WireSize = 20;
    static constexpr std::int32_t RegionFileTransfer = 0;
    static constexpr std::int32_t AvdTransfer = 1;

    // All numbers 0, no part number, kind 1, built.
    UnitAVDInfo_t();
    // The part number must have 7 bytes and the region be below 256
    // (glo::Assert_t otherwise).
    UnitAVDInfo_t(std::uint16_t databaseRegion, std::uint32_t unitIdOffset, std::uint32_t unitId,
                  std::uint32_t partNumberOffset, const std::vector<std::uint8_t>& partNumber,
                  std::int32_t transferKind, bool built);

    void FromFrame(const iol::Frame_t& frame) override;
    // The 20 bytes; a part number that is not 7 bytes long is cut or padded
    // with zeros.
    iol::Frame_t ToFrame() const override;

    std::uint32_t unitId = 0;
    std::uint32_t unitIdOffset = 0;
    std::uint32_t partNumberOffset = 0;
    std::vector<std::uint8_t> navDataPartNumber;
    std::uint16_t databaseRegion = 0;
    std::int32_t transferKind = AvdTransfer;
    bool built = true;
};

// One TAWS database of a D902 unit: its part number and its region (none
// when the unit sends 255).
struct TawsDatabase_t {
    std::wstring partNumber;
    std::optional<std::uint8_t> region;

    friend bool operator==(const TawsDatabase_t&, const TawsDatabase_t&) = default;
};

inline constexpr std::size_t TawsDatabaseCount = 3;

// The three TAWS databases of a D902 record, in wire order.
struct TawsInfo_t {
    std::array<TawsDatabase_t, TawsDatabaseCount> databases;
};

// The D902 record (packet 38, 50 bytes): the D901 fields, then three TAWS
// databases, each a part number in a 9-byte field (the user's ANSI code
// page; the bytes before the first zero byte) and a region byte (255: none).
class D902AvdInfo_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 38;
    static constexpr std::size_t TawsPartNumberSize = 9;
    static constexpr std::uint8_t NoRegion = 255;
    static constexpr std::size_t WireSize = 50;

    D902AvdInfo_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    // A TAWS part number is narrowed and padded with zero bytes or cut to 9.
    iol::Frame_t ToFrame() const override;

    std::uint32_t unitId = 0;
    std::uint32_t unitIdOffset = 0;
    std::uint32_t partNumberOffset = 0;
    std::array<std::uint8_t, UnitAVDInfo_t::PartNumberSize> navDataPartNumber{};
    std::uint8_t databaseRegion = 0;
    TawsInfo_t taws;
};

// One block of the aviation database (packet 36): the offset (32 bits) and
// exactly 128 bytes.
class AVDData_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 36;
    static constexpr std::size_t BlockSize = 128;

    AVDData_t() : iol::Packet_t(PacketId) {}
    // The next 128 bytes of the source, read one by one; the caller looks at
    // the source's state.
    AVDData_t(std::uint32_t offset, bin::istream& source);

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint32_t offset = 0;
    std::array<std::uint8_t, BlockSize> data{};
};

class AVDChannel_t : public Channel_t, public glo::NonCopyable_t {
public:
    // The unit's packet that ends an aviation database transfer.
    static constexpr std::uint16_t AbortPacketId = 37;
    // How long the unit may take to prepare its memory.
    static constexpr std::uint32_t PrepareTimeout = 180000;
    // A database is smaller than this.
    static constexpr std::uint32_t DatabaseSizeLimit = 8388608;

    // The handshake of ioa::Channel_t.
    explicit AVDChannel_t(iol::Link_t& link);
    ~AVDChannel_t() override;

    // From a D901 or a D902 unit (a D902 record gives kind 0, not built).
    // ioa::ProtocolNotSupportedException_t without A901, ioa::Exception_t
    // when nothing follows it, ioa::DataTypeNotFound_t for another record
    // type; ioa::Exception_t without A010 (device commands).
    UnitAVDInfo_t GetUnitAVDInfo();
    // From a D902 unit only.
    TawsInfo_t GetTawsInfo();

    // Command 13, then a packet 10 carrying 12 once the memory is ready
    // (other packets are passed over; another command is iol::Abort_t 2;
    // none within PrepareTimeout is glo::Timeout_t). Progress phase 4.
    void PrepareMemory(TransferProgress_t& progress);
    // The record count (27) of blocks, the 128-byte blocks at offsets 0, 128
    // and on, then the transfer complete (12, carrying 12). The byte count is
    // one IsSendableSize takes (glo::Assert_t otherwise): a caller checks it
    // before PrepareMemory clears the unit's database.
    // Progress phase 12, the position the bytes sent. The unit's 37 during
    // the blocks is iol::Abort_t 1, after the transfer complete. A source
    // that fails is iol::Abort_t 0, after the abort command (command 0, by
    // the closing packet). A cancel (glo::Terminate_t) first tells the unit with
    // the abort command (AbortTransfer). The link must be a USB link or one
    // whose unit acknowledges every frame.
    void SendData(std::uint32_t byteCount, bin::istream& source, TransferProgress_t& progress);
    // A multiple of 128 above 0 and below DatabaseSizeLimit.
    static bool IsSendableSize(std::uint32_t byteCount);

private:
    std::uint16_t FindRecordType();
    void SendBlock(const AVDData_t& block);
    void SendClosing(const iol::Packet_t& packet);
};

// The aviation database information of the eight products that do not
// report it, by product id: 22, 36, 39, 45, 48 and 53 (kind 1), 71 and 112
// (kind 0). Unit id and region 0, built. Built on first use.
const std::map<std::int32_t, UnitAVDInfo_t>& GetBuiltInAvdInfo();

}  // namespace ioa
