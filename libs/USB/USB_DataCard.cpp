#include "USB_DataCard.h"

#include "BIN_Stream.h"
#include "GLO_Exception.h"
#include "THR_Progress.h"
#include "USB_Buffer.h"
#include "USB_Exception.h"
#include "impl/USB_EndRequest.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace usb {

namespace {

CardId_t ReadCardId(DataCardDevice_t& device) {
    CardId_t id{};
    device.ReadCardId(id);
    return id;
}

std::uint32_t CardBlockCount(const CardId_t& id, const CardGeometry_t& geometry) {
    return std::uint32_t{id[2]} << (geometry.deviceSizeExponent - geometry.blockSizeExponent);
}

std::uint32_t Clamp32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

bool AtEnd(bin::istream& stream) { return stream.eof() || stream.remaining() == 0; }

// Passes over bytes of the stream that the card does not take; a stream at
// its end has nothing to pass over (and would fail if asked to).
void Skip(bin::istream& stream, std::uint32_t count) {
    if (!AtEnd(stream)) {
        stream.ignore(count);
    }
}

}  // namespace

DataCard_t::DataCard_t(win::Event_t& abortEvent, const std::wstring& devicePath,
                       const glo::Optional_t<bool>& readFlag, std::vector<std::uint32_t> tableCopyBlocks)
    : m_hold(devicePath, win::DeviceHold_t::Mode_t::Join),
      m_device(abortEvent, devicePath),
      m_cardId(ReadCardId(m_device)),
      m_geometry(LookUpCardGeometry(m_cardId)),
      m_readFlag(readFlag.IsSet() ? readFlag.Get() : m_geometry.readFlag != 0),
      m_rawCard(m_device, m_geometry, m_readFlag),
      m_table(m_device, m_geometry, m_rawCard, CardBlockCount(m_cardId, m_geometry), std::move(tableCopyBlocks)),
      m_pageSize(std::uint32_t{1} << m_geometry.pageSizeExponent),
      m_spareSize(m_geometry.spareSize),
      m_rawPageSize(m_pageSize + m_spareSize),
      m_eraseAddressBytes(m_geometry.eraseAddressBytes),
      m_addressBytes(m_geometry.readWriteAddressBytes),
      m_chipSize(std::uint64_t{1} << m_geometry.deviceSizeExponent),
      m_blockSize(std::uint32_t{1} << m_geometry.blockSizeExponent) {}

DataCard_t::~DataCard_t() = default;

std::uint32_t DataCard_t::BlockCount() const { return CardBlockCount(m_cardId, m_geometry); }

std::uint64_t DataCard_t::CardSize() const { return m_chipSize * m_cardId[2]; }

std::uint64_t DataCard_t::GoodSize() const {
    return CardSize() - std::uint64_t{m_blockSize} * m_table.GetCount();
}

std::uint32_t DataCard_t::GetCapacity() const {
    // Cards beyond 4 GB say less than they hold rather than wrap around.
    return Clamp32(GoodSize() - std::min<std::uint64_t>(GoodSize(), m_table.GetReservedByte()));
}

std::uint8_t DataCard_t::ChipOf(std::uint64_t physical) const {
    const std::uint64_t chip = physical / m_chipSize;
    if (chip > 0xFF) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, L"Data card chip " + std::to_wstring(chip));
    }
    return static_cast<std::uint8_t>(chip);
}

void DataCard_t::MapRange(std::uint64_t logical, std::uint64_t length,
                          const std::function<void(std::uint64_t, std::uint64_t, std::uint32_t)>& segment) const {
    const std::vector<std::uint16_t>& bad = m_table.GetBadBlocks();
    std::size_t next = 0;
    std::uint64_t physical = logical;
    std::uint64_t done = 0;
    while (done < length) {
        while (next < bad.size() && std::uint64_t{bad[next]} * m_blockSize <= physical) {
            physical += m_blockSize;
            ++next;
        }
        std::uint64_t count = std::min(length - done, m_chipSize - physical % m_chipSize);
        if (next < bad.size()) {
            count = std::min(count, std::uint64_t{bad[next]} * m_blockSize - physical);
        }
        segment(physical, done, static_cast<std::uint32_t>(count));
        physical += count;
        done += count;
    }
}

