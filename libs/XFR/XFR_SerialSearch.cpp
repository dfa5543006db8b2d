#include "XFR_SerialSearch.h"

#include "GLO_Exception.h"

namespace xfr {

SerialSearch_t::SerialSearch_t(bool firstSearch) : m_firstSearch(firstSearch) {}

SerialSearch_t::~SerialSearch_t() {
    try {
        Stop();
    } catch (...) {
    }
}

// The port workers come with the serial link layer. Until then no worker can
// run: starting or collecting is a programming error, and there is nothing to
// stop.
void SerialSearch_t::Start() { throw glo::Assert_t(__FILE__, __LINE__); }

std::vector<FoundDevice_t> SerialSearch_t::Collect() { throw glo::Assert_t(__FILE__, __LINE__); }

void SerialSearch_t::Stop() {}

}  // namespace xfr
