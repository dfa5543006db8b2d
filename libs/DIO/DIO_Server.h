#pragma once
// Serves a call posted to a window: hands the stack to the access point and,
// when a reply is wanted, signals the caller's event.

#include "DIO_ReferenceIntf.h"
#include "WIN_Handle.h"

namespace dio {

class Server_t {
public:
    // The access point is not owned.
    explicit Server_t(AccessPointIntf_t* accessPoint) : m_accessPoint(accessPoint) {}
    virtual ~Server_t() = default;

    // Both pointers must be set (dio::Exception_t); a failed signal raises
    // win::Error_t.
    virtual void ServeCall(Stack_t* stack, const win::Handle_t* event);

private:
    AccessPointIntf_t* m_accessPoint;
};

}  // namespace dio
