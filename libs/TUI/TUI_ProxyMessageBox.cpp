/*
 * Packs a message-box call into a stack and sends it through the proxy base, with the method
 * number telling Show from ShowNoReply.
 */
#include "TUI_ProxyMessageBox.h"

namespace tui {

namespace {

dio::Stack_t Pack(const std::wstring& text, std::uint32_t type, std::uint32_t helpId, bool oneWay) {
    dio::Stack_t stack;
    stack.SetOneWay(oneWay);
    // MessageBoxRef_t pops these in reverse, so a change of order must be made there as well.
    stack.PushText(text);
    stack.PushValue(type);
    stack.PushValue(helpId);
    return stack;
}

}  // namespace

ProxyMessageBox_t::ProxyMessageBox_t(const dio::ReferenceIntf_t& reference) : dio::Proxy_t(reference) {}

std::uint32_t ProxyMessageBox_t::Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) {
    // Not one-way, because the button id comes back in this same stack.
    dio::Stack_t stack = Pack(text, type, helpId, false);
    Call(0, stack);
    return stack.PopValue<std::uint32_t>();
}

void ProxyMessageBox_t::ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) {
    dio::Stack_t stack = Pack(text, type, helpId, true);
    Call(1, stack);
}

}  // namespace tui
