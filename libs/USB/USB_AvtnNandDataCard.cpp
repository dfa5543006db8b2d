#include "USB_AvtnNandDataCard.h"

#include "GLO_Exception.h"
#include "THR_Progress.h"
#include "USB_Bytes.h"
#include "USB_Exception.h"
#include "WIN_Event.h"

#include <algorithm>
#include <limits>

namespace usb {

namespace {

constexpr unsigned kKind128 = 1;
constexpr unsigned kKind256 = 2;

const wchar_t* TooLargeText(std::uint32_t region) {
    switch (region) {
    case BaseMapRegion: return L"The basemap will not fit on the data card.";
    case ObstacleRegion: return L"The obstacle data will not fit on the data card.";
    case AirportRegion: return L"The airport data will not fit on the data card.";
    default: return L"The terrain data will not fit on the data card.";
    }
}

// The card is sorted before it is opened as a data card: a NOR card or a
// NAND card of no aviation kind is an unknown aviation card, not a data card
// without a bad-block table. The connection closes here.
win::Event_t& CheckAviationKind(win::Event_t& abortEvent, const std::wstring& devicePath) {
    DataCardDevice_t device(abortEvent, devicePath);
    CardId_t cardId{};
    device.ReadCardId(cardId);
    const CardGeometry_t geometry = LookUpCardGeometry(cardId);
    const unsigned kind = ClassifyCardGeometry(geometry);
    if (kind != kKind128 && kind != kKind256) {
        throw AvtnDataCardUnknown_t(__FILE__, __LINE__, geometry);
    }
    return abortEvent;
}

}  // namespace

AvtnNandDataCard_t::AvtnNandDataCard_t(win::Event_t& abortEvent, const std::wstring& devicePath,
                                       const glo::Optional_t<bool>& readFlag)
    : DataCard_t(CheckAviationKind(abortEvent, devicePath), devicePath, readFlag),
      m_abortHandle(abortEvent.GetHandle().Duplicate()) {
    switch (ClassifyCardGeometry(GetGeometry())) {
    case kKind128: m_kind = std::make_unique<AvtnNandCard128_t>(*this); break;
    case kKind256: m_kind = std::make_unique<AvtnNandCard256_t>(*this); break;
    default: throw AvtnDataCardUnknown_t(__FILE__, __LINE__, GetGeometry());
    }
    // Only that the card has a valid number from now on counts here.
    m_kind->GetSerialNumber();
}

AvtnNandDataCard_t::~AvtnNandDataCard_t() = default;

std::uint32_t AvtnNandDataCard_t::GetBlockSize() const { return std::uint32_t{1} << GetGeometry().blockSizeExponent; }

std::uint32_t AvtnNandDataCard_t::GetSerialNumber() { return m_kind->GetSerialNumber(); }

bool AvtnNandDataCard_t::RegionFits(std::uint32_t region, std::uint32_t size, std::wstring& message) {
    if (GetRegionSize(region) < size) {
        message = TooLargeText(region);
        return false;
    }
    return true;
}

bool AvtnNandDataCard_t::WriteRegions(std::uint32_t region, std::uint32_t size, std::wstring& message) {
    // An unknown region is refused before the card is touched.
    const std::uint32_t sizeField = RegionSizeField(region);
    std::vector<std::uint8_t> block;
    ReadBlock(0, block);
    AvtnDirectory_t directory = BuildDirectory(m_kind->GetOffsets(), block.data());
    if (!RegionFits(region, size, message)) {
        return false;
    }
    PutLittleEndian32(directory.data() + sizeField, size);
    std::copy(directory.begin(), directory.end(), block.begin());
    RewriteBlock(0, block);
    return true;
}

std::uint32_t AvtnNandDataCard_t::GetRegionOffset(std::uint32_t region) {
    const AvtnNandOffsets_t& o = m_kind->GetOffsets();
    switch (region) {
    case BaseMapRegion: return o.baseMap;
    case ObstacleRegion: return o.obstacle;
    case AirportRegion: return o.airport;
    case TerrainRegion: return o.terrain;
    default: throw AvtnRegionInvalid_t(__FILE__, __LINE__, region);
    }
}

std::uint32_t AvtnNandDataCard_t::GetRegionSize(std::uint32_t region) {
    const AvtnNandOffsets_t& o = m_kind->GetOffsets();
    // The room ends where the next region starts; terrain runs to the end.
    switch (region) {
    case BaseMapRegion: return o.obstacle - o.baseMap;
    case ObstacleRegion: return o.airport - o.obstacle;
    case AirportRegion: return o.terrain - o.airport;
    case TerrainRegion: {
        // Whole blocks only: bytes the table reserves at the card's end
        // leave its last block short, and regions are written in blocks.
        const std::uint32_t room = GetCapacity() > o.terrain ? GetCapacity() - o.terrain : 0;
        return room - room % GetBlockSize();
    }
    default: throw AvtnRegionInvalid_t(__FILE__, __LINE__, region);
    }
}

void AvtnNandDataCard_t::ReadBlock(std::uint32_t block, std::vector<std::uint8_t>& bytes) {
    const std::uint32_t blocksPerChip = std::uint32_t{1}
                                        << (GetGeometry().deviceSizeExponent - GetGeometry().blockSizeExponent);
    GLO_ASSERT(block < blocksPerChip);
    bytes.resize(GetBlockSize());
    ReadAt(block * GetBlockSize(), bytes.data(), GetBlockSize());
}

std::uint32_t AvtnNandDataCard_t::ReadWord(std::uint32_t address) {
    const std::uint32_t at = address % GetBlockSize();
    GLO_ASSERT(at <= GetBlockSize() - 4);
    std::vector<std::uint8_t> block;
    ReadBlock(address / GetBlockSize(), block);
    return GetLittleEndian32(block.data() + at);
}

void AvtnNandDataCard_t::WriteWord(std::uint32_t address, std::uint32_t value) {
    const std::uint32_t at = address % GetBlockSize();
    GLO_ASSERT(at <= GetBlockSize() - 4);
    std::vector<std::uint8_t> block;
    ReadBlock(address / GetBlockSize(), block);
    PutLittleEndian32(block.data() + at, value);
    RewriteBlock(BlockStart(address), block);
}

void AvtnNandDataCard_t::RewriteBlock(std::uint32_t start, const std::vector<std::uint8_t>& bytes) {
    // The card's own rewrites have a progress that nobody watches.
    thr::Progress_t progress(std::numeric_limits<std::uint32_t>::max());
    EraseRange(start, GetBlockSize(), progress);
    WriteAt(start, bytes.data(), GetBlockSize(), progress);
}

}  // namespace usb
