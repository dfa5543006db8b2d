#include "VY_SettingsAsideTeller.h"

#include "TUI_MessageBox.h"
#include "VY_Application.h"
#include "WIN_RegKey.h"

namespace vy {

namespace {

void Tell() {
    for (const std::wstring& text : TakeSetAsideSettingsTexts(false)) {
        tui::MessageBox_t().Show(text, tui::MbOk, 0);
    }
}

}  // namespace

SettingsAsideTeller_t::SettingsAsideTeller_t() {
    // The registry calls this with its locks held: the telling is posted.
    win::SetRegistrySetAsideListener(
        [this] { QMetaObject::invokeMethod(&m_context, &Tell, Qt::QueuedConnection); });
}

SettingsAsideTeller_t::~SettingsAsideTeller_t() { win::SetRegistrySetAsideListener({}); }

}  // namespace vy
