/*
 * Answers each request with a wrapper around a source that has no stream, and gives up ownership
 * of both to the parser.
 */
#include "impl/XML_LSResourceResolver.h"

#include <xercesc/framework/Wrapper4InputSource.hpp>

#include <memory>

namespace xml::impl {

xercesc::DOMLSInput* LSResourceResolver_t::resolveResource(const XMLCh* const, const XMLCh* const,
                                                           const XMLCh* const, const XMLCh* const,
                                                           const XMLCh* const) {
    auto source = std::make_unique<EmptyInputSource_t>();
    auto* input = new xercesc::Wrapper4InputSource(source.get(), true);
    // The wrapper adopted the source; releasing only now frees it if building the wrapper throws.
    source.release();
    return input;
}

}  // namespace xml::impl
