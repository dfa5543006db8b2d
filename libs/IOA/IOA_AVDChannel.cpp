/*
 * Reads a unit's database record over a link and sends a new database to it in fixed-size blocks,
 * with packet classes that convert between members and link frames. Both queries first ask
 * FindRecordType which record the unit declares, refuse an unsuitable one before sending any
 * command, and then read a single packet. An update takes two calls: PrepareMemory sends the
 * prepare command and waits for the answer, and SendData, which does not prepare anything itself,
 * announces the block count, sends the blocks and closes the transfer. SendBlock adapts each block
 * to the kind of link in use.
 */
#include "IOA_AVDChannel.h"

#include "IOA_Exception.h"
#include "IOA_Packet.h"
#include "IOL_Exception.h"
#include "IOU_UsbLink.h"
#include "WIN_StopWatch.h"
#include "impl/IOA_Drain.h"
#include "impl/IOA_Read.h"

#include <algorithm>

namespace ioa {

namespace {

// The protocol and its first record type share the number 901; only the tag, 'A' or 'D', tells
// them apart in the unit's list of entries.
constexpr std::uint16_t A901 = 901;
constexpr std::uint16_t D901 = 901;
constexpr std::uint16_t D902 = 902;
// Used in both directions: the answer PrepareMemory accepts, and the value SendData puts into its
// completion packets.
constexpr std::uint16_t CommandReady = 12;

// The D901 fields, read group by group; the stream's state tells whether
// they were there.
template <std::size_t Size>
void ReadAvdFields(bin::istream& in, std::uint32_t& unitId, std::uint32_t& unitIdOffset,
                   std::uint32_t& partNumberOffset, std::array<std::uint8_t, Size>& partNumber,
                   std::uint8_t& region) {
    in >> unitId >> unitIdOffset >> partNumberOffset;
    for (std::uint8_t& byte : partNumber) {
        in >> byte;
    }
    in >> region;
}

void WriteAvdFields(bin::ostream& out, std::uint32_t unitId, std::uint32_t unitIdOffset,
                    std::uint32_t partNumberOffset, const std::uint8_t* partNumber, std::size_t partNumberSize,
                    std::uint8_t region) {
    out << unitId << unitIdOffset << partNumberOffset;
    // Writes exactly PartNumberSize bytes whatever the source holds: a shorter part number is
    // filled up with zeros and a longer one is cut, so the region that follows keeps its place in
    // the frame.
    for (std::size_t i = 0; i < UnitAVDInfo_t::PartNumberSize; ++i) {
        out << (i < partNumberSize ? partNumber[i] : std::uint8_t{0});
    }
    out << region;
}

}  // namespace

UnitAVDInfo_t::UnitAVDInfo_t() : iol::Packet_t(PacketId) {}

// The offset comes before the unit id here, while the frame holds the id first. Both are 32-bit
// numbers, so the compiler accepts them swapped.
UnitAVDInfo_t::UnitAVDInfo_t(std::uint16_t databaseRegion, std::uint32_t unitIdOffset, std::uint32_t unitId,
                             std::uint32_t partNumberOffset, const std::vector<std::uint8_t>& partNumber,
                             std::int32_t transferKind, bool built)
    : iol::Packet_t(PacketId), unitId(unitId), unitIdOffset(unitIdOffset), partNumberOffset(partNumberOffset),
      navDataPartNumber(partNumber), databaseRegion(databaseRegion), transferKind(transferKind), built(built) {
    GLO_ASSERT(partNumber.size() == PartNumberSize);
    // The region is held in 16 bits but ToFrame narrows it to one byte, so 255 is the highest
    // value that survives.
    GLO_ASSERT(databaseRegion < 256);
}

void UnitAVDInfo_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint32_t id = 0, idOffset = 0, numberOffset = 0;
    std::array<std::uint8_t, PartNumberSize> number{};
    std::uint8_t region = 0;
    ReadAvdFields(in, id, idOffset, numberOffset, number, region);
    IOA_REQUIRE_READ(in, frame);
    // Members are assigned only once the whole record has been read and checked.
    unitId = id;
    unitIdOffset = idOffset;
    partNumberOffset = numberOffset;
    navDataPartNumber.assign(number.begin(), number.end());
    databaseRegion = region;
    // The frame carries neither of these two values, so they are set to what GetUnitAVDInfo also
    // gives a record converted from D902.
    transferKind = RegionFileTransfer;
    built = false;
}

