#pragma once
// Fixtures of the TDB tests: the files that tdb_fixtures.py writes at build
// time into TDB_FIXTURES, and the registry scenarios of its hive.

#include "BIN_FileStream.h"
#include "GLO_String.h"
#include "TDB_InstalledProducts.h"
#include "TDB_Product.h"
#include "WIN_RegKey.h"

#include <string>

namespace tdbtest {

inline std::wstring Fixture(const std::string& relative) {
    return glo::NarrowToWide(std::string(TDB_FIXTURES) + "/" + relative, glo::Utf8CodePage, false);
}

inline std::wstring ProductFile(const std::string& name) { return Fixture("products/" + name); }

// The maker's machine key of a scenario of the fixture hive.
inline win::RegKey_t ScenarioKey(const std::wstring& name) {
    return win::RegKey_t(win::GetLocalMachineKey(), L"Scenarios\\" + name + L"\\Software\\Vorlix",
                         win::RegKey_t::KeyReader_t());
}

inline tdb::InstalledProduct_t Installed(const std::wstring& path, const std::wstring& name = L"Installed") {
    tdb::InstalledProduct_t installed;
    installed.name = name;
    installed.productFilePath = path;
    installed.location = L"/maps/";
    installed.basemapPath = L"/maps/base/";
    return installed;
}

// A product read from a fixture product file.
inline tdb::Product_t ReadProduct(const std::string& name) {
    tdb::Product_t product(Installed(ProductFile(name)));
    bin::ifstream in(ProductFile(name));
    product.Read(in);
    return product;
}

}  // namespace tdbtest
