// A database record file, header and records, read into a database. Damage
// is a doc::InvalidRecordTypeException_t (a header record of another type) or
// a wdb::BadStream_t (everything in the records).
#include "FUZZ_Support.h"

#include "BIN_MemStream.h"
#include "DOC_FileHeader.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bin::imemstream bytes(data, static_cast<std::uint32_t>(size));
    try {
        wdb::RecordStream_t in(bytes);
        glo::SmartPtr_t<wdb::Database_t> database(new wdb::Database_t(L"WPT", 10));
        database->ReadRecords(in);
        database->CompleteTransaction();
    } catch (const doc::InvalidRecordTypeException_t&) {
    } catch (const wdb::BadStream_t&) {
    }
    return 0;
}
