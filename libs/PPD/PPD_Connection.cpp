#include "PPD_Connection.h"

#include "GLO_Exception.h"

namespace ppd {

Connection_t& Connection_t::Instance() {
    static Connection_t connection;
    return connection;
}

// The remote API and its stand-in come with the Pocket PC library; until then
// every call into it is a programming error. Nothing can have been opened or
// found, so closing has nothing to do.
void Connection_t::Open() { throw glo::Assert_t(__FILE__, __LINE__); }

void Connection_t::Close() {}

ConnectionGuard_t::ConnectionGuard_t(Connection_t& connection) : m_connection(connection) { m_connection.Open(); }

ConnectionGuard_t::~ConnectionGuard_t() {
    try {
        m_connection.Close();
    } catch (...) {
    }
}

FindHandle_t::~FindHandle_t() {
    try {
        Close();
    } catch (...) {
    }
}

void FindHandle_t::Find(const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

void FindHandle_t::Close() { m_handle = -1; }

}  // namespace ppd
