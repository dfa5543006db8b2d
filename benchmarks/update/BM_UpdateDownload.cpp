// One download through the update client's downloader, timed inside the
// program: usage update_bench URL SIZE_KIB CA_FILE. The trust anchor goes
// where the program reads it (the product's machine key), so the registry
// folder must be a private one (VORLIX_REGISTRY_DIR).
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "NET_BinaryDownloader.h"
#include "THR_CancelRequested.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class NoCancel_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NoCancel_t);
    }
    bool IsCancelRequested() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::getenv("VORLIX_REGISTRY_DIR") == nullptr) {
        std::fprintf(stderr, "usage: VORLIX_REGISTRY_DIR=DIR update_bench URL SIZE_KIB CA_FILE\n");
        return 2;
    }
    try {
        win::SetResourceModule(nullptr);
        const win::RegKey_t key(win::GetLocalMachineKey(),
                                L"Software\\Vorlix\\" + win::ApplicationInfo_t::Get().GetProductName());
        key.SetString(L"CaFile", glo::NarrowToWide(argv[3], glo::Utf8CodePage, true));
        net::BinaryDownloader_t downloader(
            {net::DownloadItem_t{static_cast<std::uint32_t>(std::stoul(argv[2])),
                                 glo::NarrowToWide(argv[1], glo::Utf8CodePage, true)}});
        net::Progress_t progress(0, net::Phase_t::Initialising);
        const auto start = std::chrono::steady_clock::now();
        downloader.Download(NoCancel_t(), progress);
        const auto end = std::chrono::steady_clock::now();
        if (downloader.GetTempFiles().size() != 1) {
            std::fprintf(stderr, "update_bench: nothing downloaded\n");
            return 1;
        }
        std::printf("%.3f\n", std::chrono::duration<double, std::milli>(end - start).count());
        return 0;
    } catch (const glo::Exception_t& error) {
        std::fprintf(stderr, "update_bench: %s\n", glo::WideToNarrow(error.GetMessage(), 65001).c_str());
        return 1;
    }
}
