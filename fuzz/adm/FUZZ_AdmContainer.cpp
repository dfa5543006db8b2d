// An ADM file walked by the file frame: header, footer, checksum, list
// header, descriptor tables and records, read with the test support's
// waypoint and route families into a database. When the first byte is odd
// the footer's checksum is made right first, so damage behind the checksum
// is reached too. Damage is an adm::Exception_t, a fil::BadFilePosition_t
// (offsets or counts past the end), a latitude out of range
// (glo::OutOfRange_t) or the database's refusal of a record.
#include "FUZZ_Support.h"

#include "ADM_Checksums.h"
#include "ADM_Exception.h"
#include "ADM_FileReader.h"
#include "ADM_MemoryFile.h"
#include "ADM_TestFamilies.h"
#include "FIL_FileError.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0) {
        adm::testsupport::FixChecksum(bytes);
    }
    glo::SmartPtr_t<wdb::Database_t> database(new wdb::Database_t(L"", 20));
    try {
        adm::FileReader_t reader(*database, adm::testsupport::GetTestFamilies());
        adm::testsupport::MemoryFile_t file(bytes);
        thr::Progress_t progress(0);
        reader.Read(file, progress);
    } catch (const adm::Exception_t&) {
    } catch (const fil::BadFilePosition_t&) {
    } catch (const glo::OutOfRange_t&) {
    } catch (const wdb::KeyExists_t&) {
    } catch (const wdb::KeyNotFound_t&) {
    } catch (const wdb::InvalidRoute_t&) {
    }
    return 0;
}
