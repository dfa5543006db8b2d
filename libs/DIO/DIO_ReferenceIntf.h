#pragma once
// The two roles a call passes through: a reference names the target and
// delivers the call to it; an access point carries calls to where the target
// lives.

#include "DIO_Stack.h"
#include "GLO_AutoPtr.h"

namespace dio {

class ReferenceIntf_t {
public:
    virtual ~ReferenceIntf_t() = default;
    // A new owned reference to the same target.
    virtual glo::AutoPtr_t<ReferenceIntf_t> Clone() const = 0;
    // Same contract as Invoke.
    virtual void InvokeConst(Stack_t& stack) const = 0;
    virtual void Invoke(Stack_t& stack) = 0;

protected:
    ReferenceIntf_t() = default;
    ReferenceIntf_t(const ReferenceIntf_t&) = default;
    ReferenceIntf_t& operator=(const ReferenceIntf_t&) = default;
};

class AccessPointIntf_t {
public:
    virtual ~AccessPointIntf_t() = default;
    // A new owned access point to the same place.
    virtual glo::AutoPtr_t<AccessPointIntf_t> Clone() const = 0;
    // Carries the call on the stack (object id on top) to its target and, when
    // a reply is wanted, leaves the reply on the stack.
    virtual void Call(Stack_t& stack) = 0;

protected:
    AccessPointIntf_t() = default;
    AccessPointIntf_t(const AccessPointIntf_t&) = default;
    AccessPointIntf_t& operator=(const AccessPointIntf_t&) = default;
};

}  // namespace dio