void DataCard_t::ReadAt(std::uint32_t address, std::uint8_t* destination, std::uint32_t length) {
    if (length == 0) {
        return;
    }
    GLO_ASSERT(std::uint64_t{address} + length <= GetCapacity());
    MapRange(address, length, [&](std::uint64_t physical, std::uint64_t offset, std::uint32_t count) {
        m_rawCard.ReadRun(physical, destination + offset, count);
    });
}

void DataCard_t::WriteAt(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                         thr::Progress_t& progress) {
    if (length == 0) {
        return;
    }
    // The bytes the table reserves are not the caller's either.
    GLO_ASSERT(std::uint64_t{address} + length <= GetCapacity());
    std::uint64_t logical = address;
    std::uint64_t offset = 0;
    const std::uint32_t tableStart = m_geometry.bbtOffset;
    if (address == 0) {
        // The first block goes around the table's area, which keeps the
        // card's table. What lies before the table (a card's directory)
        // goes last, so that it never stands beside bytes a cut write left
        // erased.
        GLO_ASSERT(length >= m_blockSize);
        const std::uint32_t tableEnd = m_geometry.bbtOffset + m_geometry.bbtLength;
        progress.Advance(m_geometry.bbtLength);
        if (tableEnd < m_blockSize) {
            m_rawCard.WriteRun(tableEnd, data + tableEnd, m_blockSize - tableEnd);
        }
        progress.Advance(m_blockSize - tableEnd);
        logical = m_blockSize;
        offset = m_blockSize;
    }
    MapRange(logical, length - offset, [&](std::uint64_t physical, std::uint64_t at, std::uint32_t count) {
        m_rawCard.WriteRun(physical, data + offset + at, count);
        progress.Advance(count);
    });
    if (address == 0) {
        if (tableStart != 0) {
            m_rawCard.WriteRun(0, data, tableStart);
        }
        progress.Advance(tableStart);
    }
}

void DataCard_t::RewriteBlock0(const std::uint8_t* image, thr::Progress_t* progress) {
    m_table.WriteBlock0(image, progress);
}

void DataCard_t::Begin(bool write, std::uint8_t chip, std::uint32_t start) {
    if (write) {
        m_device.BeginWrite(chip, start, m_addressBytes, m_pageSize);
    } else {
        m_device.BeginRead(chip, start, m_addressBytes, m_pageSize, m_readFlag);
    }
}

void DataCard_t::Reopen(bool write, TransferBuffer_t& buffer, std::uint64_t physical) {
    if (write) {
        m_device.EndWrite();
    } else {
        m_device.EndRead();
    }
    buffer.SetPageCounter(static_cast<std::uint32_t>(physical / m_pageSize));
    buffer.SetPending(0);
    Begin(write, ChipOf(physical), static_cast<std::uint32_t>(physical % m_chipSize));
}

void DataCard_t::Mirror(thr::Progress_t& progress, std::uint64_t cursor) const {
    progress.SetPosition(Clamp32(cursor));
}

std::uint32_t DataCard_t::ReceivePages(TransferBuffer_t& buffer, std::uint64_t cursor, std::uint64_t end) {
    const std::uint64_t wanted = (end - cursor) / m_pageSize * m_rawPageSize;
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, buffer.GetUnit()));
    buffer.Receive(m_device, count);
    return count;
}

void DataCard_t::WalkCard(bool write, TransferBuffer_t& buffer, thr::Progress_t& progress, const Start_t& start,
                          const Run_t& run) {
    const std::vector<std::uint16_t>& bad = m_table.GetBadBlocks();
    std::size_t next = 0;
    std::uint64_t cursor = 0;
    for (unsigned chip = 0; chip < m_cardId[2]; ++chip) {
        const std::uint64_t chipEnd = cursor + m_chipSize;
        buffer.SetPageCounter(static_cast<std::uint32_t>(cursor / m_pageSize));
        buffer.SetPending(0);
        impl::EndRequest_t request(m_device, write ? &DataCardDevice_t::EndWrite : &DataCardDevice_t::EndRead);
        Begin(write, static_cast<std::uint8_t>(chip), 0);
        if (cursor == 0 && start && !start(cursor)) {
            return;
        }
        while (cursor < chipEnd) {
            while (next < bad.size() && std::uint64_t{bad[next]} * m_blockSize < cursor) {
                ++next;  // inside the area the start passed over
            }
            if (next < bad.size() && std::uint64_t{bad[next]} * m_blockSize == cursor) {
                // No stream data for a bad block; the request goes on behind it.
                cursor += m_blockSize;
                ++next;
                if (cursor < chipEnd) {
                    Reopen(write, buffer, cursor);
                } else {
                    request.Send();
                }
                Mirror(progress, cursor);
                continue;
            }
            const std::uint64_t end =
                next < bad.size() ? std::min(chipEnd, std::uint64_t{bad[next]} * m_blockSize) : chipEnd;
            if (!run(cursor, end)) {
                return;
            }
        }
        if (request.IsPending()) {
            request.Send();
        }
    }
}

