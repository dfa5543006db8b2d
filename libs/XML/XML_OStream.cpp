/*
 * Holds the Xerces format target behind each output stream: a file target or a growing memory
 * buffer. The writer writes through GetFormatTarget and calls Complete once the document is whole.
 * For a file that commits the content and ends the stream's use; a memory stream keeps its target,
 * and GetText copies the bytes out.
 */
#include "XML_OStream.h"

#include "GLO_Exception.h"
#include "impl/XML_FileFormatTarget.h"
#include "impl/XML_Xerces.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>

namespace xml {

namespace impl {
void TargetDeleter_t::operator()(xercesc::XMLFormatTarget* target) const { delete target; }
}  // namespace impl

OStream_t::~OStream_t() = default;

OFileStream_t::OFileStream_t(const std::wstring& path)
    : m_path(path), m_target(std::make_unique<impl::FileFormatTarget_t>(path).release()) {}

OFileStream_t::~OFileStream_t() = default;

xercesc::XMLFormatTarget* OFileStream_t::GetFormatTarget() const {
    GLO_ASSERT(m_target != nullptr);
    return m_target.get();
}

void OFileStream_t::Complete() {
    GLO_ASSERT(m_target != nullptr);
    // Moved out first, so the target is destroyed on leaving even when Commit throws, and a second
    // Complete or a later GetFormatTarget fails its check.
    FormatTargetPtr_t target = std::move(m_target);
    static_cast<impl::FileFormatTarget_t&>(*target).Commit();
}

OStringStream_t::OStringStream_t() : m_target(std::make_unique<xercesc::MemBufFormatTarget>(1023).release()) {}

OStringStream_t::~OStringStream_t() = default;

xercesc::XMLFormatTarget* OStringStream_t::GetFormatTarget() const {
    GLO_ASSERT(m_target != nullptr);
    return m_target.get();
}

std::string OStringStream_t::GetText() const {
    const auto& buffer = static_cast<const xercesc::MemBufFormatTarget&>(*m_target);
    return std::string(reinterpret_cast<const char*>(buffer.getRawBuffer()), buffer.getLen());
}

}  // namespace xml
