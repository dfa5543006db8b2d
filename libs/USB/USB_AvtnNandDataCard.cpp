#include "USB_AvtnNandDataCard.h"

#include "GLO_Exception.h"
#include "THR_Progress.h"
#include "USB_Block0Copy.h"
#include "USB_Bytes.h"
#include "USB_Exception.h"
#include "WIN_Event.h"

#include <algorithm>
#include <limits>

namespace usb {

namespace {

const wchar_t* TooLargeText(std::uint32_t region) {
    switch (region) {
    case BaseMapRegion: return L"The basemap will not fit on the data card.";
    case ObstacleRegion: return L"The obstacle data will not fit on the data card.";
    case AirportRegion: return L"The airport data will not fit on the data card.";
    default: return L"The terrain data will not fit on the data card.";
    }
}

std::uint32_t CardBlocks(const CardId_t& cardId, const CardGeometry_t& geometry) {
    return std::uint32_t{cardId[2]} << (geometry.deviceSizeExponent - geometry.blockSizeExponent);
}

}  // namespace

std::vector<AvtnNandDataCard_t::CopyPlace_t> AvtnNandDataCard_t::CopyPlaces(const CardId_t& cardId,
                                                                            const CardGeometry_t& geometry,
                                                                            const std::vector<std::uint16_t>* bad,
                                                                            std::uint32_t capacity) {
    std::vector<CopyPlace_t> places;
    if (!CanKeepBlock0Copy(geometry)) {
        return places;
    }
    const std::uint32_t blocks = CardBlocks(cardId, geometry);
    const std::uint32_t size = std::uint32_t{1} << geometry.blockSizeExponent;
    // The fixed blocks. On the 128 MB card the last blocks of the base map's,
    // the obstacles' and the airports' rooms, so that one region's data
    // never reaches them all (with up to 160 bad blocks before them they
    // stay in their rooms). A 256 MB card's rooms are in the very directory
    // the copy stands in for: its blocks a quarter and half way into it.
    std::vector<std::uint32_t> fixed;
    if (ClassifyCardGeometry(geometry) == CardKind_t::Nand128) {
        const AvtnNandOffsets_t& o = AvtnNand128Offsets;
        fixed = {o.obstacle / size - 1, o.airport / size - 1, o.terrain / size - 1};
    } else {
        fixed = {blocks / 4 - 1, blocks / 2 - 1};
    }
    if (bad == nullptr) {
        // Every block each place may be, whatever the table: the first good
        // block after block 0 lies within the first 161, the last whole good
        // block within the last 162 (a reserved byte of the table leaves the
        // last good block short).
        for (const std::uint32_t block : fixed) {
            places.push_back({block, 0});
        }
        for (std::uint32_t block = 1; block <= MaxBadBlocks + 1 && block < blocks; ++block) {
            places.push_back({block, 0});
        }
        for (std::uint32_t back = 1; back <= MaxBadBlocks + 2 && back < blocks; ++back) {
            places.push_back({blocks - back, 0});
        }
        return places;
    }
    // The fixed blocks that are good, then logical blocks 1 and the kept one.
    std::vector<std::uint32_t> logical;
    for (const std::uint32_t block : fixed) {
        const auto before = std::lower_bound(bad->begin(), bad->end(), block);
        if (before == bad->end() || *before != block) {
            logical.push_back(block - static_cast<std::uint32_t>(before - bad->begin()));
        }
    }
    logical.push_back(1);
    logical.push_back(AvtnKeptBlock(capacity, size) / size);
    for (const std::uint32_t block : logical) {
        const bool taken = std::any_of(places.begin(), places.end(),
                                       [&](const CopyPlace_t& p) { return p.logical == block * size; });
        if (block == 0 || taken || std::uint64_t{block + 1} * size > capacity) {
            continue;
        }
        std::uint32_t physical = block;
        for (const std::uint16_t b : *bad) {
            physical += b <= physical ? 1 : 0;
        }
        places.push_back({physical, block * size});
    }
    return places;
}

namespace {

// The card is sorted before it is opened as a data card: a NOR card or a
// NAND card of no aviation kind is an unknown aviation card, not a data card
// without a bad-block table. The connection closes here. Gives the blocks
// where the table is looked for besides the first blocks.
std::vector<std::uint32_t> CheckAviationKind(win::Event_t& abortEvent, const std::wstring& devicePath) {
    DataCardDevice_t device(abortEvent, devicePath);
    CardId_t cardId{};
    device.ReadCardId(cardId);
    const CardGeometry_t geometry = LookUpCardGeometry(cardId);
    const CardKind_t kind = ClassifyCardGeometry(geometry);
    if (kind != CardKind_t::Nand128 && kind != CardKind_t::Nand256) {
        throw AvtnDataCardUnknown_t(__FILE__, __LINE__, geometry);
    }
    std::vector<std::uint32_t> blocks;
    for (const AvtnNandDataCard_t::CopyPlace_t& place : AvtnNandDataCard_t::CopyPlaces(cardId, geometry, nullptr, 0)) {
        blocks.push_back(place.physical);
    }
    return blocks;
}

// Whether a size in use of the directory reaches into [start, end); a size
// never written (all ones) claims nothing.
bool SizesReach(const std::uint8_t* directory, const AvtnNandOffsets_t& o, std::uint64_t start, std::uint64_t end) {
    const std::pair<std::uint32_t, std::uint32_t> regions[] = {
        {BaseMapRegion, o.baseMap}, {ObstacleRegion, o.obstacle}, {AirportRegion, o.airport}, {TerrainRegion, o.terrain}};
    for (const auto& [region, offset] : regions) {
        const std::uint32_t size = GetLittleEndian32(directory + RegionSizeField(region));
        if (size != 0 && size != 0xFFFFFFFF && offset < end && start < std::uint64_t{offset} + size) {
            return true;
        }
    }
    return false;
}

}  // namespace

AvtnNandDataCard_t::AvtnNandDataCard_t(win::Event_t& abortEvent, const std::wstring& devicePath,
                                       const glo::Optional_t<bool>& readFlag)
    : ProgrammerHold_t(devicePath, win::DeviceHold_t::Mode_t::Join),
      DataCard_t(abortEvent, devicePath, readFlag, CheckAviationKind(abortEvent, devicePath)),
      m_abortHandle(abortEvent.GetHandle().Duplicate()),
      m_places(CopyPlaces(GetCardId(), GetGeometry(), &GetBadBlockTable().GetBadBlocks(), GetCapacity())) {
    // Before the kind reads the directory: a 256 MB card that lost it would
    // be unknown.
    MendBlock0();
    switch (ClassifyCardGeometry(GetGeometry())) {
    case CardKind_t::Nand128: m_kind = std::make_unique<AvtnNandCard128_t>(*this); break;
    case CardKind_t::Nand256: m_kind = std::make_unique<AvtnNandCard256_t>(*this); break;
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
        // Up to the card's last whole good block, which is kept for a copy
        // of block 0 (RewriteBlock0): no size this card records reaches it.
        // Whole blocks only: bytes the table reserves at the card's end leave
        // its last block short, and regions are written in blocks.
        const std::uint32_t end = AvtnKeptBlock(GetCapacity(), GetBlockSize());
        return end > o.terrain ? end - o.terrain : 0;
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

void AvtnNandDataCard_t::RewriteBlock(std::uint32_t start, const std::vector<std::uint8_t>& bytes,
                                      thr::Progress_t* progress) {
    GLO_ASSERT(start % GetBlockSize() == 0 && bytes.size() == GetBlockSize());
    if (start == 0) {
        RewriteBlock0(bytes, progress);
        return;
    }
    EraseBlockAt(start);
    // The card's own rewrites have a progress that nobody watches.
    thr::Progress_t unwatched(std::numeric_limits<std::uint32_t>::max());
    WriteAt(start, bytes.data(), GetBlockSize(), progress != nullptr ? *progress : unwatched);
}

void AvtnNandDataCard_t::EraseBlockAt(std::uint32_t start) {
    thr::Progress_t progress(std::numeric_limits<std::uint32_t>::max());
    EraseRange(start, GetBlockSize(), progress);
}

std::vector<std::optional<std::vector<std::uint8_t>>> AvtnNandDataCard_t::ReadCopies() {
    std::vector<std::optional<std::vector<std::uint8_t>>> copies;
    const std::uint32_t page = std::uint32_t{1} << GetGeometry().pageSizeExponent;
    const std::uint32_t tagPage = (GetGeometry().bbtOffset + GetGeometry().bbtLength - 1) / page * page;
    for (const CopyPlace_t& place : m_places) {
        std::vector<std::uint8_t> bytes(GetBlockSize(), 0xFF);
        try {
            // The page of the tag first: most places hold no copy.
            ReadAt(place.logical + tagPage, bytes.data() + tagPage, page);
            if (HasBlock0CopyTag(bytes, GetGeometry())) {
                ReadAt(place.logical, bytes.data(), GetBlockSize());
            }
        } catch (const CardCorrupted_t&) {
            // A page that does not read holds no copy.
            copies.emplace_back();
            continue;
        }
        copies.push_back(IsBlock0Copy(bytes, GetGeometry()) ? std::optional(std::move(bytes)) : std::nullopt);
    }
    return copies;
}

void AvtnNandDataCard_t::WriteCopy(std::size_t place, const std::vector<std::uint8_t>& block0) {
    std::vector<std::uint8_t> record(GetGeometry().bbtLength);
    GetBadBlockTable().Serialise(record.data(), GetGeometry().bbtLength);
    const std::vector<std::uint8_t> copy = PackBlock0Copy(block0, record, GetGeometry());
    EraseBlockAt(m_places[place].logical);
    thr::Progress_t progress(std::numeric_limits<std::uint32_t>::max());
    WriteAt(m_places[place].logical, copy.data(), GetBlockSize(), progress);
}

void AvtnNandDataCard_t::MendBlock0() {
    const auto copies = ReadCopies();
    const auto has = [](const auto& copy) { return copy.has_value(); };
    if (std::none_of(copies.begin(), copies.end(), has)) {
        return;
    }
    std::vector<std::uint8_t> block0;
    ReadBlock(0, block0);
    const auto same = [&](const auto& copy) { return copy && SameBlock0(*copy, block0, GetGeometry()); };
    // Erased by a pull, or cut short before the directory's page: a card
    // whose directory was never written has a copy of just that.
    if (std::all_of(block0.begin(), block0.begin() + AvtnDirectorySize, [](std::uint8_t b) { return b == 0xFF; }) &&
        std::none_of(copies.begin(), copies.end(), same)) {
        block0 = **std::find_if(copies.begin(), copies.end(), has);
        DataCard_t::RewriteBlock0(block0.data());
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (copies[i] && !same(copies[i])) {
            EraseBlockAt(m_places[i].logical);
        }
    }
}

std::optional<std::size_t> AvtnNandDataCard_t::FreePlace(
    const std::vector<std::uint8_t>& present, const std::vector<std::uint8_t>& next,
    const std::vector<std::optional<std::vector<std::uint8_t>>>& copies) {
    const AvtnNandOffsets_t& o = m_kind->GetOffsets();
    std::optional<std::size_t> free;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        const std::uint64_t start = m_places[i].logical;
        const std::uint64_t end = start + GetBlockSize();
        // Inside the regions' rooms, clear of the serial number and of every
        // size in use before and after the rewrite.
        if (start < o.baseMap || (o.serialNumber < end && start < std::uint64_t{o.serialNumber} + 4) ||
            SizesReach(present.data(), o, start, end) || SizesReach(next.data(), o, start, end)) {
            continue;
        }
        if (copies[i] && SameBlock0(*copies[i], present, GetGeometry())) {
            return i;
        }
        if (!free) {
            free = i;
        }
    }
    return free;
}

void AvtnNandDataCard_t::RewriteBlock0(const std::vector<std::uint8_t>& bytes, thr::Progress_t* progress) {
    // Invariant, at every change of the card from here until the rewrite
    // ends: the card holds its table in a block the table is looked for in,
    // and block 0 holds either a whole directory and serial number, or its
    // directory's page reads erased while a whole copy at a place that
    // neither the present directory nor the next one claims holds block 0
    // as it stands now (with the table). So a pull at any change leaves a
    // card that opens with its table, and block 0 whole or given back from
    // the copy. A free place always exists while the sizes in use stay
    // within their rooms: the terrain's room ends before the card's last
    // whole good block (GetRegionSize). Only a card whose sizes reach past
    // their rooms (written elsewhere) can leave no place free; then there is
    // no copy, and the directory's page still goes last.
    //
    // A Stop waits until block 0 and its copy are whole again: a rewrite
    // left half way would leave the card without its directory and serial
    // number until it is next opened here.
    const EzUsbDevice_t::AbortHold_t hold(GetDevice());
    std::vector<std::uint8_t> present;
    ReadBlock(0, present);
    const auto copies = ReadCopies();
    const std::optional<std::size_t> place = FreePlace(present, bytes, copies);
    if (place && !(copies[*place] && SameBlock0(*copies[*place], present, GetGeometry()))) {
        WriteCopy(*place, present);
    }
    // The other copies would be of an older block 0 once this one is written.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (copies[i] && i != place) {
            EraseBlockAt(m_places[i].logical);
        }
    }
    try {
        DataCard_t::RewriteBlock0(bytes.data(), progress);
    } catch (...) {
        // A request the card refused: block 0 as it was, while the card is
        // still there (a pulled card gets it from its copy when it is next
        // opened).
        try {
            DataCard_t::RewriteBlock0(present.data());
        } catch (...) {
            // the first failure is the one reported
        }
        throw;
    }
    if (place) {
        WriteCopy(*place, bytes);
    }
}

}  // namespace usb
