// The device dialog in the wizard's Device Selection page, after its first
// search: the two aviation data card programmers that the search found are
// listed (the removable drive lacks the card image type and is left out), the
// first one chosen.

#include "AFX_Dialog.h"
#include "AFX_DialogTemplate.h"
#include "DVX_DeviceDialog.h"
#include "DVX_DeviceDialogListener.h"
#include "DVX_Finder.h"
#include "REVIEW_Render.h"

#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kPage = 61020;
constexpr std::uint32_t kPlaceholder = 1021;

const afx::DialogTemplateRegistration_t g_page(
    {kPage,
     L"Skyferry",
     317,
     193,
     afx::DsCaption | afx::DsSysMenu,
     {
         {61021, afx::ControlKind_t::Static, L"Device Selection", 7, 7, 303, 10, 0},
         {61022, afx::ControlKind_t::Static, L"Choose the device that writes the flight plan card.", 7, 20, 303, 8,
          0},
         {kPlaceholder, afx::ControlKind_t::Frame, L"", 7, 36, 303, 120, 0},
         {61023, afx::ControlKind_t::PushButton, L"< &Back", 146, 172, 50, 14, afx::CsTabStop},
         {1, afx::ControlKind_t::DefPushButton, L"&Next >", 196, 172, 50, 14, afx::CsTabStop},
         {2, afx::ControlKind_t::PushButton, L"Cancel", 260, 172, 50, 14, afx::CsTabStop},
     }});

class Device_t : public dvx::Device_t {
public:
    Device_t(std::wstring name, dvx::DataTypes_t types) : m_name(std::move(name)), m_types(std::move(types)) {}
    const std::wstring& GetName() override { return m_name; }
    const dvx::DataTypes_t& GetDataTypes() override { return m_types; }

private:
    std::wstring m_name;
    dvx::DataTypes_t m_types;
};

// What the finders of a machine with two programmers and a card reader find.
class Finder_t : public dvx::Finder_t {
public:
    void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override {
        devices.push_back(new Device_t(L"USB Aviation Data Card Programmer 2", {17, 42}));
        devices.push_back(new Device_t(L"USB Aviation Data Card Programmer 1", {17, 42}));
        devices.push_back(new Device_t(L"Removable Disk (/media/pilot/CARD/)", {0, 1, 2, 3, 4, 5, 6, 7, 8, 23, 24}));
    }
};

class DeviceDialog_t : public dvx::DeviceDialog_t, public dvx::DeviceDialogListener_t {
public:
    DeviceDialog_t() : dvx::DeviceDialog_t(dvx::DataFlightPlanCard) {}

    glo::SmartPtr_t<dvx::Finders_t> CreateFinders(bool) override {
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new Finder_t));
        return finders;
    }
    void OnDeviceChanged() override {
        if (GetSelection().IsFirstSearchDone()) {
            searched.quit();
        }
    }

    QEventLoop searched;
};

class Page_t : public afx::NoRegDialog_t {
public:
    Page_t() : afx::NoRegDialog_t(kPage, nullptr) {}

    DeviceDialog_t devices;

protected:
    bool OnInitDialog() override {
        afx::NoRegDialog_t::OnInitDialog();
        devices.Create(kPlaceholder, GetWindow());
        devices.AddListener(&devices);
        return true;
    }
};

}  // namespace

SKYFERRY_REVIEW_RENDER("device-dialog") {
    Page_t page;
    return review::GrabModal(page, [&] {
        // The first search runs 50 ms after the pane was created.
        if (!page.devices.GetSelection().IsFirstSearchDone()) {
            QTimer::singleShot(10000, &page.devices.searched, &QEventLoop::quit);
            page.devices.searched.exec();
        }
    });
}
