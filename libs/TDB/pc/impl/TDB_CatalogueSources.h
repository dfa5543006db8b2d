#pragma once
// How the installed-products view is gathered (private to the TDB module and
// its tests): the product folder scan, the registry reader and the sources
// of the process's catalogue.

#include "TDB_InstalledProducts.h"

#include <string>
#include <vector>

namespace tdb::impl {

using Families_t = InstalledProductsImpl_t::Families_t;
using Products_t = InstalledProductsImpl_t::Products_t;

// The candidates that are folders, in order: the program's folder + "Maps/"
// (kind 2), the user's (0) and the common (1) data folder's "Maps"; built once.
const std::vector<MapsFolder_t>& DefaultMapsFolders();
// The default Maps folders and the maker's machine key when it can be opened.
CatalogueSources_t DefaultCatalogueSources();
// What the process's catalogue is built from: the default sources unless a
// test program set its own before the catalogue's first use.
CatalogueSources_t ProcessCatalogueSources();
void SetProcessCatalogueSources(const CatalogueSources_t& sources);

// Registers the families and products of every product folder ("*.vmap"
// folders and folders that "*.lnk" links lead to) in the given Maps folders.
// A folder that cannot be used is left out; ids already present keep their
// entries.
void ScanProductFolders(const std::vector<MapsFolder_t>& mapsFolders, Families_t& families, Products_t& products);
// Registers one product folder (path ending in "/"); a folder that cannot be
// used is tdb::BadProductInstallation_t naming its info.xml.
void RegisterProductFolder(const std::wstring& folder, Families_t& families, Products_t& products);

// Adds the registry's products and families below the maker's machine key.
void ReadRegistry(const win::RegKey_t& makerKey, Families_t& families, Products_t& products);

// A path as installed: "\" read as "/".
std::wstring PathValue(std::wstring value);
// A path ending in "/" when it is not empty.
std::wstring FolderValue(const std::wstring& value);
// Notes a product, family or folder left out in the debug trace.
void NoteLeftOut(const std::wstring& what, const glo::Exception_t& reason);

}  // namespace tdb::impl
