/*
 * Lays out the partition of a map set image and fills it, and supplies the size and text helpers
 * that the estimates share with the build. The build collects the sizes of all files first,
 * because partition and root directory are sized from them before a single file is copied. Maps go
 * in next, then the map-management file derived from the directory they produced, then the trimmed
 * subfiles and the type files. One plan object claims the file names across these steps, so the
 * maps, subfiles and type files are held against each other.
 */
#include "DVX_MapBuilder.h"

#include "BIN_FileStream.h"
#include "DSK_Directory.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DVXMAP_CbxFile.h"
#include "DVXMAP_MapSetCheck.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "GLO_Exception.h"
#include "TDB_InstalledProducts.h"
#include "TDB_LeafRegion.h"
#include "WIN_ConstRegValue.h"
#include "WIN_HostPath.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

namespace dvx {

namespace {

// Bytes in MB with the decimals given, rounded up or down.
std::wstring Megabytes(std::uint64_t bytes, int decimals, bool up) {
    // Callers pass 1 or 2 decimals; the padding below depends on the scale having as many zeros as
    // there are decimals.
    const std::uint64_t scale = decimals == 2 ? 100 : 10;
    // Whole megabytes and remainder are scaled apart, so that large byte counts do not overflow.
    // With two decimals, 1572865 bytes give 100 + 51 = 151 units rounded up, "1.51", and 150
    // rounded down, "1.50".
    const std::uint64_t units = bytes / 1048576 * scale + (bytes % 1048576 * scale + (up ? 1048575 : 0)) / 1048576;
    std::wstring fraction = std::to_wstring(units % scale);
    // Restores leading zeros: 105 units at scale 100 leave "5", which has to read "05" to give
    // "1.05".
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), L'0');
    return std::to_wstring(units / scale) + L"." + fraction;
}

}  // namespace

// Puts the drive in place of the first "%s" only; a text without the marker is shown unchanged.
// The result is the message box's own answer code.
int DiskPrompter_t::Prompt(const std::wstring& promptText, const std::wstring& drive) {
    std::wstring text = promptText;
    const std::size_t marker = text.find(L"%s");
    if (marker != std::wstring::npos) {
        text.replace(marker, 2, drive);
    }
    return static_cast<int>(m_messageBox.Show(text, tui::MbIconExclamation | tui::MbOkCancel, 0));
}

std::wstring DiskPromptText(const std::wstring& discName) {
    return win::ResourceString_t(5709, __FILE__, __LINE__).Format1(discName, __FILE__, __LINE__) +
           win::ResourceString_t(5710, __FILE__, __LINE__).GetText();
}

// Appends one size per path, in order. A file that cannot be measured raises FileError_t and one
// that does not fit 32 bits OutOfRange_t; sizes appended before the failure stay in the vector.
void CollectFileSizes(std::vector<std::uint32_t>& sizes, const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(win::HostPath(path), error);
        if (error) {
            throw glo::FileError_t(__FILE__, __LINE__, path);
        }
        if (size > std::numeric_limits<std::uint32_t>::max()) {
            throw glo::OutOfRange_t(__FILE__, __LINE__, path);
        }
        sizes.push_back(static_cast<std::uint32_t>(size));
    }
}

// Walks the index and the sorted id set in step, so the product's entries must come in ascending
// map id order. Entries 3, 5, 9 against the set {3, 5, 9} give true; against {3, 9} the walk meets
// 5 while the set stands at 9 and gives false. A product without any usable entry is not whole.
bool IsWholeProduct(const std::vector<mpl::MapIndexRecord_t>& index, std::uint32_t productId,
                    const std::set<std::uint32_t>& listedIds) {
    auto listed = listedIds.begin();
    bool any = false;
    for (const mpl::MapIndexRecord_t& record : index) {
        // Entries that name no map hold no map of the set; another product's
        // entries are that product's.
        if (record.imageNumber == 0 || record.productId != productId) {
            continue;
        }
        if (listed == listedIds.end() || *listed != record.mapId) {
            return false;
        }
        ++listed;
        any = true;
    }
    return any;
}

