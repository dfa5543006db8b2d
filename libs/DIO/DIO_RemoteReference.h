#pragma once
// A reference to an object on another thread: the object's id and the access
// point that carries calls there. The access point is shared, so a worker that
// outlives the thread object it was started by still holds a live one.

#include "DIO_ReferenceIntf.h"

#include <memory>

namespace dio {

class RemoteReference_t : public ReferenceIntf_t {
public:
    RemoteReference_t(ObjectId_t id, std::shared_ptr<AccessPointIntf_t> accessPoint);

    glo::AutoPtr_t<ReferenceIntf_t> Clone() const override;
    void InvokeConst(Stack_t& stack) const override;
    void Invoke(Stack_t& stack) override;

    const ObjectId_t& GetId() const { return m_id; }

private:
    void Send(Stack_t& stack) const;

    ObjectId_t m_id;
    std::shared_ptr<AccessPointIntf_t> m_accessPoint;
};

}  // namespace dio
