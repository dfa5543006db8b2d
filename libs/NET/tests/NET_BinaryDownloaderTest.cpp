// Downloads from the update server simulator: files arrive byte for byte in
// "gcd" temporary files, a cut body is resumed, redirects stay on https, and
// every failure leaves no file behind.
#include "NET_BinaryDownloader.h"
#include "NET_Exceptions.h"
#include "UPDSIM_Server.h"

#include "GLO_String.h"
#include "THR_CancelRequested.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace {

namespace fs = std::filesystem;

class Cancel_t : public thr::CancelRequested_t {
public:
    explicit Cancel_t(bool cancel = false) : m_cancel(cancel) {}
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new Cancel_t(m_cancel));
    }
    bool IsCancelRequested() const override { return m_cancel; }

private:
    bool m_cancel;
};

std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t GcdFiles() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(glo::WideToNarrow(win::GetProgramWorkFolder(), 65001))) {
        count += entry.path().filename().string().rfind("gcd", 0) == 0 ? 1 : 0;
    }
    return count;
}

class Downloader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<updsim::Server_t>();
        // The test server's certificate is trusted through the override key.
        const win::RegKey_t key(win::GetLocalMachineKey(),
                                L"Software\\Vorlix\\" + win::ApplicationInfo_t::Get().GetProductName());
        key.SetString(L"CaFile", glo::NarrowToWide(s_server->GetCaFile().string(), 65001, true));
        s_server->PutFile("big", Bytes(100 * 1024 + 17, 1));
        s_server->PutFile("small", Bytes(3000, 2));
    }
    static void TearDownTestSuite() { s_server.reset(); }
    void TearDown() override { s_server->SetControl("{}"); }

    std::vector<win::SmartTempFilePtr_t> Download(const std::vector<net::DownloadItem_t>& items,
                                                  const thr::CancelRequested_t& cancel = Cancel_t()) {
        net::BinaryDownloader_t downloader(items);
        net::Progress_t progress(0, net::Phase_t::Initialising);
        downloader.Download(cancel, progress);
        EXPECT_EQ(progress.GetPhase(), net::Phase_t::Downloading);
        m_position = progress.GetPosition();
        return downloader.GetTempFiles();
    }
    // An item of the list, by default of the size of "big" in kilobytes
    // (rounded up), as an offer gives its file's size.
    static net::DownloadItem_t Item(const std::string& path, std::uint32_t size = 101) {
        return {size, glo::NarrowToWide(s_server->Url(path), 65001, true)};
    }
    std::uint32_t FailureCode(const net::DownloadItem_t& item) {
        try {
            Download({item});
        } catch (const net::HttpCommError_t& error) {
            EXPECT_EQ(GcdFiles(), 0U);
            return error.GetCode();
        }
        ADD_FAILURE() << "the download did not fail";
        return 0;
    }
    static fs::path Served(const std::string& name) { return s_server->GetRoot() / "files" / name; }
    static fs::path Local(const win::SmartTempFilePtr_t& file) { return glo::WideToNarrow(file->GetPath(), 65001); }

    static std::unique_ptr<updsim::Server_t> s_server;
    std::uint32_t m_position = 0;
};

std::unique_ptr<updsim::Server_t> Downloader::s_server;

TEST_F(Downloader, FilesArriveByteForByteInGcdTemporaryFilesInListOrder) {
    const auto files = Download({Item("/files/big"), Item("/files/small", 3)});
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(Local(files[0]).filename().string().rfind("gcd", 0), 0U);
    EXPECT_EQ(updsim::Sha256Sum(Local(files[0])), updsim::Sha256Sum(Served("big")));
    EXPECT_EQ(updsim::Sha256Sum(Local(files[1])), updsim::Sha256Sum(Served("small")));
    EXPECT_EQ(m_position, 100U + 2U);  // whole kilobytes received
}

