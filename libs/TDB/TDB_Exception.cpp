/*
 * Constructors of the catalogue's exceptions: they pass the throw position to the base class, and
 * the bad-installation one also keeps the product name.
 */
#include "TDB_Exception.h"

namespace tdb {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

BadProductInstallation_t::BadProductInstallation_t(const char* file, unsigned line, const std::wstring& productName)
    : Exception_t(file, line), m_productName(productName) {}

NoProductsInstalled_t::NoProductsInstalled_t(const char* file, unsigned line) : Exception_t(file, line) {}

}  // namespace tdb
