/*
 * Keeps one process-wide library pointer in an atomic, so threads can set and read it without a
 * mutex.
 */
#include "SYM_ConnApi.h"

#include <atomic>

namespace sym {

namespace {
std::atomic<ConnApiIntf_t*> installed{nullptr};
}

void SetConnApi(ConnApiIntf_t* api) { installed.store(api); }

ConnApiIntf_t* GetConnApi() { return installed.load(); }

bool CanLoadConnApi() {
    ConnApiIntf_t* const api = GetConnApi();
    return api != nullptr && api->IsLoadable();
}

}  // namespace sym