iol::Frame_t UnitAVDInfo_t::ToFrame() const {
    impl::Writer_t out;
    WriteAvdFields(out, unitId, unitIdOffset, partNumberOffset, navDataPartNumber.data(), navDataPartNumber.size(),
                   static_cast<std::uint8_t>(databaseRegion));
    return out.Finish(GetPacketId());
}

void D902AvdInfo_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    D902AvdInfo_t read;
    ReadAvdFields(in, read.unitId, read.unitIdOffset, read.partNumberOffset, read.navDataPartNumber,
                  read.databaseRegion);
    for (TawsDatabase_t& database : read.taws.databases) {
        // Zero-filled because the read is checked only after the loop: a frame that ends early
        // leaves zeros here for the search below, not indeterminate bytes.
        char field[TawsPartNumberSize] = {};
        in.read(field, TawsPartNumberSize);
        std::uint8_t region = NoRegion;
        in >> region;
        // A part number may fill the field with no terminator; the search then stops at the
        // field's end and the length is TawsPartNumberSize.
        const std::size_t length = std::find(field, field + TawsPartNumberSize, '\0') - field;
        database.partNumber = glo::NarrowToWide(std::string_view(field, length), win::UserAnsiCodePage(), true);
        // NoRegion in the frame stands for a missing region; ToFrame turns an empty optional back
        // into it.
        database.region = region == NoRegion ? std::nullopt : std::optional<std::uint8_t>(region);
    }
    IOA_REQUIRE_READ(in, frame);
    unitId = read.unitId;
    unitIdOffset = read.unitIdOffset;
    partNumberOffset = read.partNumberOffset;
    navDataPartNumber = read.navDataPartNumber;
    databaseRegion = read.databaseRegion;
    taws = read.taws;
}

iol::Frame_t D902AvdInfo_t::ToFrame() const {
    impl::Writer_t out;
    WriteAvdFields(out, unitId, unitIdOffset, partNumberOffset, navDataPartNumber.data(), navDataPartNumber.size(),
                   databaseRegion);
    for (const TawsDatabase_t& database : taws.databases) {
        std::string field = glo::WStringToNarrow(database.partNumber, win::UserAnsiCodePage());
        // Pads with NULs or cuts to the field's width, measured in bytes after the conversion, so
        // that every database entry has the same size.
        field.resize(TawsPartNumberSize, '\0');
        out.write(field.data(), TawsPartNumberSize);
        out << database.region.value_or(NoRegion);
    }
    return out.Finish(GetPacketId());
}

// Takes the next BlockSize bytes from wherever the source stands, so blocks must be built in
// ascending order. Running out is not reported here; the caller has to test the source afterwards,
// as SendData does.
AVDData_t::AVDData_t(std::uint32_t offset, bin::istream& source) : iol::Packet_t(PacketId), offset(offset) {
    for (std::uint8_t& byte : data) {
        byte = source.get();
    }
}

void AVDData_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint32_t value = 0;
    std::array<std::uint8_t, BlockSize> bytes{};
    in >> value;
    in.read(bytes.data(), BlockSize);
    IOA_REQUIRE_READ(in, frame);
    offset = value;
    data = bytes;
}

iol::Frame_t AVDData_t::ToFrame() const {
    impl::Writer_t out;
    out << offset;
    out.write(data.data(), BlockSize);
    return out.Finish(GetPacketId());
}

AVDChannel_t::AVDChannel_t(iol::Link_t& link) : Channel_t(link) {}

