#include "USB_AvtnNorDataCard.h"

#include "FIL_File.h"
#include "GLO_Exception.h"
#include "USB_AvtnErrors.h"
#include "USB_Exception.h"
#include "WIN_Delay.h"
#include "WIN_Event.h"
#include "impl/USB_EndRequest.h"
#include "impl/USB_WireBlocks.h"

#include <algorithm>

namespace usb {

namespace {

using impl::EndRequest_t;

constexpr std::uint32_t kChunkSize = 4096;
// The streamed NOR transfer: the whole card from the first byte of chip 0.
constexpr std::uint8_t kChip = 0;
constexpr std::uint32_t kStart = 0;
constexpr std::uint8_t kEraseAddressBytes = 0;
constexpr std::uint8_t kAddressBytes = 4;
constexpr std::uint32_t kStreamed = 0;
// The FAT boot sector at the image's start.
constexpr std::uint32_t kBootSectorSize = 512;

// The image read ahead in pieces of many chunks, since a read of the file
// costs far more than handing a chunk on. Next gives the next chunk's bytes: a
// chunk, or what remains of the measured size when that is less. A file that
// ends before its measured size is a file error, so a shrinking file never
// turns into an endless run of empty chunks, and one that grows never adds
// bytes beyond the size the write began with.
class ImageReader_t {
public:
    ImageReader_t(fil::File_t& image, std::uint32_t imageSize)
        : m_image(image), m_unread(imageSize), m_buffer(std::min(kReadAhead, imageSize)) {}

    std::uint32_t Next(std::vector<std::uint8_t>& chunk) {
        if (m_used == m_held) {
            const std::uint32_t wanted = std::min<std::uint32_t>(kReadAhead, m_unread);
            if (wanted == 0 || m_image.Read(m_buffer.data(), wanted) != wanted) {
                throw fil::FileError_t(__FILE__, __LINE__, m_image.GetName());
            }
            m_unread -= wanted;
            m_held = wanted;
            m_used = 0;
        }
        const std::uint32_t count = std::min(kChunkSize, m_held - m_used);
        std::copy_n(m_buffer.begin() + m_used, count, chunk.begin());
        m_used += count;
        return count;
    }

private:
    static constexpr std::uint32_t kReadAhead = 16 * kChunkSize;

