#pragma once
// What the readers of both versions of the description file have in common:
// everything but the points where version 2 answers otherwise (the "/"
// dropped at the ends of a folder, update files as data type 26, audible
// books and speech recognition), which the version selects.

#include "DVX_VorlixDeviceFileIntf.h"
#include "MSTOR_VorlixDevice.h"
#include "XML_SchemaMap.h"

#include <memory>
#include <string>

namespace dvx::impl {

// One validating read of the file with the registry; xml::Exception_t when it
// fails.
std::unique_ptr<xml::Document_t> ReadDocument(const std::wstring& path, const xml::SchemaMap_t& schemas);

// Reads the file with the first registry and, when that read fails, once more
// with the fallback registry. xml::Exception_t of the second read passes.
std::unique_ptr<xml::Document_t> ReadDescription(const std::wstring& path, const xml::SchemaMap_t& first,
                                                 const xml::SchemaMap_t& fallback);

template <int V>
class VorlixDeviceFileReader_t : public VorlixDeviceFileIntf_t {
public:
    using Device_t = mstor::Device_t<V>;

    // Takes a document whose root is a Device_t of this version and checks
    // its paths (dvx::InvalidVorlixDeviceFile_t for one that leaves the
    // unit).
    VorlixDeviceFileReader_t(const std::wstring& path, std::unique_ptr<xml::Document_t> document);
    ~VorlixDeviceFileReader_t() override;

    glo::Optional_t<std::wstring> GetAppPath() const override;
    const DataTypes_t& GetDataTypes(const SupportedFormats_t& formats) override;
    std::uint16_t GetUpdateVersion(const std::wstring& partNumber) const override;
    glo::Optional_t<std::wstring> GetDisplayName() const override;
    void SetDisplayName(const std::wstring& name) override;
    std::wstring GetUpdateFilePath(const std::wstring& partNumber, const std::wstring& defaultFolder,
                                   const std::wstring& defaultFileName) const override;
    FilePaths_t GetFirstFilePaths(const std::wstring& dataTypeName, const std::vector<std::wstring>& identifiers,
                                  const std::wstring& defaultFolder, const std::wstring& defaultBaseName,
                                  int direction) const override;
    FilePaths_t FindFiles(const std::wstring& dataTypeName, const std::wstring& identifier,
                          const std::wstring& defaultFolder, const std::wstring& defaultBaseName, int direction,
                          MSTORTransferIntf_t& transfer) const override;
    FilePaths_t GetFilePaths(const std::wstring& dataTypeName, const std::wstring& identifier,
                             const std::wstring& defaultFolder, const std::wstring& defaultBaseName,
                             int direction) const override;
    glo::Optional_t<std::wstring> GetUpdatePartNumber(const std::wstring& folder,
                                                      const std::wstring& fileName) const override;
    std::wstring GetDescription() const override;
    std::uint16_t GetSoftwareVersion() const override;
    std::wstring GetPartNumber() const override;
    ioa::ProductInventory_t GetProductInventory() const override;
    std::uint32_t GetUnitId() const override;
    std::vector<std::wstring> GetFileIdentifiers(const std::wstring& dataTypeName, int direction) const override;
    const xml::Document_t* GetDocument() const override;
    glo::Optional_t<std::wstring> GetUpdateFolder(const std::wstring& fileName) const override;
    glo::Optional_t<std::wstring> GetDataTypeFolder(const std::wstring& dataTypeName) const override;

    const std::wstring& GetPath() const { return m_path; }
    int GetCodePage() const { return m_codePage; }

private:
    using File_t = mstor::File_t<V>;
    using Location_t = mstor::Location_t<V>;

    const Device_t& Root() const;
    const mstor::MassStorageMode_t<V>& RequireMassStorage(unsigned line) const;
    // A "Path" (or, without one, the default folder) by the folder rules,
    // rooted; dropEnds says whether a "/" at either end of the "Path" goes.
    std::wstring FolderOf(const xml::Optional_t<xml::String_t>& path, const std::wstring& defaultFolder,
                          bool dropEnds) const;
    template <typename Visit_t>
    void ForEachMatchingFile(const std::wstring& dataTypeName, int direction, Visit_t visit) const;

    std::wstring m_path;
    std::unique_ptr<xml::Document_t> m_document;
    int m_codePage;
    DataTypes_t m_dataTypes;
};

extern template class VorlixDeviceFileReader_t<1>;
extern template class VorlixDeviceFileReader_t<2>;

}  // namespace dvx::impl
