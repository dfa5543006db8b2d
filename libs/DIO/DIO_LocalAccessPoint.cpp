/*
 * Routes a call by the object id popped from the stack, and puts that id back on top of a reply,
 * where RemoteReference_t::Send expects it.
 */
#include "DIO_LocalAccessPoint.h"

namespace dio {

glo::AutoPtr_t<AccessPointIntf_t> LocalAccessPoint_t::Clone() const {
    return glo::AutoPtr_t<AccessPointIntf_t>(new LocalAccessPoint_t(*this));
}

void LocalAccessPoint_t::Call(Stack_t& stack) {
    const ObjectId_t id = stack.PopObjectId();
    const auto found = m_references.find(id);
    DIO_VERIFY(found != m_references.end());
    const bool replyWanted = !stack.IsOneWay();
    found->second->Invoke(stack);
    if (replyWanted) {
        stack.PushObjectId(id);
    }
}

void LocalAccessPoint_t::Register(const ObjectId_t& id, ReferenceIntf_t* reference) {
    // On a duplicate id emplace inserts nothing, so the first reference stays registered when the
    // exception leaves.
    DIO_VERIFY(m_references.emplace(id, reference).second);
}

void LocalAccessPoint_t::Unregister(const ObjectId_t& id) { m_references.erase(id); }

}  // namespace dio
