// The installed-products view: its sources, the registry reader and the
// facade with its settings.

#include "TDB_Exception.h"
#include "WIN_DebugServer.h"
#include "WIN_Utilities.h"
#include "pc/TDB_FileFacts.h"
#include "pc/impl/TDB_CatalogueSources.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tdb {

namespace impl {

namespace {

std::mutex g_sourcesLock;
// Empty until SetProcessCatalogueSources is called; empty means the default sources.
std::optional<CatalogueSources_t> g_processSources;

const win::RegKey_t::KeyReader_t kReader;

// A decimal key name that fits 32 bits.
bool ParseDecimal(const std::wstring& text, std::uint32_t& value) {
    // Ten digits are the most a 32-bit number needs, and they cannot overflow the 64-bit sum
    // below.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    // "4294967295" passes and "4294967296" does not. Leading zeros are accepted, so "7" and "007"
    // are the same number.
    if (number > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

// An absent value gives an unset optional, which callers tell apart from a path that is there.
// Backslashes are turned on the way: "D:\Maps\a" becomes "D:/Maps/a".
glo::Optional_t<std::wstring> OptionalPath(const win::RegKey_t& key, const wchar_t* name) {
    const win::ConstRegValue_t<std::wstring> value(key, name);
    return value.IsSet() ? glo::Optional_t<std::wstring>(PathValue(value.GetValue()))
                         : glo::Optional_t<std::wstring>();
}

// Every value's string data, in value index order.
std::vector<std::wstring> Logos(const win::RegKey_t& key) {
    std::vector<std::wstring> logos;
    const std::uint32_t count = key.GetValueCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        logos.push_back(PathValue(key.QueryString(key.GetValueName(i))));
    }
    return logos;
}

// Builds the record shared by single products and family members. It throws rather than return a
// partial record, and the caller's LeaveOutOnFailure decides how much is lost with it.
InstalledProduct_t ProductRecord(const win::RegKey_t& key, const std::wstring& name, std::uint32_t dataFormat,
                                 const glo::Optional_t<std::wstring>& installDir) {
    InstalledProduct_t record;
    record.name = name;
    const glo::Optional_t<std::wstring> productFile = OptionalPath(key, L"TDB");
    const glo::Optional_t<std::wstring> basemap = OptionalPath(key, L"Bmap");
    const glo::Optional_t<std::wstring> location = OptionalPath(key, L"Loc");
    // These three paths are required; the notice file, the logos and the partial-install flag may
    // be missing.
    if (!productFile.IsSet() || !basemap.IsSet() || !location.IsSet()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, name);
    }
    record.productFilePath = productFile.Get();
    record.basemapPath = basemap.Get();
    record.location = location.Get();
    record.noticeFile = OptionalPath(key, L"Notice");
    const win::ConstRegValue_t<bool> partial(key, L"Partial Install");
    // An absent flag counts as a full installation.
    record.partialInstall = partial.IsSet() && partial.GetValue();
    // Each level is tested before it is opened, so a product without logos keeps empty lists.
    if (key.HasSubKey(L"Logos")) {
        const win::RegKey_t logos(key, L"Logos", kReader);
        if (logos.HasSubKey(L"Startup")) {
            record.startupLogos = Logos(win::RegKey_t(logos, L"Startup", kReader));
        }
        if (logos.HasSubKey(L"About")) {
            record.aboutLogos = Logos(win::RegKey_t(logos, L"About", kReader));
        }
    }
    record.dataFormat = dataFormat;
    record.mediaKind = MediaImageFiles;
    record.mapLogosFolder = installDir;
    return record;
}

// Runs one step of the registry scan; a product or family that cannot be
// used is left out (a value of another type than expected included).
void LeaveOutOnFailure(const std::wstring& what, const std::function<void()>& step) {
    // Only these two kinds of exception are absorbed; another kind passes through and ends the
    // whole registry scan.
    try {
        step();
    } catch (const BadProductInstallation_t& error) {
        NoteLeftOut(what, error);
    } catch (const win::RegException_t& error) {
        NoteLeftOut(what, error);
    }
}

// Here each subkey is one product and its name is the product id. Every subkey is a step of its
// own, so a bad one costs only itself.
void ReadProducts(const win::RegKey_t& productsKey, const glo::Optional_t<std::wstring>& installDir,
                  Products_t& products) {
    const std::uint32_t count = productsKey.GetSubKeyCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        // The step is labelled by index because the key's name is known only once it is open, and
        // the opening itself may fail inside the step.
        LeaveOutOnFailure(productsKey.GetPath() + L" #" + std::to_wstring(i), [&] {
            const win::RegKey_t key(productsKey, i, kReader);
            std::uint32_t id = 0;
            if (!ParseDecimal(key.GetName(), id)) {
                throw BadProductInstallation_t(__FILE__, __LINE__, key.GetName());
            }
            // The first entry for an id wins, including one from the folder scan. The record of a
            // taken id is not even read, so its faults are not noted.
            if (products.find(id) == products.end()) {
                products.emplace(id, ProductRecord(key, L"Product " + key.GetName(), DataFormatOriginal, installDir));
            }
        });
    }
}

// Registers a family and its products together. Everything is read into local variables first and
// the two maps are changed only at the end, so a throw on the way leaves neither the family nor
// some of its products behind.
void ReadFamily(const win::RegKey_t& key, std::uint32_t dataFormat, const glo::Optional_t<std::wstring>& installDir,
                Families_t& families, Products_t& products) {
    const win::ConstRegValue_t<unsigned short> id(key, L"ID");
    if (!id.IsSet()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, key.GetName());
    }
    const glo::Optional_t<std::wstring> index = OptionalPath(key, L"IDX");
    const glo::Optional_t<std::wstring> traffic = OptionalPath(key, L"TRF");
    // Traffic data is accepted only together with an index file; otherwise the whole family is
    // refused.
    if (traffic.IsSet() && !index.IsSet()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, key.GetName());
    }
    // The record refuses a map directory without an index file.
    const Family_t family(id.GetValue(), key.GetName(), Family_t::KindRegistry, OptionalPath(key, L"MDR"), index,
                          traffic, OptionalPath(key, L"TYP"));
    // A family id already known keeps its first entry, and the products below this key are skipped
    // with it.
    if (families.find(family.GetId()) != families.end()) {
        return;
    }
    std::vector<std::pair<std::uint32_t, InstalledProduct_t>> collected;
    const std::uint32_t count = key.GetSubKeyCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const win::RegKey_t productKey(key, i, kReader);
        std::uint32_t number = 0;
        if (!ParseDecimal(productKey.GetName(), number)) {
            // A subkey whose name is no number is noted and passed over. That is milder than a
            // numbered product lacking a required path, whose exception from ProductRecord leaves
            // out the whole family.
            NoteLeftOut(productKey.GetPath(), BadProductInstallation_t(__FILE__, __LINE__, productKey.GetName()));
            continue;
        }
        const std::uint32_t productId = MakeProductId(family.GetId(), number);
        // Ids collected in this loop are not yet in products, so they need a check of their own:
        // subkeys "1" and "01" give the same id, and the first one is kept.
        const auto taken = [&](const auto& entry) { return entry.first == productId; };
        if (products.find(productId) == products.end() && std::none_of(collected.begin(), collected.end(), taken)) {
            collected.emplace_back(productId, ProductRecord(productKey, key.GetName(), dataFormat, installDir));
        }
    }
    families.emplace(family.GetId(), family);
    products.insert(collected.begin(), collected.end());
}

