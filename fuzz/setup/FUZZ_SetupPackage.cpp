// Setup's package archive: a damaged or hostile ustar archive is refused with
// CPackageError before anything of it is used; an accepted one yields only
// relative paths inside its folder and contents inside the archive. The same
// bytes as the checksum list beside the package: a hash found is 64
// lower-case hex digits.
#include "FUZZ_Support.h"

#include "DriverInfo.h"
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
    const std::string list = fuzz::Bytes(data, size);
    for (const char* name : {"Skyferry/skyferry", "Skyferry/libOmbrel.so"}) {
        const std::string hash = setupdrivers::ListedChecksum(list, name);
        if (!hash.empty() && (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)) {
            std::abort();
        }
    }
    return 0;
}
