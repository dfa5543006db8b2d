#pragma once
// The reader of a unit's description file "VorlixDevice.xml": what the unit
// is, what it takes and where its files belong. Readers are created by
// dvx::VorlixDeviceFileFactory_t and answer every question from the file as
// it was read once; only SetDisplayName writes.
//
// Every path of the file ("Path", "BaseName", "FileName", "FileExtension",
// the application path) has been checked when the file was read: it stays on
// the unit (no "..", no drive or scheme, no second root, no NUL), or the file
// was refused as a description. The reader only hands out paths; nothing on
// the unit is ever run.

#include "DVX_DataTypes.h"
#include "GLO_Optional.h"
#include "IOA_ProductInventory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xml {
class Document_t;
}

namespace dvx {

class MSTORTransferIntf_t;

// From a data type name (exact) to the file identifiers the caller can handle
// for that kind of data.
using SupportedFormats_t = std::map<std::wstring, std::vector<std::wstring>>;
using FilePaths_t = std::vector<std::wstring>;

class VorlixDeviceFileIntf_t {
public:
    virtual ~VorlixDeviceFileIntf_t() = default;

    // The navigation application's path on the unit, from the model's
    // application path extension; empty without one.
    virtual glo::Optional_t<std::wstring> GetAppPath() const = 0;
    // The transfer data types the unit supports for a caller that handles
    // these formats. The set belongs to the reader and is refilled on every
    // call.
    virtual const DataTypes_t& GetDataTypes(const SupportedFormats_t& formats) = 0;
    // Major x 100 + minor of the update with that part number, in 16 bits; 0
    // when there is none.
    virtual std::uint16_t GetUpdateVersion(const std::wstring& partNumber) const = 0;
    // Always holds a name: the "DisplayName", or the description and the unit
    // id.
    virtual glo::Optional_t<std::wstring> GetDisplayName() const = 0;
    // Rewrites the file with the new "DisplayName"; this reader keeps the old.
    virtual void SetDisplayName(const std::wstring& name) = 0;
    // Where the update file with that part number is copied; empty when the
    // unit takes no such update.
    virtual std::wstring GetUpdateFilePath(const std::wstring& partNumber, const std::wstring& defaultFolder,
                                           const std::wstring& defaultFileName) const = 0;
    // GetFilePaths for each identifier in turn: the first answer that is not
    // empty.
    virtual FilePaths_t GetFirstFilePaths(const std::wstring& dataTypeName,
                                          const std::vector<std::wstring>& identifiers,
                                          const std::wstring& defaultFolder, const std::wstring& defaultBaseName,
                                          int direction) const = 0;
    // Like GetFilePaths, but a file form without "BaseName" stands for the
    // matching files present on the unit.
    virtual FilePaths_t FindFiles(const std::wstring& dataTypeName, const std::wstring& identifier,
                                  const std::wstring& defaultFolder, const std::wstring& defaultBaseName, int direction,
                                  MSTORTransferIntf_t& transfer) const = 0;
    virtual FilePaths_t GetFilePaths(const std::wstring& dataTypeName, const std::wstring& identifier,
                                     const std::wstring& defaultFolder, const std::wstring& defaultBaseName,
                                     int direction) const = 0;
    virtual glo::Optional_t<std::wstring> GetUpdatePartNumber(const std::wstring& folder,
                                                              const std::wstring& fileName) const = 0;
    virtual std::wstring GetDescription() const = 0;
    virtual std::uint16_t GetSoftwareVersion() const = 0;
    virtual std::wstring GetPartNumber() const = 0;
    virtual ioa::ProductInventory_t GetProductInventory() const = 0;
    virtual std::uint32_t GetUnitId() const = 0;
    virtual std::vector<std::wstring> GetFileIdentifiers(const std::wstring& dataTypeName, int direction) const = 0;
    // Never null.
    virtual const xml::Document_t* GetDocument() const = 0;
    virtual glo::Optional_t<std::wstring> GetUpdateFolder(const std::wstring& fileName) const = 0;
    virtual glo::Optional_t<std::wstring> GetDataTypeFolder(const std::wstring& dataTypeName) const = 0;

protected:
    VorlixDeviceFileIntf_t() = default;
    VorlixDeviceFileIntf_t(const VorlixDeviceFileIntf_t&) = delete;
    VorlixDeviceFileIntf_t& operator=(const VorlixDeviceFileIntf_t&) = delete;
};

}  // namespace dvx