TEST_F(Downloader, ACutBodyIsResumedFromTheBytesHeldOrStartedAfreshOn200) {
    for (const char* ignoreRange : {"false", "true"}) {
        s_server->SetControl(std::string(R"({"files": {"/files/big": {"drop_after": 40000, "drop_times": )") +
                             (ignoreRange == std::string("true") ? "100000" : "1") +
                             R"(, "ignore_range": )" + ignoreRange + "}}}");
        if (ignoreRange == std::string("true")) {
            // Never whole: three resumes, then the item fails.
            EXPECT_EQ(FailureCode(Item("/files/big")), static_cast<std::uint32_t>(CURLE_PARTIAL_FILE));
            continue;
        }
        const auto files = Download({Item("/files/big")});
        ASSERT_EQ(files.size(), 1U);
        EXPECT_EQ(ReadText(Local(files[0])), ReadText(Served("big")));
    }
}

// A transfer that ends in order with less than the file is a failed
// download, never a file handed on: a part nobody asked for, a resumed part
// that stops before the total, an empty answer.
TEST_F(Downloader, LessThanTheWholeFileIsAFailedDownload) {
    s_server->PutFile("empty", "");
    const std::string cases[] = {
        R"({"files": {"/files/big": {"part": 30000}}})",
        R"({"files": {"/files/big": {"drop_after": 40000, "drop_times": 1, "part": 90000}}})",
        R"({})",
    };
    for (const std::string& control : cases) {
        s_server->SetControl(control);
        EXPECT_EQ(FailureCode(Item(control == "{}" ? "/files/empty" : "/files/big")),
                  static_cast<std::uint32_t>(CURLE_PARTIAL_FILE))
            << control;
    }
    // A part that reaches the end of the file is the whole file.
    s_server->SetControl(R"({"files": {"/files/big": {"drop_after": 40000, "drop_times": 1, "part": 999999}}})");
    const auto files = Download({Item("/files/big")});
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(ReadText(Local(files[0])), ReadText(Served("big")));
}