    fil::File_t& m_image;
    std::uint32_t m_unread;  // of the measured size, not yet read from the file
    std::vector<std::uint8_t> m_buffer;
    std::uint32_t m_held = 0;
    std::uint32_t m_used = 0;
};

}  // namespace

AvtnNorDataCard_t::AvtnNorDataCard_t(win::Event_t& abortEvent, const std::wstring& devicePath)
    : m_hold(devicePath, win::DeviceHold_t::Mode_t::Join),
      m_abortHandle(abortEvent.GetHandle().Duplicate()),
      m_device(abortEvent, devicePath) {
    m_device.ReadCardId(m_cardId);
    m_geometry = LookUpCardGeometry(m_cardId);
    if (ClassifyCardGeometry(m_geometry) != CardKind_t::NorAviation) {
        throw avn::WrongCardType_t(__FILE__, __LINE__);
    }
    // Only whether the programmer answers counts here.
    ReadSerialNumber();
}

std::uint32_t AvtnNorDataCard_t::GetSerialNumber() { return ReadSerialNumber(); }

std::uint32_t AvtnNorDataCard_t::ReadSerialNumber() {
    std::uint8_t bytes[4] = {};
    m_device.VendorRequestIn(impl::RequestSerialNumber, bytes, sizeof bytes, 0, 0);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

bool AvtnNorDataCard_t::WriteRegions(std::uint32_t, std::uint32_t, std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

std::uint32_t AvtnNorDataCard_t::GetRegionOffset(std::uint32_t) { throw glo::Assert_t(__FILE__, __LINE__); }

std::uint32_t AvtnNorDataCard_t::GetRegionSize(std::uint32_t) { throw glo::Assert_t(__FILE__, __LINE__); }

std::uint64_t AvtnNorDataCard_t::GetCapacity() const {
    return std::uint64_t{m_cardId[2]} << m_geometry.deviceSizeExponent;
}

std::uint32_t AvtnNorDataCard_t::GetBlockSize() const { return std::uint32_t{1} << m_geometry.blockSizeExponent; }

void AvtnNorDataCard_t::WriteImage(const std::wstring& imagePath, thr::PhasedProgress_t<Phase_t>& progress) {
    fil::File_t image(imagePath, 0, fil::File_t::ShareDenyNone);
    const std::uint32_t imageSize = image.GetSize();
    const std::uint64_t capacity = GetCapacity();
    if (imageSize > capacity) {
        throw avn::InsufficientCardFreeSpace_t(__FILE__, __LINE__, imageSize, capacity);
    }
    // One buffer each for the image and the card, for the whole operation.
    Chunk_t imageChunk(kChunkSize);
    Chunk_t cardChunk(kChunkSize);
    Erase(imageSize, progress);
    Write(image, imageSize, imageChunk, cardChunk, progress);
    image.Seek(0);
    try {
        Verify(image, imageSize, imageChunk, cardChunk, progress);
    } catch (const Exception_t&) {
        // The card does not hold what it was given, yet its boot sector
        // would name it all: it goes again, so the card claims nothing.
        BlankBootSector();
        throw;
    }
}

void AvtnNorDataCard_t::Erase(std::uint32_t imageSize, thr::PhasedProgress_t<Phase_t>& progress) {
    const std::uint32_t blockSize = GetBlockSize();
    // One block more than the image fills, so an image that ends on a block
    // boundary still gets the block its padding goes to; but an image as
    // large as the card erases the card and nothing beyond it.
    const std::uint64_t wanted = std::uint64_t{imageSize} / blockSize + 1;
    const auto blocks = static_cast<std::uint32_t>(std::min(wanted, GetCapacity() / blockSize));
    // From here on the card may have lost its old contents.
    m_changed = true;
    m_device.EraseBlocks(kChip, kStart, kEraseAddressBytes, blocks, blockSize);
    progress.SetPhase(Phase_t::Erase, blocks);
    progress.SetRange(blocks, true);
    for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
        m_device.ReadStatus(kChip, sequence);
        progress.SetPosition(sequence + 1);
    }
}

// The card never names what it does not hold: its boot sector, which every
// reader of the file system starts from, reaches the card last. The first
// streamed write leaves the boot sector's bytes erased (0xFF, which
// programs nothing), the second streams the first chunk again whole: its
// other bytes are programmed to what they already are, so a stop anywhere
// in it leaves them as the first write made them. Until then the card reads
// as unformatted; a stop inside the boot sector leaves a part of it over a
// file system that is otherwise whole and new.
void AvtnNorDataCard_t::Write(fil::File_t& image, std::uint32_t imageSize, Chunk_t& chunk, Chunk_t& firstChunk,
                              thr::PhasedProgress_t<Phase_t>& progress) {
    progress.SetPhase(Phase_t::Write, imageSize);
    const bool holdsBack = imageSize != 0;
    {
        EndRequest_t writing(m_device, &DataCardDevice_t::EndWrite);
        m_device.BeginWrite(kChip, kStart, kAddressBytes, kStreamed);
        std::uint32_t done = 0;
        std::uint64_t chunksSent = 0;
        ImageReader_t reader(image, imageSize);
        while (done < imageSize) {
            const std::uint32_t count = reader.Next(chunk);
            done += count;
            progress.SetPosition(done);
            std::fill(chunk.begin() + count, chunk.end(), 0);
            if (chunksSent == 0) {
                firstChunk = chunk;
                std::fill_n(chunk.begin(), kBootSectorSize, 0xFF);
            }
            SendChunk(chunk);
            ++chunksSent;
        }
        Pad(chunksSent, chunk);
        if (!holdsBack) {
            win::Delay_t::Wait(m_verifyPause, m_abortHandle);
        }
        writing.Send();
    }
    if (holdsBack) {
        EndRequest_t writing(m_device, &DataCardDevice_t::EndWrite);
        m_device.BeginWrite(kChip, kStart, kAddressBytes, kStreamed);
        SendChunk(firstChunk);
        win::Delay_t::Wait(m_verifyPause, m_abortHandle);
        writing.Send();
    }
}

void AvtnNorDataCard_t::BlankBootSector() noexcept {
    try {
        m_device.EraseBlocks(kChip, kStart, kEraseAddressBytes, 1, GetBlockSize());
        m_device.ReadStatus(kChip, 0);
    } catch (...) {
        // The failure that led here is the one to report.
    }
}

void AvtnNorDataCard_t::Pad(std::uint64_t chunksSent, Chunk_t& chunk) {
    std::fill(chunk.begin(), chunk.end(), 0);
    const std::uint64_t perBlock = GetBlockSize() / kChunkSize;
    // To the end of the erase block after the data (a whole block when the
    // data ends on a block boundary), but never past the card's end.
    const std::uint64_t toBlockEnd = perBlock - chunksSent % perBlock;
    const std::uint64_t roomLeft = GetCapacity() / kChunkSize - chunksSent;
    for (std::uint64_t n = std::min(toBlockEnd, roomLeft); n != 0; --n) {
        SendChunk(chunk);
    }
}

void AvtnNorDataCard_t::SendChunk(const Chunk_t& chunk) {
    std::uint32_t sent = 0;
    m_device.SendData(chunk.data(), kChunkSize, sent);
    if (sent != kChunkSize) {
        throw Exception_t(__FILE__, __LINE__);
    }
}

void AvtnNorDataCard_t::Verify(fil::File_t& image, std::uint32_t imageSize, Chunk_t& imageChunk,
                               Chunk_t& cardChunk, thr::PhasedProgress_t<Phase_t>& progress) {
    progress.SetPhase(Phase_t::Verify, imageSize);
    EndRequest_t reading(m_device, &DataCardDevice_t::EndRead);
    m_device.BeginRead(kChip, kStart, kAddressBytes, kStreamed, true);
    std::uint32_t done = 0;
    ImageReader_t reader(image, imageSize);
    while (done < imageSize) {
        const std::uint32_t count = reader.Next(imageChunk);
        done += count;
        std::uint32_t received = 0;
        m_device.ReceiveData(cardChunk.data(), kChunkSize, received);
        if (received != kChunkSize) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // The card's bytes after the image's end are padding: not compared.
        if (!std::equal(imageChunk.begin(), imageChunk.begin() + count, cardChunk.begin())) {
            throw Exception_t(__FILE__, __LINE__);
        }
        progress.SetPosition(done);
    }
    reading.Send();
}

}  // namespace usb
