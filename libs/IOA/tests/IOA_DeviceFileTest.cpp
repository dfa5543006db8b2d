// The device file transfer against a scripted link.
#include "IOA_Channel.h"
#include "IOA_Vftp.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"

#include "IOA_TestBytes.h"
#include "WIN_SyncProbe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ioatest::Bytes_t;
using ioatest::Join;
using ioatest::Text;

// Steps of 7 modulo 256 repeat only after 256 bytes, so packets of 254 taken from one pattern
// differ: the second starts with 242, not 0. Swapped or doubled packets therefore show in the
// result. Another start value changes the byte at each position.
Bytes_t Pattern(std::size_t size, std::uint8_t start = 0) {
    Bytes_t bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(start + i * 7);
    }
    return bytes;
}

// The announced number as four bytes, low byte first: 3 becomes 3, 0, 0, 0.
Bytes_t Count(std::uint32_t count) {
    return {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
}

Bytes_t Data(std::uint8_t sequence, const Bytes_t& bytes) { return Join({{sequence}, bytes}); }

// The code in two bytes, then the text and its closing zero; code 2 without text is 2, 0, 0.
Bytes_t Error(std::uint16_t code, const std::string& text) {
    Bytes_t bytes{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

Bytes_t ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class IoaDeviceFile : public ::testing::Test {
protected:
    IoaDeviceFile() {
        // The handshake for product 0x03E8 = 1000, version 0x014A = 330, with A010 as the only
        // listed protocol. It must be queued before the channel is built, as the constructor reads
        // it.
        link.Queue(255, {0xE8, 0x03, 0x4A, 0x01}).Queue(253, {'A', 10, 0});
        channel = std::make_unique<ioa::Channel_t>(link);
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps test processes running at the same time out of each other's
        // folders; remove_all clears what an earlier process with the same id may have left.
        folder = fs::path(tmp != nullptr ? tmp : "/tmp") / ("ioa-file-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = folder / "USERDATA.CBX";
        // The handshake's own frames, so that tests can tell whether a request was sent after
        // them.
        sentBefore = link.GetSent().size();
    }
    ~IoaDeviceFile() override { fs::remove_all(folder); }

    void Fetch() { channel->ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"CHARTBAY.CBX"}, target.wstring()); }

    // Only the target remains in the folder: no temporary file is left over.
    void ExpectNoLeftovers() {
        for (const auto& item : fs::directory_iterator(folder)) {
            EXPECT_EQ(item.path(), target);
        }
    }

    // The order matters: the link is constructed with the event, and the channel uses the link.
    // Destruction runs in reverse, so the channel goes first.
    win::Event_t abort{true, false};
    ioltest::FakeLink_t link{abort};
    std::unique_ptr<ioa::Channel_t> channel;
    fs::path folder;
    fs::path target;
    std::size_t sentBefore = 0;
};

TEST_F(IoaDeviceFile, FetchesAFileInPackets) {
    // 600 bytes make two full packets of 254 and a last one of 92.
    const Bytes_t file = Pattern(600);
    link.Queue(91, Count(3))
        .Queue(90, Data(0, Bytes_t(file.begin(), file.begin() + 254)))
        .Queue(77)  // ignored in between
        .Queue(90, Data(1, Bytes_t(file.begin() + 254, file.begin() + 508)))
        .Queue(90, Data(2, Bytes_t(file.begin() + 508, file.end())));
    Fetch();
    EXPECT_EQ(ReadFile(target), file);
    const std::vector<iol::Frame_t> sent = link.GetSent();
    ASSERT_EQ(sent.size(), sentBefore + 1);
    EXPECT_EQ(sent.back().GetId(), 89);
    const std::string name = "CHARTBAY.CBX";
    // Direction 0, the selectors 0 and 10 in two bytes each, then the name with its closing zero.
    EXPECT_EQ(sent.back().GetData(), Join({{0, 0, 0, 0, 10, 0}, Bytes_t(name.begin(), name.end()), {0}}));
    ExpectNoLeftovers();
}

// The fetched file is on the disk before it replaces the old one, and its new
// name after; a sync that fails keeps the old file.
TEST_F(IoaDeviceFile, TheFetchedFileReachesTheDiskBeforeItReplacesTheOldOne) {
    // The calls' paths are compared as text, so the folder is resolved first in case the temporary
    // directory is reached through a link.
    const std::string place = fs::canonical(folder).string();
    for (const int failure : {0, EIO}) {
        SCOPED_TRACE(failure);
        // The temporary stream closes at the end of the statement, so "old" is in the file before
        // the fetch starts.
        std::ofstream(target) << "old";
        link.Queue(91, Count(1)).Queue(90, Data(0, Pattern(10)));
        win::test::SyncProbe_t probe;
        probe.FailSyncs(failure);
        if (failure == 0) {
            Fetch();
            EXPECT_EQ(ReadFile(target), Pattern(10));
        } else {
            EXPECT_THROW(Fetch(), ioa::VftpLocalFileError_t);
            EXPECT_EQ(ReadFile(target), (Bytes_t{'o', 'l', 'd'}));
        }
        std::vector<std::string> steps;
        for (const win::test::SyncCall_t& call : probe.GetCalls()) {
            // Calls on paths outside the test folder match none of the branches and are left out
            // of the steps.
            if (call.kind == win::test::SyncCall_t::Rename) {
                steps.push_back(call.path == place + "/USERDATA.CBX" ? "renamed over the target" : call.path);
            } else if (call.path == place) {
                steps.push_back("folder synced");
            } else if (fs::path(call.path).parent_path() == place) {
                steps.push_back("file synced");
            }
        }
        // When the file's sync fails there must be no rename after it: the old file is still
        // whole, and the new one is not known to be on the disk.
        const std::vector<std::string> expected =
            failure == 0 ? std::vector<std::string>{"file synced", "renamed over the target", "folder synced"}
                         : std::vector<std::string>{"file synced"};
        EXPECT_EQ(steps, expected);
        ExpectNoLeftovers();
    }
}

TEST_F(IoaDeviceFile, EndsOnTheAnnouncedCountOrAShortPacket) {
    // 508 bytes as two full packets: no third frame is waited for.
    link.Queue(91, Count(2)).Queue(90, Data(0, Pattern(254))).Queue(90, Data(1, Pattern(254, 1))).Queue(90, {2});
    Fetch();
    EXPECT_EQ(ReadFile(target), Join({Pattern(254), Pattern(254, 1)}));
    // The frame still waiting is the malformed {2}; had it been read, it would have raised
    // iol::BadFrame_t.
    EXPECT_EQ(link.GetPending(), 1u);

    // A short packet ends the file before the count, and a count of 0 at once.
    link.Queue(91, Count(5)).Queue(90, Data(0, Pattern(10)));
    // The frame left from the first fetch is still queued ahead of this count and must not disturb
    // this one.
    Fetch();
    EXPECT_EQ(ReadFile(target), Pattern(10));
    link.Queue(91, Count(0)).Queue(90, Data(0, Pattern(10)));
    Fetch();
    EXPECT_TRUE(ReadFile(target).empty());
    // With a count of 0 the data packet stays unread, and the target becomes an empty file.
    EXPECT_EQ(link.GetPending(), 1u);
}

TEST_F(IoaDeviceFile, RepeatsAreWrittenOnceAndTheFirstPacketIsNeverARepeat) {
    link.Queue(91, Count(3))
        .Queue(90, Data(255, Pattern(254)))  // 255 first: data all the same
        .Queue(90, Data(255, Pattern(254)))  // the same again: a repeat
        .Queue(90, Data(0, Pattern(254, 3)))
        .Queue(90, Data(1, Pattern(4)));
    Fetch();
    // The last 4 bytes also prove that the repeat was not counted: otherwise the count of 3 would
    // have been reached one packet earlier. The step from 255 to 0 is ordinary new data.
    EXPECT_EQ(ReadFile(target), Join({Pattern(254), Pattern(254, 3), Pattern(4)}));
}

TEST_F(IoaDeviceFile, TheUnitsErrorsAndAFailedFetchKeepTheOldFile) {
    std::ofstream(target) << "old";
    link.Queue(92, Error(2, ""));
    try {
        Fetch();
        FAIL();
    } catch (const ioa::VftpTransferError_t& e) {
        EXPECT_EQ(e.GetCode(), 2);
        EXPECT_EQ(e.GetMessage(), L"Code: 2");
    }
    // Here the unit stops after a full packet has already been written, so the temporary file
    // holds data that has to be dropped.
    link.Queue(91, Count(3)).Queue(90, Data(0, Pattern(254))).Queue(92, Error(4, "Stopped"));
    EXPECT_THROW(Fetch(), ioa::VftpTransferError_t);
    link.Queue(91, Count(3)).Queue(90, Data(0, Pattern(254))).QueueTimeout();
    EXPECT_THROW(Fetch(), glo::Timeout_t);
    link.Queue(91, Count(3)).QueueAbort();
    EXPECT_THROW(Fetch(), glo::Terminate_t);
    // Clears the cancel, so that the next fetch fails for its own reason.
    abort.Reset();
    // A data packet without even its sequence byte.
    link.Queue(91, Count(3)).Queue(90, {});
    EXPECT_THROW(Fetch(), iol::BadFrame_t);
    // Checked once after the five failures, as none of them may touch the old file.
    EXPECT_EQ(ReadFile(target), (Bytes_t{'o', 'l', 'd'}));
    ExpectNoLeftovers();
}

TEST_F(IoaDeviceFile, ALocalFileThatCannotBeWrittenFailsBeforeTheRequest) {
    const fs::path readOnly = folder / "readonly.cbx";
    std::ofstream(readOnly) << "keep";
    ::chmod(readOnly.c_str(), 0444);
    const bool root = ::geteuid() == 0;  // root writes anything
    // A folder that does not exist, a folder as the target, and a file without write permission.
    for (const fs::path& path : {folder / "missing" / "x.cbx", folder, readOnly}) {
        if (root && path == readOnly) {
            continue;
        }
        try {
            channel->ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"X"}, path.wstring());
            // Unlike FAIL, this does not leave the test, so the remaining paths are still tried.
            ADD_FAILURE() << path;
        } catch (const ioa::VftpLocalFileError_t& e) {
            EXPECT_EQ(e.GetPath(), path.wstring());
        }
    }
    // No request went out for any of the paths, since the local file is opened first.
    EXPECT_EQ(link.GetSent().size(), sentBefore);
}

TEST_F(IoaDeviceFile, ReplacesALinkInsteadOfWritingThroughIt) {
    const fs::path elsewhere = folder / "elsewhere";
    std::ofstream(elsewhere) << "untouched";
    fs::create_symlink(elsewhere, target);
    link.Queue(91, Count(1)).Queue(90, Data(0, Pattern(3)));
    Fetch();
    // The rename replaces the link itself, so the file it pointed to keeps its content. That file
    // stays in the folder, which is why the check for leftovers is not used here.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadFile(target), Pattern(3));
    EXPECT_EQ(ReadFile(elsewhere), (Bytes_t{'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'}));
}

}  // namespace
