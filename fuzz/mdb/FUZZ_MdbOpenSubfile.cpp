// A map's package (".VMP") from outside: every subfile kind is opened out of
// it and its common header and first bytes read. The first input byte picks
// the read window size (FUZZ_MdbWindows.h), the rest is the package.
//
// The reader raises nothing of its own: an exception, an answer other than
// 0 or 1, a file left open after a failed open or a file reference left
// behind is a finding.
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What the subfile readers do first with a section: its header, then fields.
void ReadSection(const fil::FilePtr_t& file, std::uint32_t position) {
    MDB_common_header_type header;
    if (MDB_read_common_header(file, position, &header) == MDB_OK) {
        Require(MDB_check_common_header(&header, header.type, true) <= MDB_FAIL);
    }
    MDB_bit_buffer_type bits;
    if (MDB_bitbuf_open(file, position, 0, &bits) != MDB_OK) {
        return;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 8 && MDB_bitbuf_read_varnum(&bits, &value) == MDB_OK; ++i) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    {
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(true, fuzz::MdbWindow(data[0])));
        database->Add(L"FUZZ.VMP", mpl::test::Bytes_t(data + 1, data + size));
        const mpl::MapImageRef_t image = mpl::test::ImageOf(database);
        for (const char* extension : {".TRE", ".RGN", ".LBL", ".NET", ".NOD", ".DEM", ".MAR", ".nod", ".X"}) {
            fil::FilePtr_t file;
            std::uint32_t position = 0xFFFFFFFF;
            const int rc = MDB_open_subfile(&file, "FUZZ", extension, image, &position);
            Require(rc == MDB_OK || rc == MDB_FAIL);
            if (rc != MDB_OK) {
                Require(file.IsNull());
                continue;
            }
            Require(!file.IsNull() && position != 0);
            ReadSection(file, position);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
