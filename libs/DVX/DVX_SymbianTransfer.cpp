#include "DVX_SymbianTransfer.h"

#include <mutex>

namespace dvx {

namespace {

std::mutex makerLock;

SymbianTransferMaker_t& Maker() {
    static SymbianTransferMaker_t maker;
    return maker;
}

}  // namespace

void InstallSymbianTransferMaker(SymbianTransferMaker_t maker) {
    const std::lock_guard<std::mutex> hold(makerLock);
    Maker() = std::move(maker);
}

std::unique_ptr<MSTORTransferIntf_t> MakeSymbianTransfer(const std::wstring& phoneId) {
    SymbianTransferMaker_t maker;
    {
        const std::lock_guard<std::mutex> hold(makerLock);
        maker = Maker();
    }
    GLO_ASSERT(static_cast<bool>(maker));
    return maker(phoneId);
}

}  // namespace dvx
