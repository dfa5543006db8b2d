/*
 * Frames a call with its method number and checks that the reply brings the same number back,
 * before the caller unpacks any results.
 */
#include "DIO_Proxy.h"

namespace dio {

Proxy_t::Proxy_t(const ReferenceIntf_t& reference) : m_reference(reference.Clone()) {}

void Proxy_t::Call(std::uint32_t method, Stack_t& stack) {
    stack.PushValue(method);
    const bool replyWanted = !stack.IsOneWay();
    GLO_ASSERT(m_reference.GetUnchecked() != nullptr);
    m_reference->Invoke(stack);
    if (replyWanted) {
        DIO_VERIFY(stack.PopValue<std::uint32_t>() == method);
    }
}

}  // namespace dio