void DataCard_t::ReadAll(bin::ostream& stream, thr::PhasedProgress_t<Phase_t>& progress) {
    progress.SetPhase(Phase_t::ReadAll, Clamp32(CardSize()));
    TransferBuffer_t buffer(m_geometry, TransferBuffer_t::MaxUnit);
    buffer.SetMask(true);
    WalkCard(false, buffer, progress, Start_t(), [&](std::uint64_t& cursor, std::uint64_t end) {
        while (cursor < end) {
            ReceivePages(buffer, cursor, end);
            const std::uint32_t written = buffer.DrainToStream(stream);
            if (written == 0) {
                return false;
            }
            cursor += written;
            Mirror(progress, cursor);
        }
        return true;
    });
}

void DataCard_t::Write(bin::istream& stream, std::uint32_t length, thr::PhasedProgress_t<Phase_t>& progress) {
    // A stream longer than the card would lose its end without a word.
    GLO_ASSERT(length <= GetCapacity());
    progress.SetPhase(Phase_t::Write, length);
    TransferBuffer_t buffer(m_geometry, TransferBuffer_t::MaxUnit);
    const std::uint32_t tableEnd = m_geometry.bbtOffset + m_geometry.bbtLength;
    const Start_t start = [&](std::uint64_t& cursor) {
        if (m_geometry.bbtOffset >= m_pageSize) {
            if (buffer.FillFromStream(stream, m_geometry.bbtOffset / m_pageSize) == 0) {
                return false;
            }
            buffer.Flush(m_device, buffer.GetPending());
        }
        Reopen(true, buffer, tableEnd);
        Skip(stream, m_geometry.bbtLength);
        cursor = tableEnd;
        Mirror(progress, cursor);
        return true;
    };
    WalkCard(true, buffer, progress, start, [&](std::uint64_t& cursor, std::uint64_t end) {
        while (cursor < end) {
            const std::uint64_t pages = (end - cursor) / m_pageSize;
            const std::uint32_t filled = buffer.FillFromStream(stream, Clamp32(pages));
            if (filled == 0) {
                return false;
            }
            buffer.Flush(m_device, buffer.GetPending());
            cursor += std::uint64_t{filled} * m_pageSize;
            Mirror(progress, cursor);
        }
        return true;
    });
}

bool DataCard_t::Verify(bin::istream& stream, std::uint32_t length, thr::PhasedProgress_t<Phase_t>& progress) {
    GLO_ASSERT(length <= GetCapacity());
    progress.SetPhase(Phase_t::Verify, length);
    TransferBuffer_t buffer(m_geometry, TransferBuffer_t::MaxUnit);
    buffer.SetMask(true);
    bool same = true;
    // Compares up to end; false when the walk is over (a difference or the stream's end).
    const auto compare = [&](std::uint64_t& cursor, std::uint64_t end) {
        while (cursor < end) {
            if (AtEnd(stream)) {
                return false;
            }
            const std::uint32_t received = ReceivePages(buffer, cursor, end);
            bool equal = true;
            const std::uint32_t compared = buffer.CompareWithStream(stream, equal);
            cursor += compared;
            Mirror(progress, cursor);
            if (!equal) {
                same = false;
                return false;
            }
            if (compared < received / m_rawPageSize * m_pageSize) {
                return false;
            }
        }
        return true;
    };
    const std::uint32_t tableEnd = m_geometry.bbtOffset + m_geometry.bbtLength;
    // The bytes that Write passed over at the table's area are passed over here too.
    const Start_t start = [&](std::uint64_t& cursor) {
        if (!compare(cursor, m_geometry.bbtOffset / m_pageSize * m_pageSize)) {
            return false;
        }
        Reopen(false, buffer, tableEnd);
        Skip(stream, m_geometry.bbtLength);
        cursor = tableEnd;
        Mirror(progress, cursor);
        return true;
    };
    WalkCard(false, buffer, progress, start, compare);
    return same;
}

