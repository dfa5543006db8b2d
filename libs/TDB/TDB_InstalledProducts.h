#pragma once
// The installed map product families and products, gathered once per process
// from the self-describing product folders in the Maps folders and from the
// registry below HKEY_LOCAL_MACHINE "Software\Vorlix\Chartbay". The first
// source to name a family or product id wins, in the order product folders,
// "Products", "Families", "FamiliesNT".

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "TDB_Family.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tdb {

// Product ids: the family id in the upper 16 bits, the product's number in
// its family in the lower 16 bits. Map keys use the same scheme.
inline std::uint16_t FamilyIdOf(std::uint32_t id) { return static_cast<std::uint16_t>(id >> 16); }
inline std::uint32_t MakeProductId(std::uint16_t familyId, std::uint32_t number) {
    return (std::uint32_t(familyId) << 16) | (number & 0xFFFF);
}

enum : std::uint32_t { DataFormatOriginal = 0, DataFormatNT = 1 };
// Media kinds: map set images, or a product folder's bundle of map files
// (2 and 3 are card kinds of the maps databases).
enum : std::uint32_t { MediaImageFiles = 0, MediaFolderBundle = 1 };

// One installed product as its installation describes it; paths use "/".
struct InstalledProduct_t {
    std::wstring name;             // provisional; the product file names the product
    std::wstring productFilePath;  // "TDB"
    std::wstring basemapPath;      // "Bmap"
    std::wstring location;         // "Loc": the folder of its map set images
    std::vector<std::wstring> startupLogos;
    std::vector<std::wstring> aboutLogos;
    glo::Optional_t<std::wstring> noticeFile;
    bool partialInstall = false;
    std::uint32_t dataFormat = DataFormatOriginal;
    std::uint32_t mediaKind = MediaImageFiles;
    glo::Optional_t<std::wstring> mapLogosFolder;
};

// A folder that may hold product folders, and where it comes from: 2 the
// program's folder, 0 the user's data folder, 1 the common data folder.
struct MapsFolder_t {
    int kind = 0;
    std::wstring path;
};

// Where the catalogue is gathered from.
struct CatalogueSources_t {
    // Searched in this order, each only when it is a folder.
    std::vector<MapsFolder_t> mapsFolders;
    // The maker's machine key ("Software\Vorlix"); none: no registry entries.
    glo::Optional_t<win::RegKey_t> makerKey;
};

class InstalledProductsImpl_t : public glo::NonCopyable_t {
public:
    using Families_t = std::map<std::uint16_t, Family_t>;
    using Products_t = std::map<std::uint32_t, InstalledProduct_t>;

    // The process's view, built on first use from the Maps folders and the
    // maker's machine key; a build that throws is tried again on the next call.
    static const InstalledProductsImpl_t& Get();

    // Gathers from the sources. Folders and registry entries that cannot be
    // used are left out and noted in the debug trace.
    explicit InstalledProductsImpl_t(const CatalogueSources_t& sources);

    const Families_t& GetFamilyMap() const { return m_families; }
    const Products_t& GetProductMap() const { return m_products; }
    // Null when the family is not installed.
    const Family_t* FindFamily(std::uint16_t familyId) const;

private:
    Families_t m_families;
    Products_t m_products;
};

class InstalledProducts_t : public glo::NonCopyable_t {
public:
    // Built on first use with its settings under the program's settings key.
    static InstalledProducts_t& Instance();

    // The installed families and products (InstalledProductsImpl_t::Get).
    const InstalledProductsImpl_t& GetFamilies() const;

    // "MRUProduct" (default 1) and the sub-key "Products" of the program's
    // settings; kept for the map-management product, read by nothing here.
    win::RegValue_t<unsigned long>& GetMruProduct() { return m_mruProduct; }
    const win::RegKey_t& GetProductsKey() const { return m_productsKey; }

private:
    InstalledProducts_t();

    win::RegValue_t<unsigned long> m_mruProduct;
    win::RegKey_t m_productsKey;
};

}  // namespace tdb
