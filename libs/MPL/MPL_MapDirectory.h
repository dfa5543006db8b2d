#pragma once
// The map directory of a product family: the family's index subfile (".MDR")
// and, when one has the same name, its sort subfile, open in the reader's map
// set record; and the process's cache that gives every thread its own open
// map directory per family (the reader's record is not shared by threads).

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "GLO_String.h"
#include "MDB_pub_lib_eplt.h"
#include "MPL_MapsDatabaseIntf.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mpl {

class MapDirectory_t : public MDB_mdr_type, public glo::NonCopyable_t {
public:
    // Nothing open.
    MapDirectory_t() = default;
    // Opens (below).
    MapDirectory_t(std::uint16_t familyId, const glo::SmartPtr_t<const MapsDatabaseIntf_t>& database,
                   const std::wstring& indexName);
    ~MapDirectory_t();

    // Opens the index subfile of that name, with the database's sort subfile
    // of exactly the same name when there is one, and reads the section
    // table: mpl::MdbException_t with the reader's code when it cannot.
    void Open(std::uint16_t familyId, const glo::SmartPtr_t<const MapsDatabaseIntf_t>& database,
              const std::wstring& indexName);
    void Close();

    bool IsOpen() const { return !file.IsNull(); }
    // 1252 when the index subfile names none.
    std::uint16_t GetCodePage() const { return code_page; }
    // The locale of the code page; empty until opened.
    const glo::Optional_t<glo::LocaleId_t>& GetLocale() const { return m_locale; }
    // The section table; null when closed or the section is empty.
    const std::uint8_t* GetSectionTable() const { return m_sectionTable.get(); }

private:
    std::unique_ptr<std::uint8_t[]> m_sectionTable;
    glo::Optional_t<glo::LocaleId_t> m_locale;
};

// The calling thread's map directory of the family, kept until exit: empty
// for family 0 and for a family without a map directory. tdb::Exception_t
// "Looking for Family ID: N" when the family is not installed,
// mpl::MapException_t when its map directory holds no index subfile; a
// failed open is tried again on the next call.
MapDirectory_t* GetMapDirectory(std::uint16_t familyId);
// The map directory of the product's family.
MapDirectory_t* GetMapDirectoryOfMap(std::uint32_t productId);

}  // namespace mpl
