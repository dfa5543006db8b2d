// The info.xml of a product folder from outside, registered as the folder
// scan registers it. A folder that cannot be used is
// tdb::BadProductInstallation_t; anything else that escapes is a finding.
#include "FUZZ_Support.h"

#include "GLO_String.h"
#include "TDB_Exception.h"
#include "WIN_Utilities.h"
#include "pc/impl/TDB_CatalogueSources.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// The product folder of this process: the scratch folder "fuzz-input-<pid>".
std::filesystem::path Folder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path((tmp && *tmp) ? tmp : "/tmp") / ("fuzz-input-" + std::to_string(::getpid()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    std::filesystem::create_directories(Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ScratchFile(data, size, "/info.xml");
    tdb::InstalledProductsImpl_t::Families_t families;
    tdb::InstalledProductsImpl_t::Products_t products;
    try {
        tdb::impl::RegisterProductFolder(glo::NarrowToWide(Folder().string() + "/", glo::Utf8CodePage, true),
                                         families, products);
    } catch (const tdb::BadProductInstallation_t&) {
    }
    return 0;
}