std::wstring FormatMapSetTooLarge(std::uint64_t estimate, std::uint64_t capacity) {
    // Rounded to the nearest KB only to choose the unit: below 1000 KB both figures are in KB, up
    // to 9999 KB in MB with two decimals, beyond that with one.
    const std::uint64_t capacityKb = (capacity + 512) / 1024;
    std::wstring estimateText;
    std::wstring capacityText;
    if (capacityKb <= std::numeric_limits<std::uint32_t>::max() && capacityKb < 1000) {
        const win::ResourceString_t kb(10101, __FILE__, __LINE__);
        // The need is rounded up and the room down, so that a small shortfall still shows. A need
        // of 1000001 bytes against 1000000 reads 977 against 976.
        estimateText = kb.Format1(std::to_wstring((estimate + 1023) / 1024), __FILE__, __LINE__);
        capacityText = kb.Format1(std::to_wstring(capacity / 1024), __FILE__, __LINE__);
    } else {
        const int decimals = capacityKb <= 9999 ? 2 : 1;
        const win::ResourceString_t mb(10102, __FILE__, __LINE__);
        estimateText = mb.Format1(Megabytes(estimate, decimals, true), __FILE__, __LINE__);
        capacityText = mb.Format1(Megabytes(capacity, decimals, false), __FILE__, __LINE__);
    }
    return win::ResourceString_t(5746, __FILE__, __LINE__).Format({estimateText, capacityText}, __FILE__, __LINE__);
}

}  // namespace dvx

// ------------------------------------------------------------- the build