AVDChannel_t::~AVDChannel_t() = default;

// The record type is the entry directly after A901 in the unit's protocol list: for A901, D902 the
// result is 902. The order of the entries therefore carries meaning.
std::uint16_t AVDChannel_t::FindRecordType() {
    CheckCommandProtocol();
    const std::vector<ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    const auto a901 = std::find(entries.begin(), entries.end(), ProtocolEntry_t{'A', A901});
    if (a901 == entries.end()) {
        throw ProtocolNotSupportedException_t(__FILE__, __LINE__);
    }
    // Must come before a901[1] is touched, since A901 may be the last entry.
    if (a901 + 1 == entries.end()) {
        throw Exception_t(__FILE__, __LINE__);
    }
    GLO_ASSERT(a901[1].tag == 'D');
    return a901[1].number;
}

UnitAVDInfo_t AVDChannel_t::GetUnitAVDInfo() {
    const std::uint16_t type = FindRecordType();
    if (type != D901 && type != D902) {
        throw DataTypeNotFound_t(__FILE__, __LINE__);
    }
    SendCommand(command::TransferUnitId);
    if (type == D901) {
        UnitAVDInfo_t info;
        GetLink().GetPacket(info, GetLink().GetTimeout());
        return info;
    }
    D902AvdInfo_t record;
    GetLink().GetPacket(record, GetLink().GetTimeout());
    // Converts to the common type by dropping the TAWS part, which GetTawsInfo returns. Offset
    // before id, as the constructor expects.
    return UnitAVDInfo_t(record.databaseRegion, record.unitIdOffset, record.unitId, record.partNumberOffset,
                         std::vector<std::uint8_t>(record.navDataPartNumber.begin(), record.navDataPartNumber.end()),
                         UnitAVDInfo_t::RegionFileTransfer, false);
}

TawsInfo_t AVDChannel_t::GetTawsInfo() {
    // D901 has no TAWS fields, so a unit that declares it is refused before the command goes out.
    if (FindRecordType() != D902) {
        throw DataTypeNotFound_t(__FILE__, __LINE__);
    }
    SendCommand(command::TransferUnitId);
    D902AvdInfo_t record;
    GetLink().GetPacket(record, GetLink().GetTimeout());
    return record.taws;
}

void AVDChannel_t::PrepareMemory(TransferProgress_t& progress) {
    CheckCommandProtocol();
    SendCommand(command::PrepareAvdMemory);
    progress.SetPhase(Phase_t::UserData, 0);
    const win::StopWatch_t watch;
    // The stopwatch bounds the loop as a whole; without it, a steady flow of unrelated frames,
    // which are skipped, could keep it running.
    while (watch.GetElapsed() <= PrepareTimeout) {
        const iol::Frame_t frame = GetLink().GetFrame(PrepareTimeout);
        if (frame.GetId() != CommandPacket_t::PacketId) {
            continue;
        }
        CommandPacket_t answer;
        answer.FromFrame(frame);
        if (answer.GetValue() != CommandReady) {
            throw iol::Abort_t(__FILE__, __LINE__, iol::Abort_t::UnitRefused);
        }
        return;
    }
    throw glo::Timeout_t(__FILE__, __LINE__);
}

