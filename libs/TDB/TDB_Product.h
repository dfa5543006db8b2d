#pragma once
// One installed map product: the paths its installation gave it and what
// its product file says of it (number, names, versions, code page, copyright
// lines, region names, regions and signature).
//
// The product file is a run of records: type letter, 16-bit length, body
// (numbers little-endian, texts zero-terminated in the product's code page).
// The first is the "P" record; "C"/"D" copyrights, "R" and "S" names, "T"
// signature and "L"/"B" regions follow in any order, other types are skipped.

#include "GEO_Box.h"
#include "GLO_Exception.h"
#include "GLO_Optional.h"
#include "GLO_Time.h"
#include "TDB_Copyright.h"
#include "TDB_InstalledProducts.h"
#include "TDB_RegionDir.h"
#include "TDB_RegionNames.h"
#include "TDB_Signature.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bin {
class istream;
}

namespace tdb {

class Product_t {
public:
    // A product file of a format newer than 4.99.
    class UnsupportedFormatVersion_t : public glo::Exception_t {
    public:
        UnsupportedFormatVersion_t(const char* file, unsigned line);
    };

    // The installation's paths and name, an empty region directory and every
    // other field at its default.
    explicit Product_t(const InstalledProduct_t& installed);
    // The copy shares the region directory.
    Product_t(const Product_t&) = default;
    Product_t& operator=(const Product_t&) = default;

    // The built-in product "No Map" (id 0, text 10505), built on first use.
    static const Product_t& NoMap();

    // Reads the product file from a stream opened on it (binary). Failures:
    // tdb::BadProductInstallation_t naming the product for a file that does
    // not begin with a whole "P" record, that names an old product this
    // program does not know, whose code page is unknown, that holds a second
    // copyright record or a second run of regions after regions of some size,
    // or whose last record is cut short; UnsupportedFormatVersion_t;
    // glo::OutOfRange_t for a coverage latitude beyond 90 degrees;
    // glo::Exception_t for damaged region, copyright or signature records, and
    // for an oldest-form file whose age cannot give its data version.
    void Read(bin::istream& in);

    // From the installation.
    const std::wstring& GetLocation() const { return m_location; }
    const std::wstring& GetBasemapPath() const { return m_basemapPath; }
    const std::wstring& GetProductFilePath() const { return m_productFilePath; }
    const glo::Optional_t<std::wstring>& GetNoticeFile() const { return m_noticeFile; }
    const std::vector<std::wstring>& GetStartupLogos() const { return m_startupLogos; }
    const std::vector<std::wstring>& GetAboutLogos() const { return m_aboutLogos; }
    std::uint32_t GetDataFormat() const { return m_dataFormat; }
    std::uint32_t GetMediaKind() const { return m_mediaKind; }
    const glo::Optional_t<std::wstring>& GetMapLogosFolder() const { return m_mapLogosFolder; }
    bool IsPartialInstall() const { return m_partialInstall; }

    // From the product file.
    std::uint32_t GetId() const { return m_id; }
    // Major × 100 + minor.
    std::uint16_t GetFormatVersion() const { return m_formatVersion; }
    const std::wstring& GetName() const { return m_name; }
    const RegionDir_t& GetRegionDir() const { return *m_regionDir; }
    const RegionDirPtr_t& GetRegionDirPtr() const { return m_regionDir; }
    const std::wstring& GetFamilyName() const { return m_familyName; }
    std::uint16_t GetDataVersion() const { return m_dataVersion; }
    const Copyright_t& GetCopyright() const { return m_copyright; }
    const RegionNames_t& GetRegionNames() const { return m_regionNames; }
    const SubRegionNames_t& GetSubRegionNames() const { return m_subRegionNames; }
    const Signature_t& GetSignature() const { return m_signature; }
    // The Windows code page of every text of the file.
    std::uint32_t GetCodePage() const { return m_codePage; }
    // Set: the map set builders leave the routing-node subfiles out.
    bool IsRoutingWithheld() const { return m_routingWithheld; }
    const geo::Box_t& GetCoverage() const { return m_coverage; }
    const glo::Time_t& GetFileTime() const { return m_fileTime; }
    bool IsBuiltIn() const { return m_builtIn; }

    // Values of the "P" record that are kept and copied, not interpreted.
    // Flags are numbered 1 to 11, optional values 1 to 4.
    bool GetFlag(int number) const { return m_flags.at(static_cast<std::size_t>(number)); }
    std::uint8_t GetOptionByte() const { return m_optionByte; }
    std::uint8_t GetLevelByte() const { return m_levelByte; }
    std::uint32_t GetModeValue() const { return m_modeValue; }
    std::uint32_t GetScaleValue() const { return m_scaleValue; }
    const glo::Optional_t<std::uint32_t>& GetOptionalValue(int number) const {
        return m_optionalValues.at(static_cast<std::size_t>(number - 1));
    }
    const glo::Optional_t<std::uint16_t>& GetOptionalShort() const { return m_optionalShort; }

private:
    Product_t();

    void ReadFileTime();
    void ReadGroups(bin::istream& body);
    void TakeOldestForm(const std::string& name);
    void CheckCodePage() const;
    void ReadRecords(bin::istream& in);

    std::wstring m_location;
    std::wstring m_basemapPath;
    std::wstring m_productFilePath;
    glo::Optional_t<std::wstring> m_noticeFile;
    std::vector<std::wstring> m_startupLogos;
    std::vector<std::wstring> m_aboutLogos;
    std::uint32_t m_dataFormat = DataFormatOriginal;
    std::uint32_t m_mediaKind = MediaImageFiles;
    glo::Optional_t<std::wstring> m_mapLogosFolder;
    std::uint32_t m_id = 0;
    std::uint16_t m_formatVersion = 0;
    std::wstring m_name;
    RegionDirPtr_t m_regionDir;
    std::wstring m_familyName;
    std::uint16_t m_dataVersion = 0;
    Copyright_t m_copyright;
    // Index 0 unused; the defaults of flags 1 to 11.
    std::array<bool, 12> m_flags{false, false, true, true, true, false, false, true, false, false, false, false};
    std::uint8_t m_optionByte = 32;
    RegionNames_t m_regionNames;
    SubRegionNames_t m_subRegionNames;
    Signature_t m_signature;
    std::uint8_t m_levelByte = 0;
    bool m_partialInstall = false;
    std::uint32_t m_modeValue = 2;
    bool m_routingWithheld = false;
    geo::Box_t m_coverage;
    std::uint32_t m_codePage = 1252;
    std::uint32_t m_scaleValue = 10000;
    std::array<glo::Optional_t<std::uint32_t>, 4> m_optionalValues;
    glo::Time_t m_fileTime{0};
    glo::Optional_t<std::uint16_t> m_optionalShort;
    bool m_builtIn = false;
};

}  // namespace tdb
