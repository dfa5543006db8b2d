#pragma once
// The region file sender: one region of a unit's memory (a map set or an
// aviation database image) written from a byte stream. The exchange: the
// region start (75), the unit's status when its memory is ready (74), the
// data in packets numbered by offset (36), the region complete (45).
// ioa::Channel_t::SendRegionFile runs the three steps on the channel's link;
// a caller with a link and no channel may run them itself.
//
// Failures, and whether the unit is still told the region is complete (by
// the closing packet, ioa::Channel_t::SendClosingPacket):
//   the unit answers the start with a status other than 0   iol::Abort_t 2   45 sent
//   the unit sends 74 during the data                       iol::Abort_t 1   45 sent
//   the source fails, or ends before the byte count         iol::Abort_t 0   abort command (10, 0) instead
//   the user cancels (the link's abort event)               glo::Terminate_t 45 sent, the event reset
//   a link time-out or another link failure                 passed on        no 45

#include "BIN_Stream.h"
#include "GLO_NonCopyable.h"
#include "IOA_Phase.h"
#include "IOL_Link.h"
#include "THR_PhasedProgress.h"

#include <cstdint>
#include <optional>

namespace ioa {

using TransferProgress_t = thr::PhasedProgress_t<Phase_t>;

class FileSender_t : public glo::NonCopyable_t {
public:
    // The link's time-out while the start packet goes out.
    static constexpr std::uint32_t StartTimeout = 60000;
    // Data packets never cross a block of this many bytes of the region.
    static constexpr std::uint32_t BlockSize = 0x10000;
    // The data of a packet on a link that says nothing else.
    static constexpr std::uint32_t DefaultChunkSize = 250;

    explicit FileSender_t(iol::Link_t& link) : m_link(link) {}

    void Start(std::int16_t region);
    // Waits without a time-out for the unit's status (progress phase 4).
    void WaitReady(std::int16_t region, TransferProgress_t& progress);
    // Sends byteCount bytes of the source (progress phase 12, the position
    // the bytes sent), then the region complete packet. Each data packet
    // carries a chunk of C bytes at most: on a USB link the largest even
    // number not above its maximum data size less 4, otherwise the maximum
    // packet size given less 4, otherwise 250. ioa::Exception_t when that
    // leaves no room for data.
    void SendFile(std::int16_t region, std::uint32_t byteCount, bin::istream& source, TransferProgress_t& progress,
                  std::optional<std::uint32_t> maxPacketSize = std::nullopt);

private:
    template <typename Step>
    void EndOnFailure(std::int16_t region, Step step);
    std::uint32_t ChunkSize(std::optional<std::uint32_t> maxPacketSize) const;
    void SendChunk(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);
    void SendData(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);

    iol::Link_t& m_link;
};

}  // namespace ioa
