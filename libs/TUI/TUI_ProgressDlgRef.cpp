/*
 * Turns a packed call into one operation on the progress dialog. Invoke takes the method number
 * off the stack, unpacks the four operations with arguments itself and has the rest looked up as
 * member pointers. The stack must be empty before the dialog is touched, so a call with bytes left
 * over changes nothing there. A completed call leaves its method number on the stack.
 */
#include "TUI_ProgressDlgRef.h"

#include "impl/TUI_ProgressDlgMethods.h"

#include <string>

namespace tui {

using namespace impl;

namespace {

using PlainOperation_t = void (ProgressDlgIntf_t::*)();

// The operation without arguments that a method number names; null for none.
PlainOperation_t PlainOperation(std::uint32_t method) {
    switch (method) {
    case MethodHideProgressBar: return &ProgressDlgIntf_t::HideProgressBar;
    case MethodStartIndefinite: return &ProgressDlgIntf_t::StartIndefinite;
    case MethodStopIndefinite: return &ProgressDlgIntf_t::StopIndefinite;
    case MethodDisableCancel: return &ProgressDlgIntf_t::DisableCancel;
    case MethodEnableCancel: return &ProgressDlgIntf_t::EnableCancel;
    case MethodHideCancel: return &ProgressDlgIntf_t::HideCancel;
    case MethodShowCancel: return &ProgressDlgIntf_t::ShowCancel;
    case MethodShowComplete: return &ProgressDlgIntf_t::ShowComplete;
    case MethodClose: return &ProgressDlgIntf_t::Close;
    case MethodShowProgressBar: return &ProgressDlgIntf_t::ShowProgressBar;
    case MethodCenterOnParent: return &ProgressDlgIntf_t::CenterOnParent;
    case MethodCollapse: return &ProgressDlgIntf_t::Collapse;
    default: return nullptr;
    }
}

}  // namespace

// The clone shares the dialog pointer, so the dialog must outlive the clones too.
glo::AutoPtr_t<dio::ReferenceIntf_t> ProgressDlgRef_t::Clone() const {
    return glo::AutoPtr_t<dio::ReferenceIntf_t>(new ProgressDlgRef_t(m_dialog));
}

void ProgressDlgRef_t::InvokeConst(dio::Stack_t& /*stack*/) const { throw dio::Exception_t(__FILE__, __LINE__); }

void ProgressDlgRef_t::Invoke(dio::Stack_t& stack) {
    GLO_ASSERT(m_dialog != nullptr);
    const auto method = stack.PopValue<std::uint32_t>();
    switch (method) {
    case MethodSetItemText: {
        // The last value pushed comes off first: the caller pushes the control id, then the text.
        const std::wstring text = stack.PopWideText();
        const auto controlId = stack.PopValue<std::uint32_t>();
        DIO_VERIFY(stack.IsEmpty());
        m_dialog->SetItemText(controlId, text);
        break;
    }
    case MethodSetPosition: {
        const auto position = stack.PopValue<std::uint32_t>();
        DIO_VERIFY(stack.IsEmpty());
        m_dialog->SetPosition(position);
        break;
    }
    case MethodSetTitle: {
        const std::wstring title = stack.PopWideText();
        DIO_VERIFY(stack.IsEmpty());
        m_dialog->SetTitle(title);
        break;
    }
    case MethodShowItem: {
        const auto command = stack.PopValue<std::uint32_t>();
        const auto controlId = stack.PopValue<std::uint32_t>();
        DIO_VERIFY(stack.IsEmpty());
        m_dialog->ShowItem(controlId, command);
        break;
    }
    default: {
        // These pointers name virtual functions, so the call below runs the override of the actual
        // dialog class.
        const PlainOperation_t operation = PlainOperation(method);
        if (operation == nullptr) {
            throw dio::Exception_t(__FILE__, __LINE__);
        }
        DIO_VERIFY(stack.IsEmpty());
        (m_dialog->*operation)();
    }
    }
    // Reached only when the operation returned; an exception from the dialog leaves the stack
    // without this number.
    stack.PushValue(method);
}

}  // namespace tui
