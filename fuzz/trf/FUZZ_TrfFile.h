#pragma once
// The traffic subfile of a fuzz input, opened into a traffic handle the way
// the maps library opens one: a plain file of a folder. The input is the
// read window selector (FUZZ_MdbWindows.h), then the subfile.

#include "../mdb/FUZZ_MdbInput.h"
#include "../mdb/FUZZ_MdbWindows.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

namespace fuzz {

class TrfFile_t {
public:
    TrfFile_t(const std::uint8_t* data, std::size_t size) {
        MdbInput_t input(data, size);
        const mpl::test::MapsDatabaseRef_t folder(new mpl::test::MapsDatabase_t(false, MdbWindow(input.Byte())));
        folder->Add(L"FUZZ.TRF", input.Rest());
        mpl::test::RegisterFolder(L"/fuzz/", folder);
        rc = MDB_trf_open(&trf, "FUZZ.TRF", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), L"/fuzz/", 0));
    }
    ~TrfFile_t() {
        MDB_trf_close(&trf);
        mpl::test::UnregisterFolders();
    }
    TrfFile_t(const TrfFile_t&) = delete;
    TrfFile_t& operator=(const TrfFile_t&) = delete;

    MDB_trf_type trf;
    int rc = MDB_FAIL;
};

}  // namespace fuzz
