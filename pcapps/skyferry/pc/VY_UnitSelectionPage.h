#pragma once
// The Device Selection page: the user chooses the device that receives the
// card image in the device pane (dvx::DeviceDialog_t, template 8413) that the
// page embeds over its placeholder 1021. The pane offers the devices of data
// type 42, the flight plan card image; a device that the command line's
// search selected is its wanted unit, offered first. Next waits for the card
// image build (WaitForCardImage); the card write that follows comes with the
// aviation targets, until then the page stays on Next.

#include "DVX_DeviceDialogListener.h"
#include "GLO_Optional.h"
#include "VY_PropertyPage.h"
#include "VY_WizardSheet.h"

#include <cstdint>
#include <memory>

namespace dvx {
class DeviceDialog_t;
}

namespace vy {

inline constexpr std::uint32_t IdcDevicePanePlaceholder = 1021;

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
    // Waits for the card image build, then stays: the card write comes with
    // the aviation targets.
    int OnWizardNext() override;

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

    glo::Optional_t<std::uint32_t> m_preselectedUnitId;
    FindersFactory_t m_makeFinders;
    std::unique_ptr<Pane_t> m_pane;
};

}  // namespace vy
