#pragma once
// While it lives, a settings file that is found damaged and set aside while
// the program runs (another program changed it under the wizard) is told at
// once: in a message box on the UI thread, whichever thread read the damage.

#include <QObject>

namespace vy {

class SettingsAsideTeller_t {
public:
    // On the UI thread; what was set aside before it is the start-up's to
    // tell (vy::Application_t).
    SettingsAsideTeller_t();
    ~SettingsAsideTeller_t();
    SettingsAsideTeller_t(const SettingsAsideTeller_t&) = delete;
    SettingsAsideTeller_t& operator=(const SettingsAsideTeller_t&) = delete;

private:
    // Receives the posted calls; what is posted to it dies with it.
    QObject m_context;
};

}  // namespace vy
