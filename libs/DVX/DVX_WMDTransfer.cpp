#include "DVX_WMDTransfer.h"

#include <mutex>

namespace dvx {

namespace {

std::mutex makerLock;

WMDTransferMaker_t& Maker() {
    static WMDTransferMaker_t maker;
    return maker;
}

}  // namespace

void InstallWMDTransferMaker(WMDTransferMaker_t maker) {
    const std::lock_guard<std::mutex> hold(makerLock);
    Maker() = std::move(maker);
}

std::unique_ptr<MSTORTransferIntf_t> MakeWMDTransfer(const std::wstring& deviceName) {
    WMDTransferMaker_t maker;
    {
        const std::lock_guard<std::mutex> hold(makerLock);
        maker = Maker();
    }
    GLO_ASSERT(static_cast<bool>(maker));
    return maker(deviceName);
}

}  // namespace dvx
