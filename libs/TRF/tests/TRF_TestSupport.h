#pragma once
// Small helpers of the traffic trimmer's tests: a traffic handle over built
// bytes, bit readers at a position, scratch output files, and the check that
// a step raises trf::Assert_t with a given message.

#include "TRF_Assert.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace trf::test {

using mpl::test::Bytes_t;

inline fil::FilePtr_t FileOf(Bytes_t bytes, std::uint32_t window = 4096) {
    return fil::FilePtr_t(
        new mpl::test::MemoryFile_t(std::make_shared<const Bytes_t>(std::move(bytes)), window, L"test.trf"));
}

// A traffic subfile opened through MDB_trf_open from a folder of its own.
class Source_t {
public:
    explicit Source_t(const Bytes_t& bytes, std::uint32_t window = 4096) {
        const mpl::test::MapsDatabaseRef_t folder(new mpl::test::MapsDatabase_t(false, window));
        folder->Add(L"SET.TRF", bytes);
        mpl::test::RegisterFolder(L"/trf/", folder);
        rc = MDB_trf_open(&trf, "SET.TRF", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), L"/trf/", 0));
    }
    ~Source_t() {
        MDB_trf_close(&trf);
        mpl::test::UnregisterFolders();
    }
    Source_t(const Source_t&) = delete;
    Source_t& operator=(const Source_t&) = delete;

    MDB_trf_type trf;
    int rc = MDB_FAIL;
};

inline MDB_bit_buffer_type BitsAt(const fil::FilePtr_t& file, std::uint32_t position) {
    MDB_bit_buffer_type bits;
    EXPECT_EQ(MDB_OK, MDB_bitbuf_open(file, position, 0, &bits)) << "at " << position;
    return bits;
}

// A path in the test's temporary folder, no file there yet.
// CTest runs the cases of one test program side by side with one temporary
// folder, so each process keeps its scratch files apart by its id.
inline std::filesystem::path ScratchPath(const std::string& name) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove(path);
    return path;
}

// A new, empty file at the path, open for reading and writing while this
// lives: a writer over it goes first.
class NewFile_t {
public:
    explicit NewFile_t(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
    ~NewFile_t() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    NewFile_t(const NewFile_t&) = delete;
    NewFile_t& operator=(const NewFile_t&) = delete;
    int Descriptor() const { return m_fd; }

private:
    int m_fd;
};

inline Bytes_t ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The step raises trf::Assert_t with the message.
template <typename F>
void ExpectAssert(F&& step, const std::string& message) {
    try {
        step();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const trf::Assert_t& error) {
        EXPECT_EQ(message, error.GetMessage());
    }
}

}  // namespace trf::test
