#pragma once
// The Device Selection page: the user chooses the device that receives the
// card image in the device pane (template 8413) that the device framework
// embeds over the placeholder 1021 (afx::EmbeddedDialog_t::Create with this
// page's window). The pane and the card write come with the device
// framework; until then no device can be chosen and the page offers Back.

#include "GLO_Optional.h"
#include "VY_PropertyPage.h"

#include <cstdint>

namespace vy {

inline constexpr std::uint32_t IdcDevicePanePlaceholder = 1021;
// The data type of the flight plan card image: the pane offers only devices
// that support it.
inline constexpr std::uint32_t DataTypeCardImage = 42;

class UnitSelectionPage_t : public PropertyPage_t {
public:
    // The unit id of the device that the command line's search selected, if
    // any: the pane's wanted unit id, so that it is offered first.
    explicit UnitSelectionPage_t(const glo::Optional_t<std::uint32_t>& preselectedUnitId);

    const glo::Optional_t<std::uint32_t>& GetPreselectedUnitId() const { return m_preselectedUnitId; }

    bool OnSetActive() override;
    // Always back to the Select Input File page.
    int OnWizardBack() override;
    // Stays until a device can be chosen and written to.
    int OnWizardNext() override;

protected:
    // Back and Next with a chosen device, else Back.
    void UpdateButtons();
    virtual bool IsDeviceChosen() const { return false; }

private:
    glo::Optional_t<std::uint32_t> m_preselectedUnitId;
};

}  // namespace vy
