/*
 * Forwards progress dialog operations to the thread that serves the dialog. An operation packs its
 * arguments into a fresh dio::Stack_t and hands it to the inherited Call with a method number from
 * TUI_ProgressDlgMethods.h. Operations without arguments share CallWithoutArguments. No dialog
 * state is kept here, so checks and limits are left to the dialog.
 */
#include "TUI_ProxyProgressDlg.h"

#include "impl/TUI_ProgressDlgMethods.h"

namespace tui {

using namespace impl;

ProxyProgressDlg_t::ProxyProgressDlg_t(const dio::ReferenceIntf_t& reference) : dio::Proxy_t(reference) {}

void ProxyProgressDlg_t::SetItemText(std::uint32_t controlId, const std::wstring& text) {
    dio::Stack_t stack;
    // The push order is part of the call's format, id before text: the unpacking side must be
    // changed together with it.
    stack.PushValue(controlId);
    stack.PushText(text);
    Call(MethodSetItemText, stack);
}

void ProxyProgressDlg_t::ShowItem(std::uint32_t controlId, std::uint32_t command) {
    dio::Stack_t stack;
    stack.PushValue(controlId);
    stack.PushValue(command);
    Call(MethodShowItem, stack);
}

void ProxyProgressDlg_t::SetPosition(std::uint32_t position) {
    dio::Stack_t stack;
    // The position travels as given: 250 is sent as 250, and ProgressDlgBase_t::SetPosition cuts
    // it to 100.
    stack.PushValue(position);
    Call(MethodSetPosition, stack);
}

void ProxyProgressDlg_t::SetTitle(const std::wstring& title) {
    dio::Stack_t stack;
    stack.PushText(title);
    Call(MethodSetTitle, stack);
}

// Call takes a stack in any case, so an empty one is passed. The method number alone tells the
// operations apart: Close sends 11, ShowProgressBar 12.
void ProxyProgressDlg_t::CallWithoutArguments(std::uint32_t method) {
    dio::Stack_t stack;
    Call(method, stack);
}

void ProxyProgressDlg_t::CenterOnParent() { CallWithoutArguments(MethodCenterOnParent); }
void ProxyProgressDlg_t::Collapse() { CallWithoutArguments(MethodCollapse); }
void ProxyProgressDlg_t::ShowProgressBar() { CallWithoutArguments(MethodShowProgressBar); }
void ProxyProgressDlg_t::HideProgressBar() { CallWithoutArguments(MethodHideProgressBar); }
void ProxyProgressDlg_t::StartIndefinite() { CallWithoutArguments(MethodStartIndefinite); }
void ProxyProgressDlg_t::StopIndefinite() { CallWithoutArguments(MethodStopIndefinite); }
void ProxyProgressDlg_t::DisableCancel() { CallWithoutArguments(MethodDisableCancel); }
void ProxyProgressDlg_t::EnableCancel() { CallWithoutArguments(MethodEnableCancel); }
void ProxyProgressDlg_t::HideCancel() { CallWithoutArguments(MethodHideCancel); }
void ProxyProgressDlg_t::ShowCancel() { CallWithoutArguments(MethodShowCancel); }
void ProxyProgressDlg_t::ShowComplete() { CallWithoutArguments(MethodShowComplete); }
void ProxyProgressDlg_t::Close() { CallWithoutArguments(MethodClose); }

}  // namespace tui