// Walks one of the two family lists; the caller's data format is stamped on every product found in
// it. A missing list is no error.
void ReadFamilies(const win::RegKey_t& chartbay, const wchar_t* name, std::uint32_t dataFormat,
                  const glo::Optional_t<std::wstring>& installDir, Families_t& families, Products_t& products) {
    if (!chartbay.HasSubKey(name)) {
        return;
    }
    const win::RegKey_t familiesKey(chartbay, name, kReader);
    const std::uint32_t count = familiesKey.GetSubKeyCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        LeaveOutOnFailure(familiesKey.GetPath() + L" #" + std::to_wstring(i), [&] {
            ReadFamily(win::RegKey_t(familiesKey, i, kReader), dataFormat, installDir, families, products);
        });
    }
}

// A candidate Maps folder; one that cannot be reached or made is not taken.
void AddMapsFolder(std::vector<MapsFolder_t>& folders, int kind, const std::function<std::wstring()>& path) {
    try {
        // The path comes as a function so that a failure to work it out is caught here and costs
        // one candidate, not the whole list.
        const std::wstring folder = FolderValue(path());
        pc::FileFacts_t facts;
        if (pc::Examine(folder, facts) && facts.directory) {
            folders.push_back(MapsFolder_t{kind, folder});
        }
    } catch (const glo::Exception_t&) {
        // No such folder for this user.
    }
}

}  // namespace

std::wstring PathValue(std::wstring value) {
    std::replace(value.begin(), value.end(), L'\\', L'/');
    return value;
}

std::wstring FolderValue(const std::wstring& value) {
    // "Maps" becomes "Maps/" and "Maps/" stays. An empty path stays empty, as adding the slash
    // would make it the root folder.
    return value.empty() || value.back() == L'/' ? value : value + L'/';
}

void NoteLeftOut(const std::wstring& what, const glo::Exception_t& reason) {
    std::wstring line = L"Installed maps: left out " + what + L" (" + reason.GetMessage();
    // A bad installation carries the product's name apart from its message, so the name is added
    // to the line here.
    if (const auto* bad = dynamic_cast<const BadProductInstallation_t*>(&reason)) {
        line += bad->GetProductName();
    }
    win::DebugServer_t::Get().WriteWide(line + L")\n");
}