bool DataCard_t::IsBlank(thr::PhasedProgress_t<Phase_t>& progress) {
    progress.SetPhase(Phase_t::BlankTest, Clamp32(CardSize()));
    TransferBuffer_t buffer(m_geometry, TransferBuffer_t::MaxUnit);
    buffer.SetMask(true);
    bool blank = true;
    WalkCard(false, buffer, progress, Start_t(), [&](std::uint64_t& cursor, std::uint64_t end) {
        while (cursor < end) {
            ReceivePages(buffer, cursor, end);
            bool erased = true;
            cursor += buffer.CheckErased(erased);
            Mirror(progress, cursor);
            if (!erased) {
                blank = false;
                return false;
            }
        }
        return true;
    });
    return blank;
}

void DataCard_t::EraseRun(std::uint32_t firstBlock, std::uint32_t count, const std::function<void()>& perBlock) {
    const std::uint32_t perChip = static_cast<std::uint32_t>(m_chipSize / m_blockSize);
    const std::uint8_t chip = ChipOf(std::uint64_t{firstBlock} * m_blockSize);
    m_device.EraseBlocks(chip, (firstBlock % perChip) * m_blockSize, m_eraseAddressBytes, count, m_blockSize);
    for (std::uint32_t sequence = 0; sequence < count; ++sequence) {
        m_device.ReadStatus(chip, sequence);
        perBlock();
    }
}

void DataCard_t::Erase(thr::PhasedProgress_t<Phase_t>& progress) {
    const std::uint32_t blocks = BlockCount();
    const std::uint32_t perChip = static_cast<std::uint32_t>(m_chipSize / m_blockSize);
    progress.SetPhase(Phase_t::Erase, blocks);
    m_table.Backup();
    const std::vector<std::uint16_t>& bad = m_table.GetBadBlocks();
    std::size_t next = 0;
    std::uint32_t cursor = 0;
    while (cursor < blocks) {
        while (next < bad.size() && bad[next] < cursor) {
            ++next;
        }
        if (cursor == 0 || (next < bad.size() && bad[next] == cursor)) {
            if (cursor == 0) {
                m_table.Restore(0, {});
            }
            progress.SetPosition(++cursor);
            continue;
        }
        std::uint32_t end = (cursor / perChip + 1) * perChip;
        if (next < bad.size()) {
            end = std::min<std::uint32_t>(end, bad[next]);
        }
        EraseRun(cursor, end - cursor, [&] { progress.SetPosition(++cursor); });
    }
}

void DataCard_t::EraseRange(std::uint32_t address, std::uint32_t length, thr::Progress_t& progress) {
    if (length == 0) {
        return;
    }
    // Callers erase whole blocks; part of a block would take its neighbours' data along.
    GLO_ASSERT(address % m_blockSize == 0 && length % m_blockSize == 0);
    std::uint32_t first = address / m_blockSize;
    std::uint32_t count = length / m_blockSize;
    GLO_ASSERT(std::uint64_t{first} + count <= BlockCount() - m_table.GetCount());
    if (first == 0) {
        const BadBlockTable_t::Backup_t backup = m_table.Backup();
        m_table.Restore(backup.block, backup.contents);
        progress.Advance(m_blockSize);
        first = 1;
        --count;
    }
    const std::vector<std::uint16_t>& bad = m_table.GetBadBlocks();
    const std::uint32_t perChip = static_cast<std::uint32_t>(m_chipSize / m_blockSize);
    std::size_t next = 0;
    std::uint32_t physical = first;
    while (count != 0) {
        while (next < bad.size() && bad[next] <= physical) {
            ++physical;
            ++next;
        }
        std::uint32_t run = std::min(count, (physical / perChip + 1) * perChip - physical);
        if (next < bad.size()) {
            run = std::min<std::uint32_t>(run, bad[next] - physical);
        }
        EraseRun(physical, run, [&] { progress.Advance(m_blockSize); });
        physical += run;
        count -= run;
    }
}

}  // namespace usb
