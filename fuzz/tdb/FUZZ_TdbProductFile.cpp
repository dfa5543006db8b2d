// A product file from outside, read as the product directory reads it: the
// records, the regions (each dumped) and the integrity check.
//
// Damaged files raise tdb::BadProductInstallation_t,
// tdb::Product_t::UnsupportedFormatVersion_t, glo::OutOfRange_t (coverage
// latitude) and plain glo::Exception_t (regions, copyrights, the oldest form's
// year); a signature of a size other than 20 is a failed check there. Any
// other glo::Assert_t, or any other exception, is a finding.
#include "FUZZ_Support.h"

#include "BIN_StringStream.h"
#include "GLO_String.h"
#include "TDB_Exception.h"
#include "TDB_ProductDir.h"
#include "WIN_Utilities.h"

#include <sstream>
#include <vector>

namespace {

// The records are read from memory; the file is written only for the
// integrity check, which reads it by its path.
std::wstring g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    g_path = glo::NarrowToWide(fuzz::ScratchFile(nullptr, 0, ".tdb").string(), glo::Utf8CodePage, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tdb::InstalledProduct_t installed;
    installed.name = L"Fuzzed";
    installed.productFilePath = g_path;
    tdb::Product_t product(installed);
    try {
        bin::stringstream in(std::vector<std::uint8_t>(data, data + size));
        product.Read(in);
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        return 0;
    }
    std::wostringstream dump;
    for (const auto& [id, region] : product.GetRegionDir().GetRegions()) {
        region->Dump(dump);
        dump << region->GetSize();
    }
    const std::size_t signature = product.GetSignature().GetBytes().size();
    if ((product.GetFormatVersion() >= 400 || signature != 0) && signature != 20) {
        return 0;  // the documented failed check of the signature's size
    }
    fuzz::ScratchFile(data, size, ".tdb");
    try {
        tdb::ProductDir_t::CheckProductFile(product);
    } catch (const tdb::BadProductInstallation_t&) {
    }
    return 0;
}
