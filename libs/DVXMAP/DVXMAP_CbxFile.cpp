/*
 * Turns a selection of maps into a flat run of typed records, and such a run back into maps and a
 * volume. Each writer fills one record in memory, sets the code page before any text goes in, and
 * then puts the record out whole. WriteCbxFile looks up each product's texts once and calls the
 * writers in a fixed order, while ReadCbxRecords goes by the record type and accepts any order.
 * Both directions take a map's code page from CbxProductText, so texts come back unchanged only if
 * the product resolves to the same code page again. Inside the reader damage travels as
 * wdb::BadStream_t, and callers see it as a result.
 */
#include "DVXMAP_CbxFile.h"

#include "BIN_FileStream.h"
#include "BIN_Record.h"
#include "ERR_FatalDialog.h"
#include "GLO_Exception.h"
#include "TDB_Exception.h"
#include "TDB_ProductDir.h"
#include "WIN_Encoding.h"

#include <map>
#include <set>

namespace dvx {

namespace {

void WriteRecord(bin::ostream& out, bin::oldrecord_t& record) {
    out << record;
}

// Keeps the journal away from everything the read inserts; put back on every
// path.
class DetachedJournal_t {
public:
    // The journal is remembered before it is taken off, and a database without one gets its null
    // pointer back.
    explicit DetachedJournal_t(wdb::Database_t& database)
        : m_database(database), m_journal(database.GetJournal()) {
        m_database.SetJournal(nullptr);
    }
    ~DetachedJournal_t() { m_database.SetJournal(m_journal); }
    // A copy would put the journal back when it is destroyed, while the other object still counts
    // on it being detached.
    DetachedJournal_t(const DetachedJournal_t&) = delete;
    DetachedJournal_t& operator=(const DetachedJournal_t&) = delete;

private:
    wdb::Database_t& m_database;
    jrnl::Journal_t* m_journal;
};

// Only the code page is wanted here, so the fallback name does not matter.
glo::CodePage_t MapRecordCodePage(std::uint32_t productId) {
    return CbxProductText(productId, std::wstring()).codePage;
}

// False when the body is too short for the record's fields.
bool ReadMapRecord(bin::oldrecord_t& record, wdb::Map_t& map) {
    std::uint32_t productId = 0;
    std::uint32_t mapId = 0;
    record >> productId >> mapId;
    if (record.fail()) {
        return false;
    }
    // Has to stand between the ids and the texts: the product id just read decides how the bytes
    // of the texts are decoded.
    record.set_codepage(MapRecordCodePage(productId));
    std::wstring productName;
    std::wstring name;
    std::wstring description;
    record >> productName >> name >> description;
    if (record.fail()) {
        return false;
    }
    // The record holds the product name before the map's own name, while the constructor takes the
    // map's name first.
    wdb::Map_t read(mapId, name, productId, productName, description);
    // A record that ends right after its texts lists no ids; a list must
    // end with its 0 inside the record.
    wdb::Map_t::Numbers_t ids;
    if (record.remaining() != 0) {
        // The ids 7, 9, 0 give {7, 9}, and a lone 0 gives an empty list. With 7, 9 and no 0 the
        // third read fails and the record is refused.
        for (;;) {
            std::uint32_t id = 0;
            record >> id;
            if (record.fail()) {
                return false;
            }
            if (id == 0) {
                break;
            }
            ids.push_back(id);
        }
    }
    read.SetNumbers(ids);
    // Assigned only after every field was read, so the caller's map is untouched when the result
    // is false.
    map = std::move(read);
    return true;
}

bool ReadVolumeRecord(bin::oldrecord_t& record, wdb::Volume_t& volume) {
    record.set_codepage(win::UserAnsiCodePage());
    std::wstring name;
    std::uint8_t autoName = 0;
    record >> name >> autoName;
    if (record.fail()) {
        return false;
    }
    // A long name is cut and not treated as damage: of 60 characters the first 50 are kept.
    if (name.size() > kCbxMaxVolumeName) {
        name.resize(kCbxMaxVolumeName);
    }
    volume.name = name;
    volume.autoName = autoName != 0;
    return true;
}

}  // namespace

CbxProductText_t CbxProductText(std::uint32_t productId, const std::wstring& fallbackName) {
    try {
        const tdb::Product_t& product = tdb::ProductDir_t::Instance().GetProduct(productId);
        return {product.GetCodePage(), product.GetName()};
    } catch (const tdb::ProductDir_t::ProductNotFound_t&) {
    } catch (const tdb::NoProductsInstalled_t&) {
    } catch (const tdb::BadProductInstallation_t&) {
        // Installed, but its product file cannot be used: its texts are read
        // as those of a product not installed.
    }
    // Reached after the three exceptions caught above; others go on to the caller.
    return {win::UserAnsiCodePage(), fallbackName};
}

void WriteCbxMapRecord(bin::ostream& out, glo::CodePage_t codePage, const wdb::Map_t& map,
                       const std::vector<std::uint32_t>& ids) {
    bin::oldrecord_t record(kCbxMapRecord);
    record.set_codepage(codePage);
    // ReadMapRecord takes the fields back in this very order, so a change here needs the same
    // change there.
    record << map.GetProductNumber() << map.GetRegionNumber() << map.GetText2() << map.GetName()
           << map.GetText3();
    for (const std::uint32_t id : ids) {
        record << id;
    }
    // The reader refuses a list of ids without this closing 0.
    record << std::uint32_t{0};
    WriteRecord(out, record);
}

void WriteCbxProductRecord(bin::ostream& out, std::uint32_t productId, std::uint16_t productCode,
                           bool wholeProduct) {
    bin::oldrecord_t record(kCbxProductRecord);
    record << productId << productCode << std::uint32_t{wholeProduct ? 1u : 0u};
    WriteRecord(out, record);
}

void WriteCbxVolumeRecord(bin::ostream& out, const wdb::Volume_t& volume) {
    bin::oldrecord_t record(kCbxVolumeRecord);
    record.set_codepage(win::UserAnsiCodePage());
    record << volume.name << std::uint8_t{volume.autoName ? std::uint8_t{1} : std::uint8_t{0}};
    WriteRecord(out, record);
}

void WriteCbxProductNameRecord(bin::ostream& out, glo::CodePage_t codePage, std::uint32_t productId,
                               const std::wstring& name) {
    bin::oldrecord_t record(kCbxProductNameRecord);
    record.set_codepage(codePage);
    record << productId << name;
    WriteRecord(out, record);
}

void WriteCbxFile(const wdb::Database_t& selection, const std::wstring& path) {
    bin::ofstream out(path);
    if (!out.is_open()) {
        throw glo::Exception_t(__FILE__, __LINE__, L"Cannot open the map-management file " + path);
    }
    // Sorted by product id, so the 'P' and 'F' records each come once per product, in the same
    // ascending order.
    std::map<std::uint32_t, CbxProductText_t> products;
    for (const wdb::Map_t& map : selection.GetMaps()) {
        auto product = products.find(map.GetProductNumber());
        if (product == products.end()) {
            // For a product that is not installed, the name given by its first map is used, also
            // when later maps name it differently.
            product = products.emplace(map.GetProductNumber(), CbxProductText(map.GetProductNumber(), map.GetText2()))
                          .first;
        }
        // A map without ids is as long as one with a single id.
        const std::vector<std::uint32_t> ids =
            map.GetNumbers().empty() ? std::vector<std::uint32_t>{0} : map.GetNumbers();
        WriteCbxMapRecord(out, product->second.codePage, map, ids);
    }
    for (const auto& [productId, text] : products) {
        WriteCbxProductRecord(out, productId, 0, false);
    }
    for (const wdb::Volume_t& volume : selection.GetVolumes()) {
        WriteCbxVolumeRecord(out, volume);
    }
    for (const auto& [productId, text] : products) {
        WriteCbxProductNameRecord(out, text.codePage, productId, text.name);
    }
    out.close();
    // Checked after close so that a failure while closing is reported too.
    if (out.fail()) {
        throw glo::Exception_t(__FILE__, __LINE__, L"Cannot write the map-management file " + path);
    }
}

bool ReadCbxFile(const std::wstring& path, wdb::Database_t& database, bool* damaged) {
    bin::ifstream in(path);
    if (!in.is_open()) {
        // damaged is not written on this path, so its value means something only after a true
        // result.
        return false;
    }
    const bool whole = ReadCbxRecords(in, database);
    if (damaged != nullptr) {
        *damaged = !whole;
    }
    // True says that the file could be opened, even if its records were damaged.
    return true;
}

bool ReadCbxRecords(bin::istream& in, wdb::Database_t& database) {
    // Lives outside the try block, so the journal is still detached while damage is logged and
    // comes back on return or on an exception that is not caught here.
    DetachedJournal_t detached(database);
    try {
        bool taken = false;
        for (bool first = true;; first = false) {
            bin::oldrecord_t record(0);
            in >> record;
            // An empty stream ends with first still true and is accepted. A stream of just 'P' and
            // 'F' records ends with first and taken both false and counts as damage.
            if (in.fail()) {
                // The end of the stream between records ends a list that has
                // maps or a volume, or one without any record at all (a unit
                // without a map set sends none).
                if (!in.bad() && (taken || first)) {
                    return true;
                }
                throw wdb::BadStream_t(__FILE__, __LINE__);
            }
            if (record.type() == kCbxMapRecord) {
                wdb::Map_t map;
                if (!ReadMapRecord(record, map)) {
                    throw wdb::BadStream_t(__FILE__, __LINE__);
                }
                try {
                    database.InsertMap(map);
                } catch (const wdb::KeyExists_t&) {
                    // A map listed twice is a damaged file, not a failure of
                    // the caller's.
                    throw wdb::BadStream_t(__FILE__, __LINE__);
                }
                taken = true;
            } else if (record.type() == kCbxVolumeRecord) {
                wdb::Volume_t volume;
                if (!ReadVolumeRecord(record, volume)) {
                    throw wdb::BadStream_t(__FILE__, __LINE__);
                }
                // Unlike a map listed twice, a further 'V' record is not refused here but passed
                // to UpdateVolume as well.
                database.UpdateVolume(volume);
                taken = true;
            }
        }
    } catch (const wdb::BadStream_t& damage) {
        err::NonFatalError_t log(damage);
        return false;
    }
}

}  // namespace dvx
