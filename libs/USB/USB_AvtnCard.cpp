#include "USB_AvtnCard.h"

#include "GLO_Exception.h"
#include "USB_AvtnNandDataCard.h"
#include "USB_AvtnNorDataCard.h"
#include "USB_CardGeometry.h"
#include "USB_DataCardDevice.h"
#include "USB_Exception.h"
#include "USB_ProgrammerHold.h"

namespace usb {

namespace {

CardGeometry_t IdentifyCard(win::Event_t& abortEvent, const std::wstring& devicePath) {
    // The connection closes here; the card object built afterwards opens its own.
    DataCardDevice_t device(abortEvent, devicePath);
    CardId_t cardId{};
    device.ReadCardId(cardId);
    return LookUpCardGeometry(cardId);
}

}  // namespace

glo::AutoPtr_t<AvtnCard_t> CreateAvtnCard(win::Event_t& abortEvent, const std::wstring& devicePath) {
    // From the card's identification to the card object, which holds it on.
    const ProgrammerHold_t hold(devicePath, win::DeviceHold_t::Mode_t::Join);
    const CardGeometry_t geometry = IdentifyCard(abortEvent, devicePath);
    switch (ClassifyCardGeometry(geometry)) {
    case CardKind_t::Nand128:
    case CardKind_t::Nand256:
        return glo::AutoPtr_t<AvtnCard_t>(new AvtnNandDataCard_t(abortEvent, devicePath));
    case CardKind_t::OtherNor:
    case CardKind_t::NorAviation:
        // The NOR card refuses the other NOR cards itself.
        return glo::AutoPtr_t<AvtnCard_t>(new AvtnNorDataCard_t(abortEvent, devicePath));
    case CardKind_t::Unknown:
        break;
    }
    throw AvtnDataCardUnknown_t(__FILE__, __LINE__, geometry);
}

}  // namespace usb
