// A map set's index from outside, trimmed: the index subfile is damaged,
// opened by the reader, estimated and trimmed to the maps a selection mask
// picks (with an identifier the index lacks when asked), with a progress
// function that may cancel after some reports. Input: the read window size
// (FUZZ_MdbWindows.h), the selection mask (bit n keeps map n + 1; bit 7
// adds a missing identifier), the report after which to cancel (0: never),
// the index (the rest).
//
// The trimmer may answer damaged input with its own exceptions and a
// cancellation with mdr::Abort_t; anything else escaping, a sanitizer
// report, a file reference left behind or a temporary file left beside the
// output is a finding.
#include "../mdb/FUZZ_MdbInput.h"
#include "../mdb/FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MDR_Trimmer.h"
#include "MPL_TestFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool FixedClock(std::tm& local) {
    local = std::tm();
    local.tm_year = 110;
    local.tm_mday = 1;
    return true;
}

struct Cancel_t {
    int after = 0;
    int reports = 0;
};

std::uint8_t Progress(int percent, void* context) {
    Require(percent >= 0 && percent <= 100);
    auto* cancel = static_cast<Cancel_t*>(context);
    return cancel->after == 0 || ++cancel->reports < cancel->after ? 1 : 0;
}

// A folder of this process for the trimmed indexes, in memory where the
// system has a memory file system (every input creates and renames a file),
// removed when the process ends.
class Folder_t {
public:
    Folder_t() {
        std::error_code error;
        const std::filesystem::path shm("/dev/shm");
        const bool memory = std::filesystem::is_directory(shm, error) && ::access(shm.c_str(), W_OK) == 0;
        m_path = (memory ? shm : std::filesystem::temp_directory_path()) / ("mdr-trim-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_path);
    }
    ~Folder_t() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const std::filesystem::path& Folder() {
    static const Folder_t folder;
    return folder.Path();
}

void Trim(MDB_mdr_type& state, std::uint8_t mask, std::uint8_t cancelAfter) {
    mdr::Trimmer_t trimmer(state);
    trimmer.SetClock(FixedClock);
    mdr::Selection_t selection;
    for (std::uint32_t n = 1; n <= 7 && n <= state.sections[1].count; ++n) {
        std::uint32_t id = 0;
        if ((mask & (1u << (n - 1))) != 0 && MDB_mdr1_read_map_id(&state, n, &id) == MDB_OK) {
            selection.push_back(id);
        }
    }
    if ((mask & 0x80) != 0) {
        selection.push_back(0xFFFFFFFF);
    }
    try {
        trimmer.EstimateSize(selection);
    } catch (const mdr::Exception_t&) {
    }
    Cancel_t cancel{cancelAfter, 0};
    try {
        trimmer.Trim((Folder() / "OUT.MDR").wstring(), selection, Progress, &cancel);
    } catch (const mdr::Exception_t&) {
    } catch (const mdr::Abort_t&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, fuzz::MdbWindow(input.Byte())));
        const std::uint8_t mask = input.Byte();
        const std::uint8_t cancelAfter = input.Byte();
        database->Add(L"FUZZ.MDR", input.Rest());
        MDB_mdr_type state;
        if (MDB_mdr_open(&state, "FUZZ", nullptr, mpl::test::ImageOf(database)) == MDB_OK) {
            Trim(state, mask, cancelAfter);
            MDB_mdr_close(&state);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    // Nothing but the trimmed index stays beside it.
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        Require(entry.path().filename() == "OUT.MDR");
    }
    return 0;
}
