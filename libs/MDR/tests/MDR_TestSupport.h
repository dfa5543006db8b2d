#pragma once
// The index trimmer's tests: an index from the fixture builder opened as the
// reader opens it, a trimmer over it with a fixed clock, the trimmed file
// read back through the reader, and access to the trimmer's context for the
// routines the passes call.

#include "MDR_Trimmer.h"
#include "MPL_TrimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace mdr {

struct TestAccess_t {
    static void OpenOutput(Trimmer_t& t, const std::filesystem::path& path) { t.OpenOutput(path.wstring()); }
    static void Commit(Trimmer_t& t) { t.CommitOutput(); }
    static void ReadHeader(Trimmer_t& t) { t.ReadSourceHeader(); }
    static Header_t& NewHeader(Trimmer_t& t) { return t.m_new; }
    static std::vector<PlaceRecord_t>& Places(Trimmer_t& t) { return t.m_places; }
    static void SetSecondVersionSize(Trimmer_t& t, std::uint32_t size) { t.m_secondVersionSize = size; }
    static void SetEstimate(Trimmer_t& t, std::uint32_t estimate) { t.m_estimate = estimate; }
    static void SetWideSort(Trimmer_t& t, bool wide) { t.m_wideSort = wide; }
    static Temporaries_t& Temporaries(Trimmer_t& t) { return t.m_temp; }
    static const std::array<std::uint32_t, 8>& Totals(const Trimmer_t& t) { return t.m_listTotals; }
    static const std::array<std::uint32_t, 8>& Widths(const Trimmer_t& t) { return t.m_listWidths; }
    static const std::vector<PerMapRecord_t>& PerMap(const Trimmer_t& t) { return t.m_perMap; }
    static const std::vector<PerMapExtra_t>& PerMapExtra(const Trimmer_t& t) { return t.m_perMapExtra; }
    static std::uint8_t NewMapWidth(const Trimmer_t& t) { return t.m_newMapWidth; }
    static double KeptFraction(const Trimmer_t& t) { return t.m_keptFraction; }
    static const std::map<std::uint32_t, std::uint32_t>& SecondVersionMap(const Trimmer_t& t) { return t.m_v2MapTable; }
    static const std::vector<Section17Group_t>& Section17(const Trimmer_t& t) { return t.m_section17; }
    static std::vector<Section17Group_t>& Section17(Trimmer_t& t) { return t.m_section17; }
};

}  // namespace mdr

namespace mdr::test {

using mpl::test::Bytes_t;

inline std::uint32_t Le32(const Bytes_t& bytes, std::size_t offset) {
    return std::uint32_t(bytes.at(offset)) | (std::uint32_t(bytes.at(offset + 1)) << 8) |
           (std::uint32_t(bytes.at(offset + 2)) << 16) | (std::uint32_t(bytes.at(offset + 3)) << 24);
}
inline std::uint32_t Le16(const Bytes_t& bytes, std::size_t offset) {
    return std::uint32_t(bytes.at(offset)) | (std::uint32_t(bytes.at(offset + 1)) << 8);
}

inline Bytes_t ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixed time of the tests' trims: 2024-03-05 06:07:08.
inline bool FixedClock(std::tm& local) {
    local = std::tm();
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 6;
    local.tm_min = 7;
    local.tm_sec = 8;
    return true;
}

// A folder of its own under the test's temporary folder.
class ScratchFolder_t {
public:
    ScratchFolder_t() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("mdr-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder_t() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }
    std::size_t Entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_path), {}));
    }

private:
    std::filesystem::path m_path;
};

// Opens an index of the database as the maps library's map directory does:
// with the set's sort subfile when one is named, and with section 16 (the
// code table of a coded string section) in a block of the owner's, which
// CloseIndex frees.
inline int OpenIndex(MDB_mdr_type& state, const mpl::test::MapsDatabaseRef_t& database, const char* name,
                     const char* sort = nullptr) {
    int rc = MDB_mdr_open(&state, name, sort, mpl::test::ImageOf(database));
    const std::uint32_t table = rc == MDB_OK ? MDB_mdr16_size(&state) : 0;
    if (table != 0 && MDB_alloc(table, &state.section16) != nullptr) {
        rc = MDB_mdr16_load(&state);
    }
    return rc;
}

inline void CloseIndex(MDB_mdr_type& state) {
    MDB_mdr_close(&state);
    MDB_free(state.section16);
    state.section16 = nullptr;
}

// An index opened by the reader, as the maps library opens a map set's.
class OpenIndex_t {
public:
    // With a sort subfile, the set's sort is opened with the index.
    explicit OpenIndex_t(const Bytes_t& bytes, std::uint32_t window = 4096, const Bytes_t* sort = nullptr)
        : m_database(new mpl::test::MapsDatabase_t(false, window)) {
        m_database->Add(L"SET.MDR", bytes);
        if (sort != nullptr) m_database->Add(L"SET.SRT", *sort);
        m_rc = OpenIndex(state, m_database, "SET", sort != nullptr ? "SET" : nullptr);
    }
    ~OpenIndex_t() { CloseIndex(state); }
    OpenIndex_t(const OpenIndex_t&) = delete;
    OpenIndex_t& operator=(const OpenIndex_t&) = delete;

    bool IsOpen() const { return m_rc == MDB_OK; }

    MDB_mdr_type state;

private:
    mpl::test::MapsDatabaseRef_t m_database;
    int m_rc = MDB_FAIL;
};

// Trims an index into a scratch folder and opens the result.
class Trim_t {
public:
    explicit Trim_t(const Bytes_t& source, const Bytes_t* sort = nullptr)
        : m_source(source, 4096, sort), trimmer(m_source.state) {
        trimmer.SetClock(FixedClock);
    }

    std::filesystem::path Path() const { return m_folder.Path() / "OUT.MDR"; }
    const ScratchFolder_t& Folder() const { return m_folder; }

    // Trims to the selection and reads the output back.
    void Run(const Selection_t& selection, ProgressFunction_t progress = nullptr, void* context = nullptr) {
        estimate = trimmer.EstimateSize(selection);
        trimmer.Trim(Path().wstring(), selection, progress, context);
        output = ReadFile(Path());
        m_result = std::make_unique<OpenIndex_t>(output);
    }

    // The output opened by the reader.
    MDB_mdr_type& Result() { return m_result->state; }
    bool ResultOpens() const { return m_result && m_result->IsOpen(); }

    std::uint32_t estimate = 0;
    Bytes_t output;

private:
    ScratchFolder_t m_folder;
    OpenIndex_t m_source;

public:
    Trimmer_t trimmer;

private:
    std::unique_ptr<OpenIndex_t> m_result;
};

// Bit fields of a file read with the reader's bit buffer from a bit
// position on, least significant bit first.
class FieldReader_t {
public:
    FieldReader_t(const MDB_mdr_type& state, std::uint64_t bit) {
        m_open = MDB_bitbuf_open(state.file, static_cast<std::uint32_t>(bit / 8), static_cast<std::uint32_t>(bit % 8),
                                 &m_buffer) == MDB_OK;
        EXPECT_TRUE(m_open);
    }

    std::uint64_t operator()(unsigned width) {
        std::uint64_t value = 0;
        for (unsigned done = 0; done < width && m_open; done += 32) {
            std::uint32_t piece = 0;
            EXPECT_EQ(MDB_OK, MDB_bitbuf_read_bits(&m_buffer, &piece, std::min(32u, width - done)));
            value |= std::uint64_t(piece) << done;
        }
        return value;
    }

private:
    MDB_bit_buffer_type m_buffer;
    bool m_open = false;
};

}  // namespace mdr::test
