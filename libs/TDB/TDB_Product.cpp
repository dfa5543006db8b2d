#include "TDB_Product.h"

#include "BIN_Record.h"
#include "GEO_Position.h"
#include "GLO_String.h"
#include "TDB_Exception.h"
#include "WIN_Error.h"
#include "WIN_MakerTexts.h"
#include "WIN_Utilities.h"
#include "pc/TDB_FileFacts.h"

#include <map>
#include <utility>

namespace tdb {

namespace {

// The product that has its id written in an earlier form.
constexpr std::uint32_t kOldIdOfRenumberedProduct = 0x2C0000;
constexpr std::uint32_t kRenumberedProduct = 0x2C0001;
// The product whose files without a level give level 24.
constexpr std::uint32_t kLevelProduct = 0x20001;
constexpr std::uint8_t kLevelOfLevelProduct = 24;
constexpr std::uint16_t kNewestMajorFormat = 4;
constexpr std::uint32_t kNoMapText = 10505;

struct OldestProduct_t {
    const wchar_t* familyName;
    std::uint16_t familyVersion;  // major × 100 + minor
};

// Families of the products whose files still have the oldest form (a "P"
// record of id, version and name only), by product name.
const std::map<std::string, OldestProduct_t>& OldestProducts() {
    // A version of 0 means that the data version must be worked out from the file's time; 200 is
    // taken as it stands.
    static const std::map<std::string, OldestProduct_t> table = {
        {"Trailvane - Alaska", {L"Trailvane", 0}},
        {"Trailvane - Continental US", {L"Trailvane", 0}},
        {"Trailvane - Hawaii", {L"Trailvane", 0}},
        {"Terrova - Alaska", {L"Terrova", 200}},
        {"Terrova - East", {L"Terrova", 200}},
        {"Terrova - Hawaii", {L"Terrova", 200}},
        {"Terrova - West", {L"Terrova", 200}},
        {"Globemark", {L"Globemark", 200}},
    };
    return table;
}

bool BodyHasMore(bin::istream& body) { return body.remaining() > 0; }

// A value of the "P" record that counts only when it is not zero.
template <typename Value_t>
void SetWhenNonZero(bool read, Value_t value, glo::Optional_t<Value_t>& target) {
    // A zero or a failed read leaves the target unset, so callers can tell "not given" from a
    // value.
    if (read && value != 0) {
        target = value;
    }
}

}  // namespace

Product_t::UnsupportedFormatVersion_t::UnsupportedFormatVersion_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, std::wstring()) {}

Product_t::Product_t(const InstalledProduct_t& installed)
    : m_location(installed.location),
      m_basemapPath(installed.basemapPath),
      m_productFilePath(installed.productFilePath),
      m_noticeFile(installed.noticeFile),
      m_startupLogos(installed.startupLogos),
      m_aboutLogos(installed.aboutLogos),
      m_dataFormat(installed.dataFormat),
      m_mediaKind(installed.mediaKind),
      m_mapLogosFolder(installed.mapLogosFolder),
      m_name(installed.name),
      m_regionDir(new RegionDir_t),
      m_partialInstall(installed.partialInstall) {}

// The built-in product gets a region directory too, because GetRegionDir dereferences the pointer
// unchecked.
Product_t::Product_t() : m_regionDir(new RegionDir_t), m_builtIn(true) {
    m_name = win::ResourceString_t(kNoMapText, __FILE__, __LINE__).GetText();
}

const Product_t& Product_t::NoMap() {
    static const Product_t noMap;
    return noMap;
}

void Product_t::Read(bin::istream& in) {
    // Must come first: TakeOldestForm derives a data version from this time.
    ReadFileTime();

    bin::oldrecord_t record(0);
    in >> record;
    if (in.fail() || record.type() != 'P') {
        throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
    }
    // Kept as bytes, since the code page that decodes it is known only after ReadGroups.
    std::string name;
    record >> m_id >> m_formatVersion >> name;
    if (record.fail()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
    }
    // Replaced before the groups and regions are read, so that both work with the new id.
    if (m_id == kOldIdOfRenumberedProduct) {
        m_id = kRenumberedProduct;
    }
    // Version 499 divides to 4 and passes; 500 gives 5 and is refused.
    if (m_formatVersion / 100 > kNewestMajorFormat) {
        throw UnsupportedFormatVersion_t(__FILE__, __LINE__);
    }

    std::string familyName;
    // Nothing left after the name marks the oldest form, so this is tested before any further
    // read.
    const bool oldestForm = !BodyHasMore(record);
    if (oldestForm) {
        TakeOldestForm(name);
    } else {
        record >> m_dataVersion >> familyName;
    }
    // For the oldest form this returns at once and the defaults stay, code page 1252 among them.
    ReadGroups(record);

    CheckCodePage();
    // Until here m_name is the installation's provisional name, and the exceptions above carry
    // that one.
    m_name = glo::StringToWide(name, m_codePage);
    if (!oldestForm) {
        m_familyName = glo::StringToWide(familyName, m_codePage);
    }
    // Every later text of the file is in the product's code page, even when
    // the record does not name one.
    in.set_codepage(m_codePage);

    // Set before ReadRecords, as a region record may directly follow the "P" record.
    m_regionDir->SetProductId(m_id);
    ReadRecords(in);
    if (m_copyright.IsEmpty()) {
        m_copyright.AddText(win::maker::DefaultCopyrightLine);
    }
}

