#include "TDB_ProductDir.h"

#include <string>

namespace tdb {

ProductDir_t::ProductNotFound_t::ProductNotFound_t(const char* file, unsigned line, std::uint32_t product)
    : glo::Exception_t(file, line, std::wstring(), std::string()) {
    AppendMessage(L"Product " + std::to_wstring(product) + L" not found.\n");
}

}  // namespace tdb
