#include "IOA_FileSender.h"

#include "IOA_Channel.h"
#include "IOA_Packet.h"
#include "IOA_Exception.h"
#include "IOA_RegionPackets.h"
#include "IOL_Exception.h"
#include "IOU_UsbLink.h"
#include "WIN_Event.h"
#include "impl/IOA_Drain.h"

#include <algorithm>
#include <vector>

namespace ioa {

namespace {

// The link's time-out as it was, back when the scope ends.
class TimeoutScope_t {
public:
    TimeoutScope_t(iol::Link_t& link, std::uint32_t timeout) : m_link(link), m_saved(link.GetTimeout()) {
        link.SetTimeout(timeout);
    }
    ~TimeoutScope_t() { m_link.SetTimeout(m_saved); }
    TimeoutScope_t(const TimeoutScope_t&) = delete;
    TimeoutScope_t& operator=(const TimeoutScope_t&) = delete;

private:
    iol::Link_t& m_link;
    std::uint32_t m_saved;
};

RgnCmplt_t Complete(std::int16_t region) { return RgnCmplt_t(static_cast<std::uint16_t>(region)); }

}  // namespace

// A step that ends by the user's cancel or by the unit still tells the unit
// the region is complete; the cancel's abort event is reset for that. A
// source that fails is never told as complete: the unit gets the abort
// command instead, and keeps nothing it would take for a whole region.
template <typename Step>
void FileSender_t::EndOnFailure(std::int16_t region, Step step) {
    try {
        step();
    } catch (const glo::Terminate_t&) {
        const win::Handle_t event = m_link.GetAbortEvent().GetHandle().Duplicate();
        win::ResetEvent(event);
        Channel_t::SendClosingPacket(m_link, Complete(region));
        throw;
    } catch (const iol::Abort_t& abort) {
        if (abort.GetReason() == iol::Abort_t::SourceFailed) {
            Channel_t::SendClosingPacket(m_link, CommandPacket_t(command::AbortTransfer));
        } else {
            Channel_t::SendClosingPacket(m_link, Complete(region));
        }
        throw;
    }
}

void FileSender_t::Start(std::int16_t region) {
    const TimeoutScope_t scope(m_link, StartTimeout);
    EndOnFailure(region, [&] {
        // The time-out is there for a unit that acknowledges the start late:
        // such a unit is not sent it again every second.
        if (auto* acknowledged = dynamic_cast<iol::AcknowledgedLinkIntf_t*>(&m_link)) {
            acknowledged->SendFrameAckedLate(RgnStart_t(region).ToFrame(), m_link.GetTimeout());
        } else {
            m_link.SendPacket(RgnStart_t(region), m_link.GetTimeout());
        }
    });
}

void FileSender_t::WaitReady(std::int16_t region, TransferProgress_t& progress) {
    EndOnFailure(region, [&] {
        progress.SetPhase(Phase_t::UserData, 0);
        RgnStatus_t status;
        m_link.GetPacket(status, iol::NoTimeout);
        if (status.status != RgnStatus_t::Ready) {
            throw iol::Abort_t(__FILE__, __LINE__, iol::Abort_t::UnitRefused);
        }
    });
}

std::uint32_t FileSender_t::ChunkSize(std::optional<std::uint32_t> maxPacketSize) const {
    std::int64_t size = DefaultChunkSize;
    if (dynamic_cast<iou::UsbLink_t*>(&m_link) != nullptr) {
        size = (std::int64_t{m_link.GetMaxDataSize()} - 4) & ~std::int64_t{1};
    } else if (maxPacketSize) {
        size = std::int64_t{*maxPacketSize} - 4;
    }
    // Packets without data would never get through the region.
    if (size <= 0) {
        throw Exception_t(__FILE__, __LINE__, L"The packets of this unit leave no room for region data");
    }
    return static_cast<std::uint32_t>(size);
}

void FileSender_t::SendFile(std::int16_t region, std::uint32_t byteCount, bin::istream& source,
                            TransferProgress_t& progress, std::optional<std::uint32_t> maxPacketSize) {
    EndOnFailure(region, [&] {
        progress.SetPhase(Phase_t::UserDataTransfer, byteCount);
        const std::uint32_t chunk = ChunkSize(maxPacketSize);
        std::vector<std::uint8_t> buffer(std::min(chunk, std::max<std::uint32_t>(byteCount, 1)));
        std::uint32_t offset = 0;
        while (offset < byteCount) {
            const std::uint32_t n = std::min(byteCount - offset, chunk);
            const std::uint32_t read = source.readsome(buffer.data(), n);
            // A source that fails, or ends before the byte count, has nothing
            // more to give: the unit must not be told the region is whole.
            if (!source || read != n) {
                throw iol::Abort_t(__FILE__, __LINE__, iol::Abort_t::SourceFailed);
            }
            SendChunk(offset, buffer.data(), n);
            offset += n;
            progress.SetPosition(offset);
        }
    });
    m_link.SendPacket(Complete(region), m_link.GetTimeout());
}

void FileSender_t::SendChunk(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count) {
    // Split at each block boundary the chunk crosses.
    while (count > 0) {
        const std::uint64_t blockEnd = (std::uint64_t{offset} | (BlockSize - 1)) + 1;
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, blockEnd - offset));
        SendData(offset, bytes, piece);
        offset += piece;
        bytes += piece;
        count -= piece;
    }
}

void FileSender_t::SendData(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count) {
    const RgnData_t packet(offset, bytes, count);
    if (auto* acknowledged = dynamic_cast<iol::AcknowledgedLinkIntf_t*>(&m_link)) {
        acknowledged->SendFrameOrAbort(packet.ToFrame(), m_link.GetTimeout(), RgnStatus_t::PacketId);
        return;
    }
    m_link.SendPacket(packet, m_link.GetTimeout());
    // The unit's status during the data means it ends the transfer.
    impl::DrainForAbort(m_link, RgnStatus_t::PacketId);
}

}  // namespace ioa
