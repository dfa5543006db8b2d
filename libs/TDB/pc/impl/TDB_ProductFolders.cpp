// Self-describing product folders: "*.vmap" folders in the Maps folders, and
// folders that "*.lnk" symbolic links there lead to, each with an "info.xml"
// of the map product vocabulary.

#include "GLO_Exception.h"
#include "MP1_MapProduct.h"
#include "TDB_Exception.h"
#include "WIN_File.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "pc/TDB_FileFacts.h"
#include "pc/impl/TDB_CatalogueSources.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tdb::impl {

namespace {

// Finds map product folders and turns each folder's info.xml into a family and its products, added
// to the two maps the caller passes in. ScanProductFolders lists the candidates of every Maps
// folder and hands them one at a time to RegisterProductFolder, where a FolderReader_t reads and
// checks the file before the maps are touched. The maps are shared by all folders and an id
// already present is kept, so the order of the scan decides which folder wins. A folder refused
// with BadProductInstallation_t is noted and the scan goes on.
constexpr std::uint32_t kLargestNumber = 0xFFFF;

struct Entry_t {
    std::wstring name;
    bool directory = false;
};

// The entries matching a pattern, in name order so that the first of two
// folders of one family is the same on every computer.
std::vector<Entry_t> Entries(const std::wstring& pattern) {
    std::vector<Entry_t> entries;
    for (win::FoundFile_t found(pattern); found.IsFound(); found.FindNext()) {
        entries.push_back(Entry_t{found.GetName(), found.IsDirectory()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry_t& a, const Entry_t& b) { return a.name < b.name; });
    return entries;
}

// Folders are user-writable and their files may be copied onto devices: a
// path must stay inside the folder it is relative to.
bool StaysInside(const std::wstring& path) {
    if (!path.empty() && path.front() == L'/') {
        return false;
    }
    // Goes through the segments between slashes, so only a whole ".." is refused: "a/../b" fails
    // at its second segment, while "a..b" passes. For the last segment min turns npos into the
    // length; start then becomes size + 1 and ends the loop. An empty path has one empty segment
    // and passes.
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L'/', start), path.size());
        if (path.compare(start, end - start, L"..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Owns the document that Read's result points into, so a reader must outlive every reference taken
// from it. The folder given must already end in "/", as "info.xml" is appended directly.
class FolderReader_t {
public:
    FolderReader_t(const std::wstring& folder) : m_folder(folder), m_infoPath(folder + L"info.xml") {}

    // The info.xml, read and validated; checks every id and path before
    // anything is registered.
    const mp1::Family_t& Read() {
        pc::FileFacts_t facts;
        // Examined before the file is opened, because opening a pipe named info.xml could block
        // the scan for good.
        if (!pc::Examine(m_infoPath, facts) || !facts.regular) {
            Refuse(__FILE__, __LINE__);
        }
        try {
            m_document.Read(xml::IFileStream_t(m_infoPath, mp1::GetSchemaMap()));
        } catch (const xml::Exception_t&) {
            Refuse(__FILE__, __LINE__);
        } catch (const glo::Assert_t&) {
            // Valid content the bindings cannot take (an element's text
            // behind a processing instruction or entity reference).
            Refuse(__FILE__, __LINE__);
        }
        // Reading alone does not settle which element is the root, so its type is tested before As
        // is used.
        if (!m_document.GetRoot().Is<mp1::Family_t>()) {
            Refuse(__FILE__, __LINE__);
        }
        const mp1::Family_t& info = m_document.GetRoot().As<mp1::Family_t>();
        Check(info);
        return info;
    }

    // A path value relative to a folder ending in "/".
    std::wstring Path(const std::wstring& folder, const xml::String_t& value) const {
        return folder + PathValue(value.Get());
    }
    glo::Optional_t<std::wstring> Path(const std::wstring& folder,
                                       const xml::Optional_t<xml::String_t>& value) const {
        return value.IsSet() ? glo::Optional_t<std::wstring>(Path(folder, value.Get()))
                             : glo::Optional_t<std::wstring>();
    }
    // The same for a folder value: "/" appended when it is not empty.
    std::wstring Folder(const std::wstring& folder, const xml::String_t& value) const {
        // An empty value yields the folder itself, so a product with an empty "Directory" has its
        // files directly in the product folder.
        return folder + FolderValue(PathValue(value.Get()));
    }
    glo::Optional_t<std::wstring> Folder(const std::wstring& folder,
                                         const xml::Optional_t<xml::String_t>& value) const {
        return value.IsSet() ? glo::Optional_t<std::wstring>(Folder(folder, value.Get()))
                             : glo::Optional_t<std::wstring>();
    }

    const std::wstring& GetInfoPath() const { return m_infoPath; }

private:
    [[noreturn]] void Refuse(const char* file, unsigned line) const {
        throw BadProductInstallation_t(file, line, m_infoPath);
    }

    void CheckPath(const xml::String_t& value) const {
        // Tests the value after PathValue, the same form that Path and Folder append, so the check
        // and the later use see one spelling.
        if (!StaysInside(PathValue(value.Get()))) {
            Refuse(__FILE__, __LINE__);
        }
    }
    void CheckPath(const xml::Optional_t<xml::String_t>& value) const {
        if (value.IsSet()) {
            CheckPath(value.Get());
        }
    }

    void Check(const mp1::Family_t& info) const {
        if (info.ID.IsSet() && info.ID.Get().Get() > kLargestNumber) {
            Refuse(__FILE__, __LINE__);
        }
        for (const auto* value : {&info.IDX, &info.MDR, &info.TRF, &info.TYP}) {
            CheckPath(*value);
        }
        for (const mp1::Product_t& product : info.SubProduct) {
            // MakeProductId keeps just the low 16 bits of the number: 65539 in family 5 would give
            // 327683, the id of product 3. Larger numbers are therefore refused here and not
            // wrapped.
            if (product.ID.Get() > kLargestNumber) {
                Refuse(__FILE__, __LINE__);
            }
            // Each value must stay inside by itself: a "BaseMap" of "../x" is refused even under a
            // "Directory" of "a", where the joined path would still lie in the product folder.
            for (const auto* value : {&product.BaseMap, &product.TDB, &product.Directory}) {
                CheckPath(*value);
            }
            CheckPath(product.Notice);
            CheckPath(product.MapLogosPath);
            for (const auto* logos : {&product.StartupLogo, &product.AboutLogo}) {
                for (const xml::String_t& logo : *logos) {
                    CheckPath(logo);
                }
            }
        }
    }

    std::wstring m_folder;
    std::wstring m_infoPath;
    xml::Document_t m_document;
};

// Joins paths in two steps: "Directory" is relative to the product folder, and the product's other
// paths are relative to that directory. A "Directory" of "sub1" and a "TDB" of "p1.tdb" give
// folder + "sub1/p1.tdb". The name is the family's, so all products of a folder share it.
InstalledProduct_t ProductRecord(const FolderReader_t& reader, const std::wstring& folder,
                                 const mp1::Family_t& info, const mp1::Product_t& product) {
    const std::wstring directory = reader.Folder(folder, product.Directory);
    InstalledProduct_t record;
    record.name = info.Name.Get();
    record.productFilePath = reader.Path(directory, product.TDB);
    record.basemapPath = reader.Folder(directory, product.BaseMap);
    record.location = directory;
    record.noticeFile = reader.Path(directory, product.Notice);
    for (const xml::String_t& logo : product.StartupLogo) {
        record.startupLogos.push_back(reader.Path(directory, logo));
    }
    for (const xml::String_t& logo : product.AboutLogo) {
        record.aboutLogos.push_back(reader.Path(directory, logo));
    }
    record.mapLogosFolder = reader.Folder(directory, product.MapLogosPath);
    record.partialInstall = false;
    record.dataFormat = info.DataFormat.Get() == L"NT" ? DataFormatNT : DataFormatOriginal;
    record.mediaKind = MediaFolderBundle;
    return record;
}

}  // namespace

void RegisterProductFolder(const std::wstring& folder, Families_t& families, Products_t& products) {
    FolderReader_t reader(folder);
    const mp1::Family_t& info = reader.Read();

    // Without an "ID" no family is registered and the products take family 0, so their ids equal
    // their own numbers.
    std::uint16_t familyId = 0;
    if (info.ID.IsSet()) {
        // The cast loses nothing, since Read has refused ids above 0xFFFF.
        familyId = static_cast<std::uint16_t>(info.ID.Get().Get());
        if (families.find(familyId) != families.end()) {
            return;  // the family came from an earlier folder
        }
        const Family_t family(familyId, info.Name.Get(), Family_t::KindProductFolder, reader.Folder(folder, info.MDR),
                              reader.Path(folder, info.IDX), reader.Path(folder, info.TRF),
                              reader.Path(folder, info.TYP));
        families.emplace(familyId, family);
    }
    for (const mp1::Product_t& product : info.SubProduct) {
        // The family takes the high 16 bits and the product number the low ones: family 5, product
        // 3 gives 5 * 65536 + 3 = 327683.
        const std::uint32_t id = MakeProductId(familyId, product.ID.Get());
        // Products added before the clash stay registered, and so does the family.
        if (products.find(id) != products.end()) {
            return;  // this and the folder's later products stay out
        }
        products.emplace(id, ProductRecord(reader, folder, info, product));
    }
}

// Earlier entries win: Maps folders in list order, and within each the "*.vmap" folders before the
// links, both by name. A link to a folder already registered adds nothing, as its family id, or
// its first product id when it has no "ID", is taken.
void ScanProductFolders(const std::vector<MapsFolder_t>& mapsFolders, Families_t& families, Products_t& products) {
    const auto registerFolder = [&](const std::wstring& folder) {
        try {
            RegisterProductFolder(folder, families, products);
        } catch (const BadProductInstallation_t& error) {
            // Only this exception type is absorbed, so one bad folder does not cost the others; a
            // different exception ends the whole scan.
            NoteLeftOut(folder, error);
        }
    };
    for (const MapsFolder_t& mapsFolder : mapsFolders) {
        GLO_ASSERT(!mapsFolder.path.empty());
        const std::wstring path = FolderValue(mapsFolder.path);
        for (const Entry_t& entry : Entries(path + L"*.vmap")) {
            if (entry.directory) {
                registerFolder(path + entry.name + L"/");
            }
        }
        // Shortcuts are symbolic links; other "*.lnk" entries lead nowhere.
        for (const Entry_t& entry : Entries(path + L"*.lnk")) {
            std::wstring target;
            // The target's own name need not match "*.vmap". FolderValue gives it the closing "/"
            // that the reader relies on.
            if (pc::ResolveFolderLink(path + entry.name, target)) {
                registerFolder(FolderValue(target));
            }
        }
    }
}

}  // namespace tdb::impl
