// Setup's package archive: a damaged or hostile ustar archive is refused with
// CPackageError before anything of it is used; an accepted one yields only
// relative paths inside its folder and contents inside the archive.
#include "FUZZ_Support.h"

#include "PackageArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const CPackageArchive archive = CPackageArchive::FromBytes(fuzz::Bytes(data, size));
        std::uint64_t total = 0;
        for (const CPackageEntry& entry : archive.Entries()) {
            if (entry.path.empty() || entry.path.front() == '/' || entry.path.find("..") == 0 ||
                entry.path.find("/../") != std::string::npos || entry.mode > 0777) {
                std::abort();
            }
            if (!entry.folder) {
                total += archive.Contents(entry).size();
            }
        }
        if (total != archive.TotalBytes()) {
            std::abort();
        }
    } catch (const CPackageError&) {
    }
    return 0;
}
