#pragma once
// The application layer on a link to a GPS unit. Building a channel performs
// the opening handshake: the unit's product data (255, after the request 254),
// its protocol list (253; units that send none get the built-in product
// table's list, units that do get the built-in additions), the long-frame
// switch of a link that has one (from T001), and an empty data request (28).
// Afterwards the channel offers the small request/answer services of every
// transfer. The channel uses the link it is given and never deletes it.

#include "BIN_Stream.h"
#include "IOA_AppPackets.h"
#include "IOA_Phase.h"
#include "IOA_ProductData.h"
#include "IOA_ProductInventory.h"
#include "IOA_Protocols.h"
#include "IOA_TimeData.h"
#include "IOA_Vftp.h"
#include "IOL_Link.h"
#include "THR_PhasedProgress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ioa {

// Device commands (packet 10) of this layer.
namespace command {
inline constexpr std::uint16_t AbortTransfer = 0;
inline constexpr std::uint16_t TransferTime = 5;
inline constexpr std::uint16_t PrepareAvdMemory = 13;
inline constexpr std::uint16_t TransferUnitId = 14;
inline constexpr std::uint16_t TransferScreen = 32;
inline constexpr std::uint16_t TransferMapRegionInfo = 63;
inline constexpr std::uint16_t TransferProductInventory = 151;
inline constexpr std::uint16_t TransferInitFixData = 644;
inline constexpr std::uint16_t TransferDisconnectTimeout = 685;
}  // namespace command

class Channel_t {
public:
    // The time the unit has for its protocol list after the product data: a
    // second, and the line time of the longest list at 9600 (255 bytes, each
    // maybe doubled: about 540 ms). On a link where a frame of the unit that
    // is lost (or our ACK of the one before it) comes again only after the
    // unit's own ACK wait, the list of a unit the product table knows is
    // waited for at least as long as the product data takes to come again
    // (iol::AcknowledgedLinkIntf_t::GetUnitRepeatTime), so that one lost ACK
    // does not cost its list; such a unit may send none, and costs the wait
    // once per handshake. One the table does not know has its list or
    // nothing: it is waited for as long as the unit sends it again
    // (iol::AcknowledgedLinkIntf_t::GetUnitResendTime). Each frame of the
    // unit read in the wait (the product data again) starts it anew.
    static constexpr std::uint32_t ProtocolListTimeout = 1600;
    // The most the closing abort command may wait for the link.
    static constexpr std::uint32_t AbortCommandTimeout = 3000;
    static constexpr std::uint32_t PauseTime = 200;

    // Every failure of the handshake leaves the constructor: glo::Timeout_t
    // without product data, ioa::InvalidProtocolInformation_t without any
    // protocol list, and the link's own errors.
    explicit Channel_t(iol::Link_t& link);
    virtual ~Channel_t();
    Channel_t(const Channel_t&) = delete;
    Channel_t& operator=(const Channel_t&) = delete;

    iol::Link_t& GetLink() const { return m_link; }
    const ProductData_t& GetProductData() const { return m_productData; }
    const Protocols_t& GetProtocols() const { return m_protocols; }

    // Framing services of the transfer loops, all with the link's time-out.
    void SendCommand(std::uint16_t command);
    // The count of the records that follow, whose ids the caller names (the
    // link counts only those: iol::Link_t::TakesRecords).
    std::uint16_t ReceiveRecordCount(const std::vector<std::uint16_t>& recordIds = {});
    void SendTransferComplete(std::uint16_t command);
    // ioa::Exception_t when the unit completes another command. A frame of
    // one of the record ids before the completion is a record the unit did
    // not announce: ioa::UnannouncedRecord_t. Frames of other ids pass.
    void WaitTransferComplete(std::uint16_t command, const std::vector<std::uint16_t>& recordIds = {});
    // Resets the link's abort event and sends command 0, so that a cancelled
    // transfer still tells the unit. A cancel that had been requested when
    // the event was reset is kept (IsCancelRequested); one requested after it
    // leaves the event set. The command is a closing packet
    // (SendClosingPacket) that waits at most AbortCommandTimeout: the cancel
    // stays what ends the transfer.
    void AbortTransfer();
    // Whether the user asked to cancel: the abort event is set now, or it was
    // set when AbortTransfer reset it.
    bool IsCancelRequested() const;
    // Waits 200 ms; glo::Terminate_t at once when the abort event is set.
    void Pause();
    // ioa::Exception_t unless the unit lists A010 (device commands).
    void CheckCommandProtocol() const;

    // Requests: the command, then its answer.
    TimeData_t GetTimeData();
    std::uint32_t GetUnitId();
    std::uint32_t GetDisconnectTimeout();
    void GetMapRegionInfo(VmapRgnInfo_t& info);
    void GetProductInventory(ProductInventory_t& inventory);
    void GetInitFixData(InitFixData_t& data);
    std::wstring GetUnitName();

    // The first description cut before " Beta Software", else " Software",
    // else " software"; empty without descriptions.
    std::wstring GetSoftwareName() const;
    // A unit with A601 that reports a name: that name (a failing request
    // counts as no name). Otherwise the software name and, with a suffix,
    // " (<suffix>)".
    std::wstring GetDisplayName(const std::wstring& suffix);

    // Fetches a named file of the unit into the local path. The file is
    // written beside the path under a temporary name and takes its place only
    // when complete: a failed fetch leaves the old file as it was.
    // Failures: ioa::VftpLocalFileError_t before anything is sent when the
    // path cannot be written (also later, when writing fails),
    // ioa::VftpTransferError_t when the unit refuses or aborts, and the
    // link's errors.
    void ReceiveDeviceFile(const VftpDescriptor_t& descriptor, const std::wstring& localPath);

    // Writes one region of the unit's memory from the source (the region
    // file sender of IOA_FileSender.h: start, ready, data, complete).
    void SendRegionFile(std::int16_t region, std::uint32_t byteCount, bin::istream& source,
                        thr::PhasedProgress_t<Phase_t>& progress);

    // A closing packet after a transfer failed (the region's end, the abort
    // command): sent as every packet is, acknowledged on a serial link, so
    // that its ACK can never be taken for the answer to a later frame, with
    // at most the time-out given (and the link's own). Its own failure (a
    // Stop given again, a unit that does not answer) is dropped: the
    // transfer's failure is what is told.
    static constexpr std::uint32_t ClosingTimeout = 2000;
    static void SendClosingPacket(iol::Link_t& link, const iol::Packet_t& packet,
                                  std::uint32_t timeout = ClosingTimeout);

private:
    void Handshake();
    template <typename Answer_t>
    void Request(std::uint16_t command, Answer_t& answer);

    iol::Link_t& m_link;
    ProductData_t m_productData;
    Protocols_t m_protocols;
    bool m_cancelRequested = false;
};

}  // namespace ioa
