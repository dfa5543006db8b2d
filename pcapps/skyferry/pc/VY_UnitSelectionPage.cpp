#include "VY_UnitSelectionPage.h"

#include "AVN_AvtnDevice.h"
#include "DVX_DataTypes.h"
#include "DVX_DeviceDialog.h"
#include "GLO_Exception.h"
#include "TUI_MessageBox.h"
#include "USB_AvtnErrors.h"
#include "VY_CardImageBuilder.h"
#include "VY_CardImageWait.h"
#include "VY_CardWriteDlg.h"
#include "VY_CardWriteNote.h"
#include "VY_EndSignals.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace vy {

// The device pane for the card image, with the finders of the options when
// they name any.
class UnitSelectionPage_t::Pane_t : public dvx::DeviceDialog_t {
public:
    Pane_t(const glo::Optional_t<std::uint32_t>& unitId, FindersFactory_t makeFinders)
        : dvx::DeviceDialog_t(dvx::DataFlightPlanCard, unitId), m_makeFinders(std::move(makeFinders)) {}

    glo::SmartPtr_t<dvx::Finders_t> CreateFinders(bool first) override {
        return m_makeFinders ? m_makeFinders(first) : dvx::DeviceDialog_t::CreateFinders(first);
    }

private:
    FindersFactory_t m_makeFinders;
};

UnitSelectionPage_t::UnitSelectionPage_t(const WizardOptions_t& options)
    : PropertyPage_t(TemplateUnitSelection),
      m_preselectedUnitId(options.preselectedUnitId),
      m_makeFinders(options.makeFinders) {}

UnitSelectionPage_t::~UnitSelectionPage_t() {
    // The pane hears no more of the page, then the target and the pane go;
    // the target keeps only the device's path, not the device.
    if (m_pane) {
        try {
            m_pane->RemoveListener(this);
        } catch (...) {
            // The page goes anyway.
        }
    }
    m_target.Reset();
    m_pane.reset();
}

dvx::DeviceDialog_t& UnitSelectionPage_t::GetDeviceDialog() const {
    GLO_ASSERT(m_pane != nullptr);
    return *m_pane;
}

bool UnitSelectionPage_t::OnInitDialog() {
    PropertyPage_t::OnInitDialog();
    m_pane = std::make_unique<Pane_t>(m_preselectedUnitId, m_makeFinders);
    m_pane->Create(IdcDevicePanePlaceholder, GetWindow());
    m_pane->AddListener(this);
    return true;
}

bool UnitSelectionPage_t::OnSetActive() {
    UpdateButtons();
    return true;
}

int UnitSelectionPage_t::OnWizardBack() { return static_cast<int>(TemplateSelectInput); }

int UnitSelectionPage_t::OnWizardNext() {
    CardImageBuilder_t& builder = GetSheet().GetCardImageBuilder();
    // A build that failed is started again from the plans that were listed:
    // its message asked the user to put right what stopped it (room on the
    // disk, say) and to try again, and this Next is that try. A build that
    // refused the plans or found them too large for the card would only do
    // the same again; those need the list changed, and its Next builds anew.
    if (builder.GetState() == CardImageBuilder_t::State_t::Failed) {
        try {
            builder.Restart();
        } catch (const win::Error_t&) {
            // Not started: the wait below tells it as any build that failed.
        }
    }
    // The image file is complete only once its build has ended well.
    if (!WaitForCardImage(builder)) {
        return -1;
    }
    m_pane->RememberSelectedDevice();
    win::Event_t abortEvent(true, false);
    m_target.Reset();
    if (dvx::Device_t* device = m_pane->GetSelectedDevice()) {
        m_target = avn::CreateAvtnDevice(*device, abortEvent);
    }
    if (m_target.GetUnchecked() == nullptr) {
        tui::MessageBox_t().Show(DeviceNotSupportedText, tui::MbOk | tui::MbIconExclamation, 0);
        return -1;
    }
    return WriteCardImage() ? 0 : -1;
}

bool UnitSelectionPage_t::WriteCardImage() {
    CardWriteNote_t note;
    try {
        win::Event_t writeEvent(true, false);
        CardWriteDlg_t dialog(*m_target, GetSheet().GetCardImagePath(), writeEvent);
        dialog.Run();
        return true;
    } catch (const avn::InsufficientCardFreeSpace_t&) {
        m_target.Reset();
        try {
            tui::MessageBox_t().Show(win::ResourceString_t(IdsCardTooSmall, __FILE__, __LINE__).GetText(), tui::MbOk,
                                     0);
        } catch (...) {
            // The page stays either way.
        }
    } catch (const avn::AvtnDeviceError_t& failure) {
        m_target.Reset();
        // Ended by the session's end, the box returns unseen: the next start
        // tells it.
        if (EndSignals_t::Received() != 0) {
            note.Keep();
        }
        tui::MessageBox_t().Show(failure.GetMessage(), failure.GetStyle(), 0);
    } catch (const glo::Terminate_t&) {
        // Stopped before the card changed: nothing to tell. (Once it had,
        // the target's error says what the card lost.)
        m_target.Reset();
    }
    return false;
}

void UnitSelectionPage_t::OnDeviceChanged() {
    if (dvx::Device_t* device = IsDeviceChosen() ? m_pane->GetSelectedDevice() : nullptr) {
        device->UpdateSettingsPane(dvx::GetUserDataTypes(), m_pane->GetWindow());
    }
    // The first search may end while another page is shown: the buttons are
    // that page's then.
    if (GetSheet().GetActivePage() == this) {
        UpdateButtons();
    }
}

void UnitSelectionPage_t::UpdateButtons() {
    const bool chosen = IsDeviceChosen();
    GetSheet().SetWizardButtons(chosen ? WizBack | WizNext : WizBack);
    if (!chosen && m_pane && m_pane->GetWindow() != nullptr) {
        // Posted, as the pane's own controls should take the focus once the
        // page has settled. It waits there for Next (Find Device, say), and
        // goes on to it once a device is found: the next Enter goes on
        // rather than search again.
        QTimer::singleShot(0, m_pane->GetWindow(), [this, window = m_pane->GetWindow()] {
            if (GetSheet().GetActivePage() != this) {
                return;
            }
            // While a search runs the pane's controls are off: the pane
            // itself keeps the focus.
            if (QWidget* first = FirstTabStop(window)) {
                GetSheet().ParkFocus(first);
            } else if (QWidget* focus = QApplication::focusWidget();
                       m_pane->IsSearching() && (focus == window || window->isAncestorOf(focus))) {
                GetSheet().ParkFocus(window);
            }
        });
    }
}

bool UnitSelectionPage_t::IsDeviceChosen() const {
    return m_pane && m_pane->GetWindow() != nullptr && m_pane->GetSelectedDevice() != nullptr;
}

}  // namespace vy
