#include "SYM_NokiaApi.h"

#include "SYM_Exception.h"

#include <atomic>

namespace sym {

namespace {
std::atomic<NokiaApi_t*> installed{nullptr};
}

NokiaApi_t& NokiaApi_t::Instance() {
    NokiaApi_t* const api = installed.load();
    if (api == nullptr) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return *api;
}

void NokiaApi_t::Install(NokiaApi_t* api) { installed.store(api); }

}  // namespace sym
