#pragma once
// The UI-side dispatcher of fatal-error reports: unpacks a report and makes it
// on the dialog it refers to (not owned).

#include "DIO_ReferenceIntf.h"
#include "ERR_FatalDialogIntf.h"

namespace err {

class FatalDialogRef_t : public dio::ReferenceIntf_t {
public:
    explicit FatalDialogRef_t(FatalDialogIntf_t* dialog) : m_dialog(dialog) {}

    glo::AutoPtr_t<dio::ReferenceIntf_t> Clone() const override;
    void InvokeConst(dio::Stack_t& stack) const override;
    // Method 0 (Show); another number, or bytes left after the arguments:
    // dio::Exception_t.
    void Invoke(dio::Stack_t& stack) override;

private:
    void Dispatch(dio::Stack_t& stack) const;

    FatalDialogIntf_t* m_dialog;
};

}  // namespace err
