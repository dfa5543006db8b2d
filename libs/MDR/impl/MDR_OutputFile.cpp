#include "impl/MDR_OutputFile.h"

#include "FIL_UniqueFile.h"
#include "MDR_Exception.h"
#include "WIN_DurableFile.h"

#include <cstdio>
#include <optional>
#include <string>

namespace mdr {

namespace {

std::filesystem::path CreateUnique(const std::filesystem::path& target) {
    if (std::optional<std::filesystem::path> created = fil::CreateUniqueBeside(target)) {
        return *created;
    }
    throw Assert_t(__FILE__, __LINE__);
}

}  // namespace

OutputFile_t::OutputFile_t(const std::filesystem::path& target) : m_target(target), m_temporary(CreateUnique(target)) {
    m_stream.open(m_temporary, std::ios::in | std::ios::out | std::ios::binary);
    if (!m_stream.is_open() || m_stream.fail()) {
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
        throw Assert_t(__FILE__, __LINE__);
    }
}

OutputFile_t::~OutputFile_t() {
    if (m_committed) {
        return;
    }
    if (m_stream.is_open()) {
        m_stream.close();
    }
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

void OutputFile_t::Commit() {
    m_stream.clear();
    m_stream.flush();
    if (m_stream.fail()) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_stream.close();
    if (m_stream.fail()) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (win::CommitDurably(m_temporary.string(), m_target.string()) != 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_committed = true;
}

}  // namespace mdr
