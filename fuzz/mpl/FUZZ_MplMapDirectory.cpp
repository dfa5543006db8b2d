// A family's map directory from outside: the index subfile (and its sort
// subfile of the same name) opened as a map directory, its section table
// sized and read, then the reader's map-set hooks asked for maps the
// database does not hold. Input as the reader's index target: the read
// window size, two bytes not used here, the sort subfile (16-bit length;
// none when empty), the index (the rest).
//
// An error other than the reader's mpl::MdbException_t, a section table that
// lies outside the file, or a file reference left behind is a finding.
#include "../mdb/FUZZ_MdbInput.h"
#include "../mdb/FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MPL_Exception.h"
#include "MPL_MapDirectory.h"
#include "MPL_MdbHooks.h"
#include "MPL_TestFiles.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, fuzz::MdbWindow(input.Byte())));
        input.Byte();
        input.Byte();
        const mpl::test::Bytes_t sort = input.Part();
        if (!sort.empty()) {
            database->Add(L"FUZZ.SRT", sort);
        }
        const mpl::test::Bytes_t index = input.Rest();
        database->Add(L"FUZZ.MDR", index);
        mpl::MapDirectory_t directory;
        try {
            directory.Open(3, mpl::MapsDatabasePtr_t(database), L"FUZZ");
            const MDB_mdr_section_type& table = directory.sections[16];
            const std::uint64_t bytes = std::uint64_t(table.record_size) * table.count;
            Require((bytes == 0) == (directory.GetSectionTable() == nullptr));
            Require(bytes == 0 || table.offset + bytes <= index.size());
            Require(directory.GetCodePage() != 0);
            for (std::uint32_t n : {0u, 1u, 2u}) {
                const int rc = mpl::MdbOpenMap(&directory, n, 0);
                Require(rc != 0 && directory.open_map == nullptr);
            }
        } catch (const mpl::MdbException_t&) {
            Require(!directory.IsOpen() && directory.GetSectionTable() == nullptr);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
