#pragma once
// The Device Selection page: the user chooses the device that receives the
// card image in the device pane (dvx::DeviceDialog_t, template 8413) that the
// page embeds over its placeholder 1021. The pane offers the devices of data
// type 42, the flight plan card image; a device that the command line's
// search selected is its wanted unit, offered first. Next waits for the card
// image build (WaitForCardImage), turns the chosen device into an aviation
// target and has it write the card image that the sheet owns, behind a
// progress dialog (vy::CardWriteDlg_t); the Finish page follows only a write
// that succeeded.

#include "DVX_DeviceDialogListener.h"
#include "GLO_AutoPtr.h"
#include "GLO_Optional.h"
#include "VY_PropertyPage.h"
#include "VY_WizardSheet.h"

#include <cstdint>
#include <memory>

namespace avn {
class AvtnDevice_t;
}
namespace dvx {
class DeviceDialog_t;
}

namespace vy {

inline constexpr std::uint32_t IdcDevicePanePlaceholder = 1021;
// "There is not enough space on the card in the card reader. ..."
inline constexpr std::uint32_t IdsCardTooSmall = 2068;
inline constexpr const wchar_t* DeviceNotSupportedText = L"The connected Vorlix device is not supported.";

class UnitSelectionPage_t : public PropertyPage_t, public dvx::DeviceDialogListener_t {
public:
    // The preselection and the finders of the pane come with the options.
    explicit UnitSelectionPage_t(const WizardOptions_t& options);
    // Leaves the pane's listeners (whatever that costs), then the pane goes.
    ~UnitSelectionPage_t() override;

    const glo::Optional_t<std::uint32_t>& GetPreselectedUnitId() const { return m_preselectedUnitId; }
    // The pane; glo::Assert_t before the page's window was built.
    dvx::DeviceDialog_t& GetDeviceDialog() const;

    bool OnSetActive() override;
    // Always back to the Select Input File page.
    int OnWizardBack() override;
    // Waits for the card image build, remembers the chosen device, makes its
    // aviation target and has it write the card image: 0 (the Finish page)
    // once the write succeeded; -1 after a failure shown to the user, an
    // aborted wait or a write the user cancelled.
    int OnWizardNext() override;

    // The target of the last Next; null before it and after a failure.
    avn::AvtnDevice_t* GetTarget() const { return m_target.GetUnchecked(); }

    // The pane's choice changed: the chosen device's settings pane follows
    // the user-data types, and the buttons the choice.
    void OnDeviceChanged() override;

protected:
    // Embeds the pane in place of the placeholder and listens to it.
    bool OnInitDialog() override;

private:
    class Pane_t;

    // Back and Next with a chosen device, else Back, and the pane's own
    // controls take the focus.
    void UpdateButtons();
    bool IsDeviceChosen() const;
    // The write behind its progress dialog; the user is told of a failure
    // here. False when the write did not succeed.
    bool WriteCardImage();

    glo::Optional_t<std::uint32_t> m_preselectedUnitId;
    FindersFactory_t m_makeFinders;
    std::unique_ptr<Pane_t> m_pane;
    glo::AutoPtr_t<avn::AvtnDevice_t> m_target;
};

}  // namespace vy