namespace dvx {

namespace {

// A full product id: the upper 16 bits are the family, here 2, and the lower 16 bits the product
// within it.
constexpr std::uint32_t kFiveSizeProduct = 0x20001;

std::wstring FileNameOf(const std::wstring& path) { return win::WidePath(win::HostPath(path).filename()); }

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

void CopyHostFile(const std::wstring& hostPath, const std::wstring& name, dsk::Directory_t& root,
                  const dsk::DiskPtr_t& disk) {
    // The name inside the image is passed apart from the host path because the two can differ, as
    // they may for type files.
    dsk::File_t file(name, root, dsk::File_t::ModeWrite, disk);
    dsk::ImportFile(hostPath, file);
}

// The ids of the product's maps listed under a map number in the family's
// map index.
std::vector<std::uint32_t> IdsOfMap(std::uint32_t productId, std::uint32_t mapNumber) {
    std::vector<std::uint32_t> ids;
    // The upper half of a product id selects the family, whose index holds entries of several
    // products; hence the test of the product id below.
    const mpl::MapIndexPtr_t index = mpl::LoadMapIndex(static_cast<std::uint16_t>(productId >> 16));
    for (const mpl::MapIndexRecord_t& record : index->GetRecords()) {
        // One map number may be listed under several ids, so the search does not stop at the first
        // match. Without a match the result is empty.
        if (record.productId == productId && record.imageNumber == mapNumber) {
            ids.push_back(record.mapId);
        }
    }
    return ids;
}

// The sizes of the type files, read from their installed paths: one that
// cannot be measured (gone with its folder) is its family's.
void CollectTypeFileSizes(std::vector<std::uint32_t>& sizes, const TypeBuilder_t& types) {
    for (std::size_t i = 0; i < types.GetFiles().size(); ++i) {
        try {
            CollectFileSizes(sizes, {types.GetFiles()[i]});
        } catch (const glo::FileError_t&) {
            // The file and family lists run in parallel, so the same position names the owner. A
            // file too large for 32 bits is not translated and passes through as OutOfRange_t.
            RaiseDamagedFamily(__FILE__, __LINE__, types.GetFamilies()[i], types.GetFiles()[i]);
        }
    }
}

}  // namespace

// Looks for the extension anywhere in the name and is case-sensitive. A subfile without a name is
// therefore never left out here.
bool IsLeftOut(const std::wstring& name, bool withoutRouting, bool withoutElevation) {
    return (withoutRouting && Contains(name, L".NOD")) || (withoutElevation && Contains(name, L".DEM"));
}

bool RouteCalcData() {
    const win::RegValue_t<bool> setting(win::GetProgramSettingsKey(), L"RouteCalcData", true);
    return setting.GetValue();
}

std::vector<std::uint32_t> CollectMapFilesSizes(const wdb::Database_t& selection, const std::wstring& scratchPath,
                                                bool includeElevation) {
    std::vector<std::uint32_t> sizes;
    // Read once before the loop so that one setting applies to all maps of this estimate.
    const bool routeCalcData = RouteCalcData();
    for (const wdb::Map_t& map : selection.GetMaps()) {
        const tdb::Product_t& product = InstalledProductOf(map);
        // Routing data is dropped for every map when the setting is off, and otherwise only for
        // products that withhold it.
        const bool withoutRouting = !routeCalcData || product.IsRoutingWithheld();
        const tdb::LeafRegion_t* region = ListedMapOf(product, map);
        if (region == nullptr) {
            // A map its product does not list adds no subfile sizes.
            continue;
        }
        std::size_t counted = 0;
        bool nodeSeen = false;
        for (const tdb::LeafRegion_t::Subfile_t& subfile : region->GetSubfiles()) {
            if (Contains(subfile.name, L".NOD")) {
                nodeSeen = true;
            }
            if (IsLeftOut(subfile.name, withoutRouting, !includeElevation)) {
                continue;
            }
            sizes.push_back(subfile.size);
            ++counted;
        }
        // Records of this product list their routing sizes without names:
        // the fifth size is the node subfile's.
        if (map.GetProductNumber() == kFiveSizeProduct && withoutRouting && !nodeSeen && counted == 5) {
            // Five unnamed sizes were just appended for this map, so the last element is its
            // fifth. The count must be exactly five: with fewer or more, the last element would
            // not be the node subfile's size.
            sizes.pop_back();
        }
    }
    // The map-management file is written out just to learn its size, so each call replaces the
    // file at the scratch path.
    WriteCbxFile(selection, scratchPath);
    CollectFileSizes(sizes, {scratchPath});
    // TypeBuilder_t needs an abort event, and the callers of this function pass none, so this step
    // cannot be cancelled.
    const win::Event_t neverSignalled(true, false);
    const TypeBuilder_t types(neverSignalled, selection);
    CollectTypeFileSizes(sizes, types);
    return sizes;
}

void MapBuilder_t::Build(const dsk::DiskPtr_t& disk, const win::Event_t& abort, tui::MessageBoxIntf_t& messageBox,
                         const wdb::Database_t& selection, const IndexBuilder_t& indexBuilder,
                         const TrafficBuilder_t& trafficBuilder, const TypeBuilder_t& typeBuilder,
                         const std::wstring& scratchPath, const std::wstring& workFolder,
                         thr::Progress_t& progress, bool includeElevation, bool fillDisk) {
    // The four extra steps are the formatted partition, the map-management file, the index files
    // and the traffic files. Type files do not move the progress, so a new Advance call needs a
    // larger range here.
    progress.SetRange(static_cast<std::uint32_t>(selection.GetMaps().size()) + 4, true);

    // Each type file is counted twice: from the type builder and among the
    // map files sizes.
    std::vector<std::uint32_t> sizes;
    CollectFileSizes(sizes, indexBuilder.GetFiles());
    CollectFileSizes(sizes, trafficBuilder.GetFiles());
    CollectTypeFileSizes(sizes, typeBuilder);
    const std::vector<std::uint32_t> mapFiles = CollectMapFilesSizes(selection, scratchPath, includeElevation);
    sizes.insert(sizes.end(), mapFiles.begin(), mapFiles.end());

    // The partition takes the name of the first volume, so the selection must hold at least one.
    const std::wstring partitionName = selection.GetVolumes().front().name;
    dsk::PrivPartition_t* partition = nullptr;
    if (!fillDisk) {
        // Here the block size is chosen from the file sizes, and the partition is made just large
        // enough for them.
        const dsk::PartitionParams_t params(sizes);
        if (params.GetSectorCount() > disk->GetFreeSectors()) {
            throw MapSetTooLarge_t(__FILE__, __LINE__, params.GetSectorCount() * 512,
                                   std::uint64_t{disk->GetFreeSectors()} * 512);
        }
        partition = disk->CreatePartition(partitionName, dsk::PartitionSize_t(params.GetBlockCount(), params.GetE2()),
                                          true);
        partition->Format(params.GetRootDirectoryBlocks());
    } else {
        // The partition takes all free sectors, and its size fixes the block size. The files are
        // therefore laid out again with that E2, since larger blocks waste more room at the end of
        // each file.
        const dsk::PartitionSize_t whole(disk->GetFreeSectors());
        partition = disk->CreatePartition(partitionName, whole, true);
        const dsk::PartitionParams_t params(sizes, whole.GetE2());
        if (params.GetBlockCount() > whole.GetBlockCount()) {
            // Blocks become sectors, then bytes: 1000 blocks with an E2 of 4 are 16000 sectors or
            // 8192000 bytes.
            throw MapSetTooLarge_t(__FILE__, __LINE__, params.GetSectorCount() * 512,
                                   (std::uint64_t{whole.GetBlockCount()} << whole.GetE2()) * 512);
        }
        // The root directory gets its blocks now, from the number and sizes of files counted
        // above, before the first file is added.
        partition->Format(params.GetRootDirectoryBlocks());
    }
    dsk::Directory_t& root = *partition->GetRootDirectory();
    progress.Advance(1);

    struct ProductText_t {
        glo::CodePage_t codePage;
        std::wstring name;
        glo::Optional_t<std::uint16_t> code;
    };
    std::map<std::uint32_t, ProductText_t> products;
    // Keyed by the directory entry name that the plan returned, which is how the directory walk
    // below finds the map again.
    std::map<std::wstring, wdb::Map_t> maps;
    SetPlan_t plan(includeElevation);
    try {
        for (const wdb::Map_t& selected : selection.GetMaps()) {
            // A wait of zero only polls the event, so a cancel takes effect between two maps.
            if (abort.Wait(0)) {
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
            const tdb::Product_t& product = InstalledProductOf(selected);
            // emplace keeps the entry that is already there, so further maps of the same product
            // change nothing.
            products.emplace(product.GetId(),
                             ProductText_t{product.GetCodePage(), product.GetName(), product.GetOptionalShort()});
            // Opened and claimed as the check did, then copied as listed.
            const SetMap_t added = plan.AddMap(messageBox, abort, product, selected);
            SetPlan_t::CopyMap(added, root, product, selected);
            // The selection is constant, so a copy receives the ids found in the family's index.
            // Those ids feed both the map record and the whole-product test.
            wdb::Map_t entered = selected;
            entered.SetNumbers(IdsOfMap(selected.GetProductNumber(), selected.GetRegionNumber()));
            maps.emplace(added.entry, entered);
            progress.Advance(1);
        }

        // The map-management file of what the image holds, in directory order.
        const std::wstring cbxPath = win::WidePath(win::HostPath(workFolder) / "CHARTBAY.CBX");
        {
            bin::ofstream out(cbxPath);
            if (!out.is_open()) {
                throw glo::Exception_t(__FILE__, __LINE__, L"Cannot open the map-management file " + cbxPath);
            }
            std::map<std::uint32_t, std::set<std::uint32_t>> productMaps;
            // At this point the root holds just what the map loop copied; the subfiles and type
            // files follow later and need no record.
            for (auto it = root.begin(); it != root.end(); ++it) {
                const std::wstring entry = it->GetName();
                // Entries of other kinds that belong to a map are skipped, so that they do not
                // produce map records of their own.
                if (!Contains(entry, L".VMP") && !Contains(entry, L".TRE")) {
                    continue;
                }
                const auto map = maps.find(entry);
                if (map == maps.end()) {
                    continue;
                }
                WriteCbxMapRecord(out, products.at(map->second.GetProductNumber()).codePage, map->second,
                                  map->second.GetNumbers());
                // The subscript creates the product's entry even if the map has no ids. Its
                // product record is then still written, marked as not whole.
                productMaps[map->second.GetProductNumber()].insert(map->second.GetNumbers().begin(),
                                                                   map->second.GetNumbers().end());
            }
            for (const auto& [productId, ids] : productMaps) {
                const auto index = mpl::LoadMapIndex(static_cast<std::uint16_t>(productId >> 16));
                const ProductText_t& text = products.at(productId);
                // A product without a short code is recorded with code 0.
                WriteCbxProductRecord(out, productId, text.code.IsSet() ? text.code.Get() : std::uint16_t{0},
                                      IsWholeProduct(index->GetRecords(), productId, ids));
            }
            for (const wdb::Volume_t& volume : selection.GetVolumes()) {
                WriteCbxVolumeRecord(out, volume);
            }
            for (const auto& [productId, text] : products) {
                WriteCbxProductNameRecord(out, text.codePage, productId, text.name);
            }
            // Closed explicitly before the test, because buffered bytes may fail only when they
            // are flushed; the destructor would hide that and a cut-off file would be copied into
            // the image.
            out.close();
            if (out.fail()) {
                throw glo::Exception_t(__FILE__, __LINE__, L"Cannot write the map-management file " + cbxPath);
            }
        }
        CopyHostFile(cbxPath, L"CHARTBAY.CBX", root, disk);
        progress.Advance(1);

        for (const FileList_t* built : {&indexBuilder.GetFiles(), &trafficBuilder.GetFiles()}) {
            for (const std::wstring& file : *built) {
                // No product stands behind a trimmed subfile in the plan, so its file name serves
                // as both parts of the owner.
                plan.Claim(FileNameOf(file), SetFileOwner_t{FileNameOf(file), FileNameOf(file)});
                CopyHostFile(file, FileNameOf(file), root, disk);
            }
            // Counted once per list, even for an empty one, to match the range set at the start.
            progress.Advance(1);
        }
        // A type file is read from its installed path, and goes in under a
        // name the set can hold.
        for (std::size_t i = 0; i < typeBuilder.GetFiles().size(); ++i) {
            const std::wstring& file = typeBuilder.GetFiles()[i];
            const tdb::Family_t& family = typeBuilder.GetFamilies()[i].get();
            // The claimed name can differ from the installed one, so the copy must use this result
            // and not the file name of the path.
            const std::wstring name = plan.ClaimTypeFile(file, family);
            try {
                CopyHostFile(file, name, root, disk);
            } catch (const fil::FileError_t&) {
                RaiseDamagedFamily(__FILE__, __LINE__, family, file);
            }
        }
    } catch (const fil::MediaUnavailable_t&) {
        // Lost media ends the thread without a message from here, unlike a damaged type file,
        // which is reported with its family.
        throw glo::ExitThread_t();
    }
}

}  // namespace dvx
