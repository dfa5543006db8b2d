/*
 * Unpacks a message-box call from a stack, makes it on the box referred to and packs the reply.
 * Both invoke paths end in the same dispatch, which takes the method number off first.
 */
#include "TUI_MessageBoxRef.h"

#include <string>

namespace tui {

glo::AutoPtr_t<dio::ReferenceIntf_t> MessageBoxRef_t::Clone() const {
    return glo::AutoPtr_t<dio::ReferenceIntf_t>(new MessageBoxRef_t(m_messageBox));
}

void MessageBoxRef_t::InvokeConst(dio::Stack_t& stack) const { Dispatch(stack); }

void MessageBoxRef_t::Invoke(dio::Stack_t& stack) { Dispatch(stack); }

void MessageBoxRef_t::Dispatch(dio::Stack_t& stack) const {
    GLO_ASSERT(m_messageBox != nullptr);
    const auto method = stack.PopValue<std::uint32_t>();
    if (method != 0 && method != 1) {
        throw dio::Exception_t(__FILE__, __LINE__);
    }
    // The reverse of the order in which ProxyMessageBox_t pushes them.
    const auto helpId = stack.PopValue<std::uint32_t>();
    const auto type = stack.PopValue<std::uint32_t>();
    const std::wstring text = stack.PopWideText();
    DIO_VERIFY(stack.IsEmpty());
    if (method == 0) {
        stack.PushValue(m_messageBox->Show(text, type, helpId));
    } else {
        m_messageBox->ShowNoReply(text, type, helpId);
    }
    if (!stack.IsOneWay()) {
        // Goes above the button id: when Show answers 6, the stack ends with 6 below and 0 on top.
        stack.PushValue(method);
    }
}

}  // namespace tui
