/*
 * Runs a posted call and signals the caller's event only after Call has returned, when the reply
 * is already on the stack.
 */
#include "DIO_Server.h"

#include "WIN_Event.h"

namespace dio {

void Server_t::ServeCall(Stack_t* stack, const win::Handle_t* event) {
    DIO_VERIFY(stack != nullptr);
    DIO_VERIFY(event != nullptr);
    GLO_ASSERT(m_accessPoint != nullptr);
    const bool replyWanted = !stack->IsOneWay();
    m_accessPoint->Call(*stack);
    if (replyWanted) {
        win::SetEvent(*event);
    }
}

}  // namespace dio
