// The traffic trimmer's run over a damaged source: the size estimate, then
// a run for every other map of its map table into a file of this process.
// Input: the read window size (FUZZ_MdbWindows.h), then the subfile.
//
// trf::Assert_t is the trimmer's answer to damage. Any other exception, a
// run that fails and leaves a file, the map table copy left in use, a file
// written that the traffic handle cannot open again, or a file left
// referenced is a finding.
#include "FUZZ_Support.h"
#include "FUZZ_TrfFile.h"

#include "TRF_Reader.h"
#include "TRF_Trimmer.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every other map id of the source's map table, as the copy holds them.
std::vector<std::uint32_t> Selection(const MDB_trf_type& trf) {
    std::vector<std::uint32_t> ids;
    if (trf.map_table == nullptr || trf.map_record_size < 4) {
        return ids;
    }
    for (std::uint32_t i = 0; i < trf.map_count; i += 2) {
        const std::uint8_t* id = trf.map_table + (i + 1) * trf.map_record_size - 4;
        ids.push_back(id[0] | (id[1] << 8) | (id[2] << 16) | (std::uint32_t(id[3]) << 24));
    }
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path output = fuzz::ScratchFile(data, 0, ".trf-trim");
    {
        fuzz::TrfFile_t file(data, size);
        MDB_trf_type& trf = file.trf;
        if (file.rc == MDB_OK) {
            std::filesystem::remove(output);
            trf::Trimmer_t trimmer(trf);
            const std::vector<std::uint32_t> selection = Selection(trf);
            try {
                trimmer.Estimate(selection);
            } catch (const trf::Assert_t&) {
            }
            bool written = false;
            try {
                trimmer.Run(output.wstring(), selection);
                written = !trimmer.IsEmptyResult();
            } catch (const trf::Assert_t&) {
            }
            Require(trf.map_table_in_use == nullptr);
            Require(written == std::filesystem::exists(output));
            if (written) {
                // What the trimmer wrote opens as a traffic subfile.
                std::ifstream in(output, std::ios::binary);
                std::vector<std::uint8_t> bytes{0};
                bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                fuzz::TrfFile_t again(bytes.data(), bytes.size());
                Require(again.rc == MDB_OK);
            }
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