void AVDChannel_t::SendData(std::uint32_t byteCount, bin::istream& source, TransferProgress_t& progress) {
    CheckCommandProtocol();
    GLO_ASSERT(IsSendableSize(byteCount));
    progress.SetPhase(Phase_t::UserDataTransfer, byteCount);
    try {
        // The count is sent in 16 bits, so DatabaseSizeLimit has to keep byteCount / BlockSize at
        // 65535 or below. Three blocks' worth of bytes announces 3.
        GetLink().SendPacket(RecordsPacket_t(static_cast<std::uint16_t>(byteCount / AVDData_t::BlockSize)),
                             GetLink().GetTimeout());
        for (std::uint32_t offset = 0; offset < byteCount; offset += AVDData_t::BlockSize) {
            const AVDData_t block(offset, source);
            // A block the source could not fill would put garbage into the
            // unit's database.
            if (!source) {
                throw iol::Abort_t(__FILE__, __LINE__, iol::Abort_t::SourceFailed);
            }
            SendBlock(block);
            progress.SetPosition(offset + AVDData_t::BlockSize);
        }
    } catch (const iol::Abort_t& abort) {
        // Only the unit's own end is closed with the completion; a source
        // that ran dry is aborted, so that the unit never takes the blocks
        // it got for a whole database.
        if (abort.GetReason() == iol::Abort_t::SourceFailed) {
            SendClosing(CommandPacket_t(command::AbortTransfer));
        } else {
            SendClosing(TransferCompletePacket_t(CommandReady));
        }
        throw;
    } catch (const glo::Terminate_t&) {
        // A unit left in the middle of an update is told it is over.
        AbortTransfer();
        throw;
    }
    // Outside the try block, so a failure while completing does not send a second closing packet.
    SendTransferComplete(CommandReady);
}

// Whole blocks only, because each data frame carries exactly BlockSize bytes; the limit itself is
// already too large. SendData asserts this, so callers check sizes from outside first.
bool AVDChannel_t::IsSendableSize(std::uint32_t byteCount) {
    // An empty database (a failed download handed on) would only clear the
    // unit's own.
    return byteCount > 0 && byteCount % AVDData_t::BlockSize == 0 && byteCount < DatabaseSizeLimit;
}

// An acknowledged link gets the abort id along with the frame. A USB link sends the packet first
// and is then drained for an abort from the unit. A new kind of link needs its own branch here and
// a place in SendClosing's assertion.
void AVDChannel_t::SendBlock(const AVDData_t& block) {
    iol::Link_t& link = GetLink();
    if (auto* acknowledged = dynamic_cast<iol::AcknowledgedLinkIntf_t*>(&link)) {
        acknowledged->SendFrameOrAbort(block.ToFrame(), link.GetTimeout(), AbortPacketId);
        return;
    }
    GLO_ASSERT(dynamic_cast<iou::UsbLink_t*>(&link) != nullptr);
    link.SendPacket(block, link.GetTimeout());
    impl::DrainForAbort(link, AbortPacketId);
}

// Runs inside a catch block of SendData, where an exception escaping from here would replace the
// abort about to be rethrown.
void AVDChannel_t::SendClosing(const iol::Packet_t& packet) {
    iol::Link_t& link = GetLink();
    GLO_ASSERT(dynamic_cast<iol::AcknowledgedLinkIntf_t*>(&link) != nullptr ||
               dynamic_cast<iou::UsbLink_t*>(&link) != nullptr);
    Channel_t::SendClosingPacket(link, packet);
}

// Keyed by product number and built on the first call; the reference stays valid for later calls.
// The two loops differ only in the transfer kind, and every record is marked as built.
const std::map<std::int32_t, UnitAVDInfo_t>& GetBuiltInAvdInfo() {
    // The offsets and part numbers of these products are the database
    // owner's to give; until they are, each record carries zeros.
    static const std::map<std::int32_t, UnitAVDInfo_t> table = [] {
        // Needs its full length even though it is all zeros, because the constructor asserts the
        // size.
        const std::vector<std::uint8_t> unknownPartNumber(UnitAVDInfo_t::PartNumberSize, 0x00);
        std::map<std::int32_t, UnitAVDInfo_t> built;
        for (const std::int32_t product : {22, 36, 39, 45, 48, 53}) {
            built.emplace(product, UnitAVDInfo_t(0, 0, 0, 0, unknownPartNumber, UnitAVDInfo_t::AvdTransfer, true));
        }
        for (const std::int32_t product : {71, 112}) {
            built.emplace(product,
                          UnitAVDInfo_t(0, 0, 0, 0, unknownPartNumber, UnitAVDInfo_t::RegionFileTransfer, true));
        }
        return built;
    }();
    return table;
}

}  // namespace ioa
