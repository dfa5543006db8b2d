// The new traffic subfile's writer: bytes where they are asked for, strings
// with their zero, failures of the file as the trimmer's errors, and the
// output file written through the descriptor that made it.

#include "TRF_TestSupport.h"
#include "TRF_Trimmer.h"
#include "TRF_Writer.h"

#include "MPL_FolderOpens.h"
#include "MPL_TrafficFixture.h"
#include "WIN_SyncProbe.h"


#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

using trf::test::Bytes_t;
using trf::test::ExpectAssert;

TEST(WriterTest, WritesBytesStringsAndTheHeaderWhereAsked) {
    const auto path = trf::test::ScratchPath("writer.trf");
    {
        std::ofstream(path) << "old content that goes";
        const trf::test::NewFile_t file(path);
        trf::TRF_Writer_t writer(file.Descriptor());
        EXPECT_EQ(0, writer.GetPosition());
        trf::Header_t header = {};
        header[0] = 73;
        writer.WriteHeader(header);
        EXPECT_EQ(73, writer.GetPosition());
        writer.WriteString("Ring");
        writer.WriteString("");
        EXPECT_EQ(79, writer.GetPosition());
        const std::uint8_t bytes[] = {0xAA, 0xBB};
        writer.WriteBytes(-1, bytes, 2);
        writer.WriteBytes(1, bytes, 1);
        EXPECT_EQ(2, writer.GetPosition());
    }
    const Bytes_t written = trf::test::ReadFile(path);
    ASSERT_EQ(81u, written.size());
    EXPECT_EQ(73, written[0]);
    EXPECT_EQ(0xAA, written[1]);
    EXPECT_EQ((Bytes_t{'R', 'i', 'n', 'g', 0, 0, 0xAA, 0xBB}), Bytes_t(written.begin() + 73, written.end()));
}

TEST(WriterTest, AFileThatCannotBeOpenedOrWrittenIsTheTrimmersError) {
    ExpectAssert([] { trf::TRF_Writer_t writer(-1); }, "Failed to open new TRF file in TRF_Writer_t constructor");
    ExpectAssert([] { trf::OutputFile_t output(trf::test::ScratchPath("no such folder") / "new.trf"); },
                 "Failed to open new TRF file in TRF_Writer_t constructor");
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // More than the writer gathers, so the device is reached at once.
    const trf::test::NewFile_t device("/dev/full");
    trf::TRF_Writer_t full(device.Descriptor());
    const std::string text(1 << 20, 'x');
    ExpectAssert([&] { full.WriteString(text); }, "Failed to write string");
    EXPECT_EQ(-1, full.GetPosition());
    ExpectAssert([&] { full.WriteBytes(0, text.data(), 1); }, "Failed to write to output file");
}

// The map set build tells a full work folder by the system's error, so the
// failures of the file carry it.
TEST(WriterTest, AFileThatCannotBeMadeOrWrittenCarriesTheSystemsError) {
    const auto errorOf = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const trf::OutputError_t& failure) {
            return failure.GetError();
        }
        return 0;
    };
    EXPECT_EQ(ENOENT, errorOf([] { trf::OutputFile_t output(trf::test::ScratchPath("no such folder") / "new.trf"); }));
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const trf::test::NewFile_t device("/dev/full");
    trf::TRF_Writer_t full(device.Descriptor());
    const std::string text(1 << 20, 'x');
    EXPECT_EQ(ENOSPC, errorOf([&] { full.WriteString(text); }));
    EXPECT_EQ(ENOSPC, errorOf([&] { full.Finish(); }));
}

TEST(WriterTest, TheTrimmedFileIsOpenedOnceWhenItIsMadeAndNeverAgainByName) {
    // Opened again by its name, the file written could be another than the
    // one made exclusively (the name replaced by a link in between).
    const std::filesystem::path folder = trf::test::ScratchPath("opens");
    std::filesystem::create_directories(folder);
    mpl::test::FolderOpens_t opens(folder);
    const win::test::SyncProbe_t syncs;
    {
        trf::test::Source_t source(mpl::test::BuildTrf(mpl::test::ExampleTrf()).bytes);
        trf::Trimmer_t trimmer(source.trf);
        trimmer.Run((folder / "OUT.TRF").wstring(), {1001, 1002});
        ASSERT_FALSE(trimmer.IsEmptyResult());
    }
    const std::map<std::string, int> made = opens.Opens(".OUT.TRF.");
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(1, made.begin()->second) << made.begin()->first;
    // A work file of the map set build, deleted once it is in the image: put
    // in its place whole, but not synced.
    const std::vector<win::test::SyncCall_t> calls = syncs.GetCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(win::test::SyncCall_t::Rename, calls[0].kind);
    EXPECT_EQ(std::filesystem::canonical(folder / "OUT.TRF").string(), calls[0].path);
    std::filesystem::remove_all(folder);
}

}  // namespace