const std::vector<MapsFolder_t>& DefaultMapsFolders() {
    // Evaluated once per process: a Maps folder created after the first call is not noticed.
    static const std::vector<MapsFolder_t> folders = [] {
        std::vector<MapsFolder_t> candidates;
        AddMapsFolder(candidates, 2, [] { return win::GetModuleDirectory() + L"Maps/"; });
        AddMapsFolder(candidates, 0, [] { return win::GetMakerAppDataFolder(L"Maps"); });
        AddMapsFolder(candidates, 1, [] { return win::GetMakerCommonAppDataFolder(L"Maps"); });
        return candidates;
    }();
    return folders;
}

CatalogueSources_t DefaultCatalogueSources() {
    CatalogueSources_t sources;
    sources.mapsFolders = DefaultMapsFolders();
    // Without the key, makerKey stays unset and the catalogue is built from the folders alone.
    if (win::HasMakerMachineKey()) {
        sources.makerKey = win::GetMakerMachineKey();
    }
    return sources;
}

CatalogueSources_t ProcessCatalogueSources() {
    {
        // The lock covers only the look at the override and its copy; the default sources, which
        // examine folders and the registry, are gathered without it.
        std::lock_guard<std::mutex> lock(g_sourcesLock);
        if (g_processSources) {
            return *g_processSources;
        }
    }
    return DefaultCatalogueSources();
}

void SetProcessCatalogueSources(const CatalogueSources_t& sources) {
    std::lock_guard<std::mutex> lock(g_sourcesLock);
    // Has no effect on a view that InstalledProductsImpl_t::Get has already built, since that one
    // is kept for the life of the process.
    g_processSources = sources;
}

// Reads single products first and then the two family lists. As the first entry for an id is kept,
// this order decides which one wins when an id occurs twice.
void ReadRegistry(const win::RegKey_t& makerKey, Families_t& families, Products_t& products) {
    if (!makerKey.HasSubKey(L"Chartbay")) {
        return;
    }
    const win::RegKey_t chartbay(makerKey, L"Chartbay", kReader);
    // Read from the "Products" key but handed to the family products too; without that key it
    // stays unset for all of them.
    glo::Optional_t<std::wstring> installDir;
    if (chartbay.HasSubKey(L"Products")) {
        const win::RegKey_t productsKey(chartbay, L"Products", kReader);
        // Caught on its own, so a value of the wrong type does not cost the products and families
        // read below.
        try {
            installDir = OptionalPath(productsKey, L"InstallDir");
        } catch (const win::RegException_t& error) {
            // Only the logos folder of the products depends on it.
            NoteLeftOut(productsKey.GetPath() + L"\\InstallDir", error);
        }
        ReadProducts(productsKey, installDir, products);
    }
    // A family id present in both lists keeps the entry and the data format of this first one.
    ReadFamilies(chartbay, L"Families", DataFormatOriginal, installDir, families, products);
    ReadFamilies(chartbay, L"FamiliesNT", DataFormatNT, installDir, families, products);
}

}  // namespace impl

// The sources are asked for once, on the first call; later changes to folders or registry do not
// show in the view.
const InstalledProductsImpl_t& InstalledProductsImpl_t::Get() {
    static const InstalledProductsImpl_t view(impl::ProcessCatalogueSources());
    return view;
}

InstalledProductsImpl_t::InstalledProductsImpl_t(const CatalogueSources_t& sources) {
    std::vector<MapsFolder_t> folders;
    for (const MapsFolder_t& folder : sources.mapsFolders) {
        pc::FileFacts_t facts;
        // Checked here as well because sources set by a test have not passed through
        // AddMapsFolder.
        if (pc::Examine(folder.path, facts) && facts.directory) {
            folders.push_back(folder);
        }
    }
    // Folders come before the registry, so a product or family found in both keeps its folder
    // entry.
    impl::ScanProductFolders(folders, m_families, m_products);
    if (sources.makerKey.IsSet()) {
        impl::ReadRegistry(sources.makerKey.Get(), m_families, m_products);
    }
}

// Null means that no such family is registered. Otherwise the pointer leads into m_families and is
// good for as long as the view lives.
const Family_t* InstalledProductsImpl_t::FindFamily(std::uint16_t familyId) const {
    const auto found = m_families.find(familyId);
    return found == m_families.end() ? nullptr : &found->second;
}

InstalledProducts_t& InstalledProducts_t::Instance() {
    static InstalledProducts_t instance;
    return instance;
}

InstalledProducts_t::InstalledProducts_t()
    : m_mruProduct(win::GetProgramSettingsKey(), L"MRUProduct", glo::Optional_t<unsigned long>(1ul)),
      m_productsKey(win::GetProgramSettingsKey(), L"Products") {}

// Hands out the whole view, products as well as families; the first call may have to build it.
const InstalledProductsImpl_t& InstalledProducts_t::GetFamilies() const { return InstalledProductsImpl_t::Get(); }

}  // namespace tdb
