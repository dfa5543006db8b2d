#pragma once
// The UI-side dispatcher of message-box calls: unpacks a call and makes it on
// the message box it refers to (not owned).

#include "DIO_ReferenceIntf.h"
#include "TUI_MessageBoxIntf.h"

namespace tui {

class MessageBoxRef_t : public dio::ReferenceIntf_t {
public:
    explicit MessageBoxRef_t(MessageBoxIntf_t* messageBox) : m_messageBox(messageBox) {}

    glo::AutoPtr_t<dio::ReferenceIntf_t> Clone() const override;
    void InvokeConst(dio::Stack_t& stack) const override;
    // Method 0 (Show) packs the button id back; 1 (ShowNoReply) nothing.
    // Another method number: dio::Exception_t.
    void Invoke(dio::Stack_t& stack) override;

private:
    void Dispatch(dio::Stack_t& stack) const;

    MessageBoxIntf_t* m_messageBox;
};

}  // namespace tui