void Product_t::ReadFileTime() {
    pc::FileFacts_t facts;
    if (!pc::Examine(m_productFilePath, facts)) {
        throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
    }
    m_fileTime = glo::Time_t(facts.modified);
}

void Product_t::TakeOldestForm(const std::string& name) {
    // The lookup compares the undecoded bytes of the name, so it must match a table key exactly.
    const auto found = OldestProducts().find(name);
    if (found == OldestProducts().end()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
    }
    m_familyName = found->second.familyName;
    // 200 / 100 is 2, so the table's version is used; 0 falls through to the year of the file.
    if (found->second.familyVersion / 100 != 0) {
        m_dataVersion = found->second.familyVersion;
        return;
    }
    // The first family's data came in two yearly editions.
    const int year = m_fileTime.ToBrokenDownTime().tm_year + 1900;
    if (year == 1998) {
        m_dataVersion = 200;
    } else if (year == 1999) {
        m_dataVersion = 201;
    } else {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
}

// Groups 3 to 13 of the "P" record, each read only when the body has bytes
// left; a group cut short keeps the defaults of what it could not give.
void Product_t::ReadGroups(bin::istream& body) {
    if (!BodyHasMore(body)) {
        return;
    }
    std::uint32_t unused = 0;
    body >> m_flags[1] >> m_optionByte >> m_flags[2] >> m_flags[3] >> m_flags[4] >> m_flags[5] >> unused;

    const bool levelRead = BodyHasMore(body) && (body >> m_levelByte);
    // Product 0x20001 gets level 24 only when the byte is missing; a byte that is present wins,
    // even if it is 0.
    if (!levelRead && m_id == kLevelProduct) {
        m_levelByte = kLevelOfLevelProduct;
    }
    if (!BodyHasMore(body)) {
        return;
    }
    bool modeFlag = false;
    std::int32_t corners[4] = {};
    body >> m_flags[6];
    // A set flag gives mode 0, a clear one 2; if the flag is cut short, the default 2 stays.
    if (body >> modeFlag) {
        m_modeValue = modeFlag ? 0 : 2;
    }
    body >> m_routingWithheld;
    // The OR is 0 only when all four corners are 0, which leaves the default box; one nonzero
    // corner is enough to set the coverage.
    if ((body >> corners[0] >> corners[1] >> corners[2] >> corners[3]) &&
        (corners[0] | corners[1] | corners[2] | corners[3]) != 0) {
        m_coverage = geo::Box_t(geo::Position_t(corners[0], corners[1]), geo::Position_t(corners[2], corners[3]));
    }

    // From here on groups are told apart by position alone: a record may stop after one of them,
    // but cannot skip one and give a later one.
    if (BodyHasMore(body)) {
        body >> m_codePage;
    }
    if (BodyHasMore(body)) {
        body >> m_scaleValue;
    }
    if (BodyHasMore(body)) {
        body >> m_flags[7];
    }
    if (BodyHasMore(body)) {
        body >> m_flags[8] >> m_flags[9];
    }
    std::uint32_t values[4] = {};
    if (BodyHasMore(body)) {
        body >> values[0];
        SetWhenNonZero(!body.fail(), values[0], m_optionalValues[0]);
        body >> values[1];
        SetWhenNonZero(!body.fail(), values[1], m_optionalValues[1]);
    }
    if (BodyHasMore(body)) {
        body >> m_flags[10] >> values[2];
        SetWhenNonZero(!body.fail(), values[2], m_optionalValues[2]);
        body >> values[3];
        SetWhenNonZero(!body.fail(), values[3], m_optionalValues[3]);
    }
    if (BodyHasMore(body)) {
        std::uint16_t value = 0;
        body >> value;
        SetWhenNonZero(!body.fail(), value, m_optionalShort);
    }
    if (BodyHasMore(body)) {
        body >> m_flags[11];
    }
}

// A code page this system cannot decode makes every text of the file
// unreadable: the installation is bad.
void Product_t::CheckCodePage() const {
    try {
        // A trial conversion: the result is dropped, and only the error for an unusable code page
        // matters.
        glo::NarrowToWide(std::string_view("A"), m_codePage, true);
    } catch (const win::Error_t&) {
        throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
    }
}

void Product_t::ReadRecords(bin::istream& in) {
    // Peeking leaves the type letter in the stream, so the chosen reader gets the record from its
    // start; a negative value ends the loop.
    for (int type = in.peek(); type >= 0; type = in.peek()) {
        switch (type) {
            case 'B':
            case 'L':
                // The test is on total size, so an earlier run of regions adding up to 0 does not
                // block another.
                if (m_regionDir->GetTotalSize() != 0) {
                    throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
                }
                m_regionDir->Read(in);
                break;
            case 'C':
            case 'D':
                if (!m_copyright.IsEmpty()) {
                    throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
                }
                m_copyright.Read(in);
                break;
            case 'R':
                m_regionNames.Read(in);
                break;
            case 'S':
                m_subRegionNames.Read(in);
                break;
            case 'T':
                m_signature.Read(in);
                break;
            default: {
                // Reading the record moves the stream past its body, so an unknown type does not
                // stop the file.
                bin::oldrecord_t skipped(0);
                in >> skipped;
                break;
            }
        }
        // A record cut short by the end of the file: the file is damaged.
        if (in.fail()) {
            throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
        }
    }
}

}  // namespace tdb
