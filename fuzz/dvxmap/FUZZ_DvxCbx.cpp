// A map set's map-management file read into a database that already holds a
// map: damage never escapes the reader and never takes the held map.
#include "FUZZ_Support.h"

#include "BIN_MemStream.h"
#include "DVXMAP_CbxFile.h"
#include "WDB_Database.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wdb::Database_t database(L"WPT", 10);
    const wdb::Map_t held(0xFFFFFFFF, L"Held", 0xFFFFFFFF, L"P", L"");
    database.InsertMap(held);
    bin::imemstream in(data, static_cast<std::uint32_t>(size));
    dvx::ReadCbxRecords(in, database);
    if (database.GetMaps().count(held) != 1) {
        std::abort();
    }
    return 0;
}
