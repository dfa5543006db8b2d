/*
 * Addresses a call by pushing the object id above the method number and arguments, then lets the
 * shared access point carry it.
 */
#include "DIO_RemoteReference.h"

#include <utility>

namespace dio {

RemoteReference_t::RemoteReference_t(ObjectId_t id, std::shared_ptr<AccessPointIntf_t> accessPoint)
    : m_id(std::move(id)), m_accessPoint(std::move(accessPoint)) {}

glo::AutoPtr_t<ReferenceIntf_t> RemoteReference_t::Clone() const {
    return glo::AutoPtr_t<ReferenceIntf_t>(new RemoteReference_t(*this));
}

void RemoteReference_t::InvokeConst(Stack_t& stack) const { Send(stack); }

void RemoteReference_t::Invoke(Stack_t& stack) { Send(stack); }

void RemoteReference_t::Send(Stack_t& stack) const {
    GLO_ASSERT(m_accessPoint != nullptr);
    stack.PushObjectId(m_id);
    const bool replyWanted = !stack.IsOneWay();
    m_accessPoint->Call(stack);
    if (replyWanted) {
        // The pop also removes the id, which leaves the method number on top for Proxy_t::Call to
        // check.
        DIO_VERIFY(stack.PopObjectId() == m_id);
    }
}

}  // namespace dio
