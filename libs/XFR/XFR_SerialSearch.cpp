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

// The port workers come with the serial link layer. Until then the search
// examines no port and finds no unit, and there is nothing to stop.
void SerialSearch_t::Start() {}

std::vector<FoundDevice_t> SerialSearch_t::Collect() { return {}; }

void SerialSearch_t::Stop() {}

}  // namespace xfr
