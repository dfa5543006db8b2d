#include "PPD_DeviceLocationList.h"

#include "PPD_Exception.h"
#include "TUI_MessageBox.h"
#include "WIN_Utilities.h"

#include <QCursor>
#include <QGuiApplication>

#include <functional>
#include <string>
#include <vector>

namespace ppd {

namespace {

constexpr std::uint32_t NotFoundText = 8214;
constexpr std::uint32_t IncompatibleText = 8215;
constexpr std::uint32_t CommunicationsText = 8216;

// The application's wait cursor for a scope, where there is an application.
class WaitCursor_t : public glo::NonCopyable_t {
public:
    WaitCursor_t() : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (m_shown) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        }
    }
    ~WaitCursor_t() {
        if (m_shown) {
            QGuiApplication::restoreOverrideCursor();
        }
    }

private:
    bool m_shown;
};

// The arguments are made inside, so that a failure there is swallowed too.
void ShowError(tui::MessageBoxIntf_t* messageBox, std::uint32_t text,
               const std::function<std::vector<std::wstring>()>& arguments) {
    try {
        const std::wstring message =
            win::ResourceString_t(text, __FILE__, __LINE__).Format(arguments(), __FILE__, __LINE__);
        if (messageBox != nullptr) {
            messageBox->Show(message, tui::MbOk | tui::MbIconError, 0);
        } else {
            tui::MessageBox_t().Show(message, tui::MbOk | tui::MbIconError, 0);
        }
    } catch (...) {
        // A message that cannot be shown leaves the pane as it is.
    }
}

}  // namespace

DeviceLocationList_t::DeviceLocationList_t(Device_t& device, bool showFree, std::uint8_t kind,
                                           tui::MessageBoxIntf_t* messageBox)
    : m_device(device), m_showFree(showFree), m_kind(kind), m_messageBox(messageBox) {
    Refresh();
}

void DeviceLocationList_t::Refresh() {
    m_locations.clear();
    try {
        const WaitCursor_t wait;
        m_device.GetStorageLocations(m_locations, m_kind);
    } catch (const InitializationError_t& failure) {
        ShowError(m_messageBox, NotFoundText, [&] { return std::vector<std::wstring>{failure.GetDeviceName()}; });
    } catch (const UnknownApiVersion_t& failure) {
        ShowError(m_messageBox, IncompatibleText, [&] {
            return std::vector<std::wstring>{failure.GetDeviceName(), win::ApplicationInfo_t::Get().GetProductName()};
        });
    } catch (const Exception_t& failure) {
        // Every other failure of the link, an overflowing list included.
        ShowError(m_messageBox, CommunicationsText,
                  [&] { return std::vector<std::wstring>{failure.GetDeviceName()}; });
    }
}

}  // namespace ppd
