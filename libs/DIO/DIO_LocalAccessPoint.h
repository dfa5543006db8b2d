#pragma once
// The owning side's access point: finds the target's reference by the object
// id on top of the stack and invokes it. The references are not owned.

#include "DIO_ReferenceIntf.h"

#include <map>

namespace dio {

class LocalAccessPoint_t : public AccessPointIntf_t {
public:
    LocalAccessPoint_t() = default;

    glo::AutoPtr_t<AccessPointIntf_t> Clone() const override;
    void Call(Stack_t& stack) override;

    // An id may be registered once (dio::Exception_t otherwise).
    void Register(const ObjectId_t& id, ReferenceIntf_t* reference);
    void Unregister(const ObjectId_t& id);

private:
    LocalAccessPoint_t(const LocalAccessPoint_t&) = default;

    std::map<ObjectId_t, ReferenceIntf_t*> m_references;
};

}  // namespace dio
