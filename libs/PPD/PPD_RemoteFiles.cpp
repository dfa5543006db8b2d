#include "PPD_RemoteFiles.h"

#include "PPD_Connection.h"
#include "PPD_Exception.h"

#include <atomic>

namespace ppd {

namespace {
std::atomic<RemoteFiles_t*> installed{nullptr};
}

RemoteFiles_t& RemoteFiles_t::Instance() {
    RemoteFiles_t* const files = installed.load();
    if (files == nullptr) {
        throw Exception_t(__FILE__, __LINE__, Connection_t::Instance().GetName());
    }
    return *files;
}

void RemoteFiles_t::Install(RemoteFiles_t* files) { installed.store(files); }

}  // namespace ppd
