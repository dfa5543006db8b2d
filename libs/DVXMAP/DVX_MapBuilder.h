#pragma once
// Pieces of the map set file builder that the image build shares: the disk
// prompt for a product's disc, the host file sizes of the built subfiles, the
// whole-product flag of a 'P' record and the text of the too-large message.

#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DSK_MediaPrompter.h"
#include "DVXMAP_SubfileBuilders.h"
#include "MPL_MapIndex.h"
#include "TUI_MessageBoxIntf.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace dvx {

// Asks for a product's disc through the build's message box.
class DiskPrompter_t : public dsk::MediaPrompterIntf_t {
public:
    explicit DiskPrompter_t(tui::MessageBoxIntf_t& messageBox) : m_messageBox(messageBox) {}

    // The first "%s" of the text becomes the drive (once; the drive's own
    // text is never searched again); warning icon, OK and Cancel.
    int Prompt(const std::wstring& promptText, const std::wstring& drive) override;

private:
    tui::MessageBoxIntf_t& m_messageBox;
};

// The prompt text of a product's disc: message 5709 with the disc name, then
// message 5710.
std::wstring DiskPromptText(const std::wstring& discName);

// Appends the byte size of each host file; a size beyond 32 bits is
// glo::OutOfRange_t, a file that cannot be read fil::FileError_t.
void CollectFileSizes(std::vector<std::uint32_t>& sizes, const std::vector<std::wstring>& paths);

// The whole-product flag: the family's map index has entries of the product,
// and the ids of the product's entries that name a map, in index order, match
// one by one the listed ids in ascending order (further listed ids do not
// matter). The other products of the family play no part.
bool IsWholeProduct(const std::vector<mpl::MapIndexRecord_t>& index, std::uint32_t productId,
                    const std::set<std::uint32_t>& listedIds);

// Message 5746 with both sizes in KB or MB, as the capacity asks: the map
// set's size rounded up, the room down, so that a set that does not fit never
// reads as fitting.
std::wstring FormatMapSetTooLarge(std::uint64_t estimate, std::uint64_t capacity);

// The map set's partition needs more room than the container has for it:
// both in bytes.
class MapSetTooLarge_t : public dsk::DiskFull_t {
public:
    MapSetTooLarge_t(const char* file, unsigned line, std::uint64_t needed, std::uint64_t room)
        : dsk::DiskFull_t(file, line), m_needed(needed), m_room(room) {}

    std::uint64_t GetNeeded() const { return m_needed; }
    std::uint64_t GetRoom() const { return m_room; }

private:
    std::uint64_t m_needed;
    std::uint64_t m_room;
};

// The subfile names of a map that a map set leaves out: routing node
// subfiles (".NOD" anywhere in the name) without routing data, elevation
// subfiles (".DEM") without elevation.
bool IsLeftOut(const std::wstring& name, bool withoutRouting, bool withoutElevation);

// Whether map sets carry routing node subfiles (the device setting
// "RouteCalcData", default on).
bool RouteCalcData();

// The sizes of the map files of a selection: each map's subfiles as its
// installed product records them (less those left out), the map-management
// file as written into the scratch file, and each family's type file.
std::vector<std::uint32_t> CollectMapFilesSizes(const wdb::Database_t& selection, const std::wstring& scratchPath,
                                                bool includeElevation);

class MapBuilder_t {
public:
    // Lays the selection's maps, the map-management file "CHARTBAY.CBX" and
    // the builders' files into one partition of the fresh container, named
    // after the selection's first volume; MapSetTooLarge_t when the container
    // has no room for the partition. A map whose product is not installed,
    // whose folder or image is missing, damaged or holds no map, or one of
    // whose listed subfiles is missing, of another size or unreadable:
    // tdb::BadProductInstallation_t naming the map's product (a family's type
    // file that cannot be read: naming the family); FolderUnreachable_t when
    // the product's folder is gone; MapsClash_t when a file name of the set
    // is needed twice, MapNumberClash_t a map number, MixedMaps_t for a
    // packaged map and a plain one (each map goes in through SetPlan_t). A
    // type file goes in under the name SetPlan_t::ClaimTypeFile gives it.
    static void Build(const dsk::DiskPtr_t& disk, const win::Event_t& abort, tui::MessageBoxIntf_t& messageBox,
                      const wdb::Database_t& selection, const IndexBuilder_t& indexBuilder,
                      const TrafficBuilder_t& trafficBuilder, const TypeBuilder_t& typeBuilder,
                      const std::wstring& scratchPath, const std::wstring& workFolder, thr::Progress_t& progress,
                      bool includeElevation, bool fillDisk);
};

}  // namespace dvx
