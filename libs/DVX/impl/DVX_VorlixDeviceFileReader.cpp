/*
 * Answers questions about a device from its parsed description: which data types it can exchange,
 * where their files lie, and which updates and versions it names. The constructor refuses a
 * document whose paths leave the unit, and the later methods build on that check. File queries
 * select forms by data type and direction with ForEachMatchingFile and build their folders with
 * FolderOf. A description without mass storage gives a default or an empty answer in some methods
 * and fails an assertion in those that go through RequireMassStorage.
 */
#include "impl/DVX_VorlixDeviceFileReader.h"

#include "DVX_Device.h"
#include "DVX_MSTORTransfer.h"
#include "GLO_String.h"
#include "RAPX1_AppPathExtension.h"
#include "WIN_Encoding.h"
#include "WIN_File.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"
#include "impl/DVX_UnitPaths.h"

#include <algorithm>

namespace dvx::impl {

namespace {

bool Equal(const std::wstring& a, const std::wstring& b) {
    // Made on the first call and kept, so the locale in force then serves all later comparisons.
    static const glo::NoCaseCompare_t compare(win::UserDefaultLocale());
    return compare.Equal(a, b);
}

// Whether a file form with this "TransferDirection" may travel in the
// direction (0 to the unit, 1 from it).
bool Serves(const std::wstring& transferDirection, int direction) {
    // The attribute is compared exactly, letter case included. "InputOutput" serves both
    // directions; an unknown attribute or direction serves none.
    switch (direction) {
    case DirectionToUnit: return transferDirection == L"InputToUnit" || transferDirection == L"InputOutput";
    case DirectionFromUnit: return transferDirection == L"OutputFromUnit" || transferDirection == L"InputOutput";
    default: return false;
    }
}

// A folder without a drive starts at the unit's root.
std::wstring Rooted(const std::wstring& folder) {
    return folder.find(L':') == std::wstring::npos ? L"/" + folder : folder;
}

template <typename File_t>
bool HasIdentifier(const File_t& file, const std::wstring& identifier) {
    const auto& own = file.Specification.Identifier;
    // A form without an identifier matches only a request for the empty identifier, not every
    // request.
    return own.IsSet() ? Equal(own.Get().Get(), identifier) : identifier.empty();
}

// Two decimal places hold the minor part: 3 and 40 give 340, 2 and 5 give 205. The cast keeps 16
// bits, so the result is exact only up to 65535.
std::uint16_t VersionNumber(unsigned major, unsigned minor) { return static_cast<std::uint16_t>(major * 100u + minor); }

}  // namespace

std::unique_ptr<xml::Document_t> ReadDocument(const std::wstring& path, const xml::SchemaMap_t& schemas) {
    auto document = std::make_unique<xml::Document_t>();
    const xml::IFileStream_t stream(path, schemas);
    document->Read(stream);
    return document;
}

// Tries the fuller schemas first and falls back to the second set. The file is opened and parsed
// anew for the second attempt, so nothing of the failed document is kept. Only xml::Exception_t
// leads to the fallback; other exceptions, and a failure of the second attempt, reach the caller.
std::unique_ptr<xml::Document_t> ReadDescription(const std::wstring& path, const xml::SchemaMap_t& first,
                                                 const xml::SchemaMap_t& fallback) {
    try {
        return ReadDocument(path, first);
    } catch (const xml::Exception_t&) {
        // An extension that breaks its own schema costs only the extensions.
    }
    return ReadDocument(path, fallback);
}

template <int V>
VorlixDeviceFileReader_t<V>::VorlixDeviceFileReader_t(const std::wstring& path,
                                                      std::unique_ptr<xml::Document_t> document)
    : m_path(path), m_document(std::move(document)), m_codePage(win::Utf8CodePage()) {
    // Root() casts without a test of its own, so the type is settled here once for all methods.
    // The parameter is empty after the move, hence m_document.
    GLO_ASSERT(m_document != nullptr && m_document->GetRoot().template Is<Device_t>());
    if (m_document->GetCodePage().IsSet()) {
        m_codePage = m_document->GetCodePage().Get();
    }
    // Has to come after the code page is settled, because the check decodes the paths with it.
    // When it throws there is no reader, so no method ever works on a refused description.
    CheckUnitPaths(Root(), m_codePage);
}

template <int V>
VorlixDeviceFileReader_t<V>::~VorlixDeviceFileReader_t() = default;

template <int V>
const typename VorlixDeviceFileReader_t<V>::Device_t& VorlixDeviceFileReader_t<V>::Root() const {
    return m_document->GetRoot().template As<Device_t>();
}

template <int V>
const mstor::MassStorageMode_t<V>& VorlixDeviceFileReader_t<V>::RequireMassStorage(unsigned line) const {
    if (!Root().MassStorageMode.IsSet()) {
        // Takes the caller's line, so the assertion points to the query that needed mass storage
        // instead of this helper.
        throw glo::Assert_t(__FILE__, line);
    }
    return Root().MassStorageMode.Get();
}

// Gives the folder in the form to which callers append "/" and a file name. With dropEnds,
// "/Roamly/GPX/" loses both outer separators and gets the leading one back from Rooted:
// "/Roamly/GPX". The default folder is not decoded or trimmed, only rooted.
template <int V>
std::wstring VorlixDeviceFileReader_t<V>::FolderOf(const xml::Optional_t<xml::String_t>& path,
                                                   const std::wstring& defaultFolder, bool dropEnds) const {
    if (!path.IsSet()) {
        return Rooted(defaultFolder);
    }
    std::wstring folder = UnitPathOf(path.Get(), m_codePage);
    if (dropEnds && !folder.empty() && folder.front() == L'/') {
        folder.erase(0, 1);
    }
    if (dropEnds && !folder.empty() && folder.back() == L'/') {
        folder.pop_back();
    }
    return Rooted(folder);
}

// Calls visit for the file forms of every data type with this name, in document order. It reads
// MassStorageMode without testing it, so callers go through RequireMassStorage first. A return
// inside visit only moves on to the next form.
template <int V>
template <typename Visit_t>
void VorlixDeviceFileReader_t<V>::ForEachMatchingFile(const std::wstring& dataTypeName, int direction,
                                                      Visit_t visit) const {
    for (const auto& dataType : Root().MassStorageMode.Get().DataType) {
        if (!Equal(dataType.Name.Get(), dataTypeName)) {
            continue;
        }
        for (const File_t& file : dataType.File) {
            if (Serves(file.TransferDirection.Get(), direction)) {
                visit(file);
            }
        }
    }
}

template <int V>
glo::Optional_t<std::wstring> VorlixDeviceFileReader_t<V>::GetAppPath() const {
    const auto& extensions = Root().Model.Extensions;
    if (extensions.IsSet()) {
        for (const xml::WildcardPtr_t& extension : extensions.Get().Elements) {
            // Takes the first extension of this type and ignores later ones. Without one the
            // result is unset, which differs from a path that is present but empty.
            if (extension.Is<rapx1::AppPathExtension_t>()) {
                return UnitPathOf(extension.As<rapx1::AppPathExtension_t>().Path, m_codePage);
            }
        }
    }
    return {};
}

// Builds the set from what the description offers and what the caller's formats can handle. The
// result is a reference to m_dataTypes, which each call fills anew, so a caller that needs an
// earlier answer must copy it.
template <int V>
const DataTypes_t& VorlixDeviceFileReader_t<V>::GetDataTypes(const SupportedFormats_t& formats) {
    m_dataTypes = {DataMapFiles, DataUnitId};
    // Version 1 claims unit software without condition; version 2 does so below, and only when an
    // update file carries the model's own part number.
    if (V == 1) {
        m_dataTypes.insert(DataUnitSoftware);
    }
    if (!Root().MassStorageMode.IsSet()) {
        return m_dataTypes;
    }
    const auto& massStorage = Root().MassStorageMode.Get();
    if (V == 2) {
        for (const auto& update : massStorage.UpdateFile) {
            if (update.PartNumber.Get() == Root().Model.PartNumber.Get()) {
                m_dataTypes.insert(DataUnitSoftware);
            }
        }
    }
    m_dataTypes.insert(DataMassStorageMode);
    for (const auto& dataType : massStorage.DataType) {
        // Some file form for the direction that the caller can handle.
        const auto listed = [&](const wchar_t* key, int direction) {
            const auto format = formats.find(key);
            if (format == formats.end()) {
                return false;
            }
            return std::any_of(dataType.File.begin(), dataType.File.end(), [&](const File_t& file) {
                const auto& identifier = file.Specification.Identifier;
                return Serves(file.TransferDirection.Get(), direction) &&
                       (!identifier.IsSet() || std::find(format->second.begin(), format->second.end(),
                                                         identifier.Get().Get()) != format->second.end());
            });
        };
        // Looks at the forms alone and not at the caller's formats, so it is used below together
        // with listed. Unlike there, letter case does not matter.
        const auto formWith = [&](const wchar_t* identifier) {
            return std::any_of(dataType.File.begin(), dataType.File.end(), [&](const File_t& file) {
                return Serves(file.TransferDirection.Get(), DirectionToUnit) &&
                       file.Specification.Identifier.IsSet() &&
                       Equal(file.Specification.Identifier.Get().Get(), identifier);
            });
        };
        // For data types that need no format from the caller: the direction alone decides.
        const auto servesAny = [&](int direction) {
            return std::any_of(dataType.File.begin(), dataType.File.end(),
                               [&](const File_t& file) { return Serves(file.TransferDirection.Get(), direction); });
        };
        const std::wstring& name = dataType.Name.Get();
        if (Equal(name, L"GPSData")) {
            if (listed(L"GPSData", DirectionToUnit)) {
                m_dataTypes.insert({DataProximityWaypoints, DataRoutes, DataTracks});
            }
            if (listed(L"GPSData", DirectionFromUnit)) {
                m_dataTypes.insert({DataProximityWaypointsFromUnit, DataRoutesFromUnit, DataTracksFromUnit});
            }
        } else if (Equal(name, L"UserDataSync")) {
            // Only the caller's formats decide here; the file forms and their directions are not
            // looked at.
            if (formats.count(L"UserDataSync") != 0) {
                m_dataTypes.insert(DataUserDataSync);
            }
        } else if (Equal(name, L"CustomPOI")) {
            if (listed(L"CustomPOI", DirectionToUnit)) {
                m_dataTypes.insert(DataCustomPoi);
            }
        } else if (Equal(name, L"SupplementalMaps")) {
            // The identifier tells what a form can hold: "IMG" stands for maps and waypoints,
            // "IMG-Format1" for maps alone and "IMG-Format2" for waypoints alone. The tests are
            // independent, so a device that lists both numbered formats also ends up with both
            // types.
            const bool toUnit = listed(L"SupplementalMaps", DirectionToUnit);
            if (toUnit && formWith(L"IMG")) {
                m_dataTypes.insert({DataMaps, DataWaypoints});
            }
            if (toUnit && formWith(L"IMG-Format1")) {
                m_dataTypes.insert(DataMaps);
            }
            if (toUnit && formWith(L"IMG-Format2")) {
                m_dataTypes.insert(DataWaypoints);
            }
            if (listed(L"SupplementalMaps", DirectionFromUnit)) {
                m_dataTypes.insert(DataMapsFromUnit);
            }
        } else if (Equal(name, L"PreProgrammedMaps")) {
            if (listed(L"PreProgrammedMaps", DirectionToUnit)) {
                m_dataTypes.insert(DataPreProgrammedMaps);
            }
        } else if (V == 2 && Equal(name, L"AudibleBooks")) {
            // Both directions are tested separately, so a single "InputOutput" form adds both
            // types.
            if (servesAny(DirectionToUnit)) {
                m_dataTypes.insert(DataAudibleBooksToUnit);
            }
            if (servesAny(DirectionFromUnit)) {
                m_dataTypes.insert(DataAudibleBooksFromUnit);
            }
        } else if (V == 2 && Equal(name, L"ASR")) {
            // The name is enough; no file form is required.
            m_dataTypes.insert(DataAsr);
        }
    }
    return m_dataTypes;
}

// Part numbers are compared exactly. Without mass storage the only known part is the model itself,
// and its software version is returned as stored; otherwise the first matching update file gives
// major and minor through VersionNumber. 0 means that the part was not found.
template <int V>
std::uint16_t VorlixDeviceFileReader_t<V>::GetUpdateVersion(const std::wstring& partNumber) const {
    if (!Root().MassStorageMode.IsSet()) {
        return partNumber == Root().Model.PartNumber.Get() ? Root().Model.SoftwareVersion.Get() : 0;
    }
    for (const auto& update : Root().MassStorageMode.Get().UpdateFile) {
        if (update.PartNumber.Get() == partNumber) {
            return VersionNumber(update.Version.Major.Get(), update.Version.Minor.Get());
        }
    }
    return 0;
}

template <int V>
glo::Optional_t<std::wstring> VorlixDeviceFileReader_t<V>::GetDisplayName() const {
    if (Root().DisplayName.IsSet()) {
        return Root().DisplayName.Get().Get();
    }
    // Without a name of its own, the device is shown as its description followed by resource text
    // 5852 and the unit id in brackets, so two units of the same model can be told apart. The
    // result is therefore always set.
    return Root().Model.Description.Get() + L" (" + win::ResourceString_t(5852, __FILE__, __LINE__).GetText() + L" " +
           std::to_wstring(Root().Id.Get()) + L")";
}

// Writes the whole description back to the file it was read from. The new name goes into the copy
// and the file; m_document is not replaced.
template <int V>
void VorlixDeviceFileReader_t<V>::SetDisplayName(const std::wstring& name) {
    // The copy shares the extension roots, so extension elements of every kind
    // are written back as they were read.
    Device_t renamed(Root());
    renamed.DisplayName = xml::String_t(name);
    // Written beside the file and renamed over it once complete.
    xml::OFileStream_t stream(m_path);
    renamed.Write(stream);
}

// Without mass storage the path is made of the caller's defaults alone. With it, the first update
// file for the part decides, and the defaults only fill in a missing folder or file name. An empty
// result means that the description lists no update for the part.
template <int V>
std::wstring VorlixDeviceFileReader_t<V>::GetUpdateFilePath(const std::wstring& partNumber,
                                                            const std::wstring& defaultFolder,
                                                            const std::wstring& defaultFileName) const {
    if (!Root().MassStorageMode.IsSet()) {
        return Rooted(defaultFolder) + L"/" + defaultFileName;
    }
    for (const auto& update : Root().MassStorageMode.Get().UpdateFile) {
        if (update.PartNumber.Get() == partNumber) {
            const std::wstring fileName = update.FileName.IsSet() ? update.FileName.Get().Get() : defaultFileName;
            // Only version 2 has the outer separators trimmed: "/Roamly/" with the file name
            // "a.bin" gives "/Roamly/a.bin".
            return FolderOf(update.Path, defaultFolder, V == 2) + L"/" + fileName;
        }
    }
    return {};
}

template <int V>
FilePaths_t VorlixDeviceFileReader_t<V>::GetFirstFilePaths(const std::wstring& dataTypeName,
                                                           const std::vector<std::wstring>& identifiers,
                                                           const std::wstring& defaultFolder,
                                                           const std::wstring& defaultBaseName, int direction) const {
    // The order of the identifiers is the caller's order of preference: the first one with a
    // matching form wins, and the paths of later ones are not added.
    for (const std::wstring& identifier : identifiers) {
        FilePaths_t paths = GetFilePaths(dataTypeName, identifier, defaultFolder, defaultBaseName, direction);
        if (!paths.empty()) {
            return paths;
        }
    }
    return {};
}

// Unlike GetFilePaths, looks on the unit itself when a form gives no base name. The paths returned
// are still paths on the unit; the device path made by the transfer serves only for the search.
template <int V>
FilePaths_t VorlixDeviceFileReader_t<V>::FindFiles(const std::wstring& dataTypeName, const std::wstring& identifier,
                                                   const std::wstring& defaultFolder,
                                                   const std::wstring& defaultBaseName, int direction,
                                                   MSTORTransferIntf_t& transfer) const {
    RequireMassStorage(__LINE__);
    FilePaths_t paths;
    ForEachMatchingFile(dataTypeName, direction, [&](const File_t& file) {
        if (!HasIdentifier(file, identifier)) {
            return;
        }
        const Location_t& location = file.Location;
        const std::wstring folder = FolderOf(location.Path, defaultFolder, true);
        const std::wstring& extension = location.FileExtension.Get();
        // A form with a base name gives its path whether or not the file exists.
        if (location.BaseName.IsSet()) {
            paths.push_back(folder + L"/" + location.BaseName.Get().Get() + L"." + extension);
            return;
        }
        const std::wstring host = transfer.MakeDevicePath(folder);
        // The separator is added only when the device path does not end in one, as it may for the
        // unit's root.
        const std::wstring pattern = host + (!host.empty() && host.back() == L'/' ? L"" : L"/") + L"*." + extension;
        for (win::FoundFile_t found(pattern); found.IsFound(); found.FindNext()) {
            if (!found.IsDirectory()) {
                // The found name already contains the extension, so none is added.
                paths.push_back(folder + L"/" + found.GetName());
            }
        }
        // The list is shared by all forms, so the default name is added only while nothing at all
        // has been collected. A caller thus gets at least one path whenever a form matches.
        if (paths.empty()) {
            paths.push_back(folder + L"/" + defaultBaseName + L"." + extension);
        }
    });
    return paths;
}

// Gives one path for each matching form from the description alone, without looking at the unit,
// so the files need not exist. The list is empty when no form matches, and GetFirstFilePaths
// relies on that to try the next identifier.
template <int V>
FilePaths_t VorlixDeviceFileReader_t<V>::GetFilePaths(const std::wstring& dataTypeName, const std::wstring& identifier,
                                                      const std::wstring& defaultFolder,
                                                      const std::wstring& defaultBaseName, int direction) const {
    RequireMassStorage(__LINE__);
    FilePaths_t paths;
    ForEachMatchingFile(dataTypeName, direction, [&](const File_t& file) {
        if (!HasIdentifier(file, identifier)) {
            return;
        }
        const Location_t& location = file.Location;
        const std::wstring baseName = location.BaseName.IsSet() ? location.BaseName.Get().Get() : defaultBaseName;
        paths.push_back(FolderOf(location.Path, defaultFolder, V == 2) + L"/" + baseName + L"." +
                        location.FileExtension.Get());
    });
    return paths;
}

// Finds the part that an update file belongs to. The folder is compared with the path's text as
// written in the description, neither decoded nor normalised, so it has to be given in that form,
// as GetUpdateFolder returns it. Entries that lack a path or a file name cannot match.
template <int V>
glo::Optional_t<std::wstring> VorlixDeviceFileReader_t<V>::GetUpdatePartNumber(const std::wstring& folder,
                                                                               const std::wstring& fileName) const {
    if (Root().MassStorageMode.IsSet()) {
        for (const auto& update : Root().MassStorageMode.Get().UpdateFile) {
            if (update.Path.IsSet() && update.FileName.IsSet() && Equal(update.Path.Get().Get(), folder) &&
                Equal(update.FileName.Get().Get(), fileName)) {
                return update.PartNumber.Get();
            }
        }
    }
    return {};
}

template <int V>
std::wstring VorlixDeviceFileReader_t<V>::GetDescription() const {
    return Root().Model.Description.Get();
}

template <int V>
std::uint16_t VorlixDeviceFileReader_t<V>::GetSoftwareVersion() const {
    return Root().Model.SoftwareVersion.Get();
}

template <int V>
std::wstring VorlixDeviceFileReader_t<V>::GetPartNumber() const {
    return Root().Model.PartNumber.Get();
}

template <int V>
ioa::ProductInventory_t VorlixDeviceFileReader_t<V>::GetProductInventory() const {
    std::vector<ioa::ProductInventory_t::Item_t> items;
    // Makes one item for each update file, in document order; a missing description becomes an
    // empty text. An empty UpdateFile list gives an inventory without items, but missing mass
    // storage fails the assertion.
    for (const auto& update : RequireMassStorage(__LINE__).UpdateFile) {
        ioa::ProductInventory_t::Item_t item;
        item.version = VersionNumber(update.Version.Major.Get(), update.Version.Minor.Get());
        item.text1 = update.PartNumber.Get();
        item.text2 = update.PartNumber.Get();
        item.text3 = update.Description.IsSet() ? update.Description.Get().Get() : std::wstring();
        items.push_back(item);
    }
    return ioa::ProductInventory_t(items);
}

template <int V>
std::uint32_t VorlixDeviceFileReader_t<V>::GetUnitId() const {
    return Root().Id.Get();
}

template <int V>
std::vector<std::wstring> VorlixDeviceFileReader_t<V>::GetFileIdentifiers(const std::wstring& dataTypeName,
                                                                          int direction) const {
    RequireMassStorage(__LINE__);
    std::vector<std::wstring> identifiers;
    // Repeated identifiers are kept and forms without one are left out, so the count need not
    // equal the number of matching forms.
    ForEachMatchingFile(dataTypeName, direction, [&](const File_t& file) {
        if (file.Specification.Identifier.IsSet()) {
            identifiers.push_back(file.Specification.Identifier.Get().Get());
        }
    });
    return identifiers;
}

template <int V>
const xml::Document_t* VorlixDeviceFileReader_t<V>::GetDocument() const {
    // The reader keeps ownership; the pointer is valid only as long as the reader lives.
    return m_document.get();
}

template <int V>
glo::Optional_t<std::wstring> VorlixDeviceFileReader_t<V>::GetUpdateFolder(const std::wstring& fileName) const {
    if (Root().MassStorageMode.IsSet()) {
        for (const auto& update : Root().MassStorageMode.Get().UpdateFile) {
            if (update.Path.IsSet() && update.FileName.IsSet() && Equal(update.FileName.Get().Get(), fileName)) {
                // The text as written, not the result of UnitPathOf, so it can go back into
                // GetUpdatePartNumber but is not ready for opening files.
                return update.Path.Get().Get();
            }
        }
    }
    return {};
}

template <int V>
glo::Optional_t<std::wstring> VorlixDeviceFileReader_t<V>::GetDataTypeFolder(const std::wstring& dataTypeName) const {
    if (Root().MassStorageMode.IsSet()) {
        // Only the first file form of each data type tells its folder.
        for (const auto& dataType : Root().MassStorageMode.Get().DataType) {
            // The empty test has to come first, as front() on an empty list is undefined. When the
            // first form has no path, the search goes on to the next data type of the same name,
            // not to the second form.
            if (!dataType.File.empty() && dataType.File.front().Location.Path.IsSet() &&
                Equal(dataType.Name.Get(), dataTypeName)) {
                return dataType.File.front().Location.Path.Get().Get();
            }
        }
    }
    return {};
}

// The member definitions are visible in this source only, so both schema versions are instantiated
// here for the rest of the program.
template class VorlixDeviceFileReader_t<1>;
template class VorlixDeviceFileReader_t<2>;

}  // namespace dvx::impl
