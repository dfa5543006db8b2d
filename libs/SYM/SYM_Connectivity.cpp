#include "SYM_Connectivity.h"

#include "SYM_Exception.h"

namespace sym {

Exception_t::Exception_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

Connectivity_t& Connectivity_t::Instance() {
    static Connectivity_t connectivity;
    return connectivity;
}

// The connectivity library and its stand-in come with the phone layer; until
// then using it is a programming error.
Connectivity_t::Connectivity_t() { throw glo::Assert_t(__FILE__, __LINE__); }

std::vector<std::wstring> Connectivity_t::GetPhoneIds() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace sym
