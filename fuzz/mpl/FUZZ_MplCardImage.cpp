// A card image from outside: read through the card medium's pages, opened as
// a disk image and listed as the card database of a map and as a map set
// image database, every listed file opened and read. Damaged images must end
// in the image's, the file layer's or the maps library's own errors.
#include "FUZZ_Support.h"

#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "FIL_FileError.h"
#include "MPL_CardMedia.h"
#include "MPL_Exception.h"
#include "MPL_MapsDatabaseCard.h"
#include "MPL_MapsDatabaseImage.h"

#include <vector>

namespace {

void ReadAll(const mpl::MapsDatabasePtr_t& database) {
    for (const std::wstring& name : database->GetFileNames()) {
        if (!database->HasFile(name)) {
            continue;
        }
        fil::FilePtr_t file = database->OpenFile(name);
        std::vector<std::uint8_t> buffer(std::min<std::uint32_t>(file->GetSize(), 1u << 16));
        file->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    }
    database->GetIndexNames();
    database->GetSortNames();
    database->IsPackaged();
    try {
        database->GetMapNames();
    } catch (const mpl::MapException_t&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz::ScratchFile(data, size, ".img");
    try {
        const dsk::MediaPtr_t medium(new mpl::CardMedia_t(path.wstring()));
        std::vector<std::uint8_t> bytes(size);
        medium->Seek(0);
        if (medium->Read(bytes.data(), static_cast<std::uint32_t>(size)) != size) {
            std::abort();
        }
        const dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 64));
        ReadAll(mpl::MapsDatabasePtr_t(new mpl::MapsDatabaseImage_t(disk)));
        ReadAll(mpl::MapsDatabasePtr_t(new mpl::MapsDatabaseCard_t(disk, L"map")));
    } catch (const dsk::BadStream_t&) {
    } catch (const fil::FileError_t&) {
    } catch (const glo::OutOfRange_t&) {
    }
    return 0;
}
