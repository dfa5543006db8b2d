#pragma once
// The UI-side dispatcher of progress-dialog calls: unpacks a call and makes it
// on the dialog it refers to (not owned).

#include "DIO_ReferenceIntf.h"
#include "TUI_ProgressDlgIntf.h"

namespace tui {

class ProgressDlgRef_t : public dio::ReferenceIntf_t {
public:
    explicit ProgressDlgRef_t(ProgressDlgIntf_t* dialog) : m_dialog(dialog) {}

    glo::AutoPtr_t<dio::ReferenceIntf_t> Clone() const override;
    // Refused: dio::Exception_t.
    void InvokeConst(dio::Stack_t& stack) const override;
    // A method number outside 0 to 15, or bytes left after the arguments:
    // dio::Exception_t.
    void Invoke(dio::Stack_t& stack) override;

private:
    ProgressDlgIntf_t* m_dialog;
};

}  // namespace tui