// A download is whole only by the file's size as the answers gave it: a part
// whose total differs is of a file changed on the server, a total of "*"
// leaves the one known; and whatever size an answer gives, the body must
// reach the kilobytes the list gives (a short page sent with a length of its
// own, in place of the file, is the server's failure).
TEST_F(Downloader, ADownloadThatCameShortIsAFailedOne) {
    s_server->PutFile("changed", Bytes(90 * 1024, 3));
    s_server->PutFile("page", "<html><body>Service unavailable</body></html>");
    const struct {
        const char* control;
        std::uint32_t code;  // 0: the whole file arrives
        const char* served = "big";
    } cases[] = {
        {"{}", CURLE_PARTIAL_FILE, "page"},
        {R"({"files": {"/files/page": {"length": null}}})", CURLE_PARTIAL_FILE, "page"},
        {R"({"files": {"/files/big": {"drop_after": 40000, "drop_times": 1, "then": "changed"}}})", CURLE_RANGE_ERROR},
        {R"({"files": {"/files/big": {"drop_after": 40000, "drop_times": 1, "part": 90000, "star_total": true}}})",
         CURLE_PARTIAL_FILE},
        {R"({"files": {"/files/big": {"drop_after": 40000, "drop_times": 1, "star_total": true}}})", 0},
        {R"({"files": {"/files/big": {"length": null, "drop_after": 40000}}})", CURLE_PARTIAL_FILE},
        {R"({"files": {"/files/big": {"length": null, "drop_after": 102400}}})", CURLE_PARTIAL_FILE},
        {R"({"files": {"/files/big": {"length": null}}})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        s_server->SetControl(c.control);
        // 100 KiB and 17 bytes: 101 kilobytes.
        const net::DownloadItem_t item = Item("/files/" + std::string(c.served), 101);
        if (c.code != 0) {
            EXPECT_EQ(FailureCode(item), c.code);
            continue;
        }
        const auto files = Download({item});
        ASSERT_EQ(files.size(), 1U);
        EXPECT_EQ(ReadText(Local(files[0])), ReadText(Served("big")));
    }
}

// The download's progress hears of it once a second while no byte comes, so
// that its display can say that it waits (NET_ProgressAdaptersTest.cpp).
TEST_F(Downloader, AStalledDownloadStillTellsItsProgress) {
    class Notices_t : public net::Progress_t {
    public:
        Notices_t() : net::Progress_t(0, net::Phase_t::Initialising) {}
        int standing = 0;  // notices of bytes under way without a new one

    protected:
        void OnChanged() override {
            standing += GetPosition() > 0 && GetPosition() == m_last ? 1 : 0;
            m_last = GetPosition();
        }

    private:
        std::uint32_t m_last = 0;
    };
    s_server->SetControl(R"({"files": {"/files/big": {"stall_after": 40000, "stall": 2}}})");
    net::BinaryDownloader_t downloader({Item("/files/big")});
    Notices_t progress;
    downloader.Download(Cancel_t(), progress);
    ASSERT_EQ(downloader.GetTempFiles().size(), 1U);
    EXPECT_GE(progress.standing, 1);
}

TEST_F(Downloader, MoreThanTheSizeAnnouncedOrSentIsRefused) {
    EXPECT_EQ(FailureCode(Item("/files/small", 2)), static_cast<std::uint32_t>(CURLE_FILESIZE_EXCEEDED));
    // A lying length that announces less lets the library stop at it; one
    // that announces too much is a cut body.
    s_server->SetControl(R"({"files": {"/files/small": {"length": 999999}}})");
    EXPECT_NE(FailureCode(Item("/files/small", 2000)), 0U);
}

TEST_F(Downloader, RedirectsAreFollowedToHttpsOnlyAndFiveAtMost) {
    const updsim::Server_t other("127.0.0.2");
    other.PutFile("moved", ReadText(Served("small")));
    s_server->SetControl(R"({"files": {"/files/a": {"redirect": ")" + other.Url("/files/moved") + R"("}}})");
    {
        const auto files = Download({Item("/files/a", 3)});
        ASSERT_EQ(files.size(), 1U);
        EXPECT_EQ(ReadText(Local(files[0])), ReadText(Served("small")));
    }

    s_server->SetControl(R"({"files": {"/files/a": {"redirect": "http://127.0.0.1:1/files/small"}}})");
    EXPECT_EQ(FailureCode(Item("/files/a")), static_cast<std::uint32_t>(CURLE_UNSUPPORTED_PROTOCOL));
    s_server->SetControl(R"({"files": {"/files/a": {"redirect": ")" + s_server->Url("/files/a") + R"("}}})");
    EXPECT_EQ(FailureCode(Item("/files/a")), static_cast<std::uint32_t>(CURLE_TOO_MANY_REDIRECTS));
}

TEST_F(Downloader, OnlyHttpsUrlsAndStatus200AreTaken) {
    EXPECT_EQ(FailureCode({1, L"http://127.0.0.1/files/small"}), static_cast<std::uint32_t>(CURLE_UNSUPPORTED_PROTOCOL));
    EXPECT_EQ(FailureCode({1, L"no url"}), static_cast<std::uint32_t>(CURLE_URL_MALFORMAT));
    EXPECT_EQ(FailureCode(Item("/files/missing")), 404U);
}

TEST_F(Downloader, NotEnoughFreeSpaceIsToldBeforeAnyConnection) {
    try {
        Download({Item("/files/big", 0xFFFFFFFFu), Item("/files/small", 0xFFFFFFFFu)});
        FAIL() << "8 TiB fit";
    } catch (const net::InsufficientDownloadDriveSpace_t& error) {
        const std::wstring mount = net::GetMountPoint(win::GetProgramWorkFolder());
        EXPECT_EQ(error.GetMessage(), L"There is not enough free disk space on " + mount +
                                          L" to download the files.\nPlease free up some space and try again.");
    }
    EXPECT_EQ(GcdFiles(), 0U);
}

TEST_F(Downloader, ACancelEndsTheWholeDownload) {
    EXPECT_THROW(Download({Item("/files/small"), Item("/files/big")}, Cancel_t(true)), glo::Terminate_t);
    EXPECT_EQ(GcdFiles(), 0U);
}

}  // namespace
