// unity: alone (file-local names that another source of its target defines too)
// The four pages of the flight plan wizard in its frame, each as the user
// first sees it: Welcome, Select Input File with its list still empty,
// Device Selection after the pane's first search found two card
// programmers and a removable disk, and Finish.

#include "DVX_DeviceDialog.h"
#include "DVX_DeviceDialogListener.h"
#include "DVX_Finder.h"
#include "REVIEW_Render.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WizardFrame.h"

#include <QEventLoop>
#include <QTimer>

#include <string>
#include <utility>

namespace {

class Device_t : public dvx::Device_t {
public:
    Device_t(std::wstring name, dvx::DataTypes_t types) : m_name(std::move(name)), m_types(std::move(types)) {}
    const std::wstring& GetName() override { return m_name; }
    const dvx::DataTypes_t& GetDataTypes() override { return m_types; }

private:
    std::wstring m_name;
    dvx::DataTypes_t m_types;
};

class Finder_t : public dvx::Finder_t {
public:
    void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override {
        devices.push_back(new Device_t(L"USB Aviation Data Card Programmer 1", {17, 42}));
        devices.push_back(new Device_t(L"USB Aviation Data Card Programmer 2", {17, 42}));
        devices.push_back(new Device_t(L"Removable Disk (/media/pilot/CARD/)", {0, 1, 2, 3, 4}));
    }
};

class FirstSearch_t : public dvx::DeviceDialogListener_t {
public:
    explicit FirstSearch_t(dvx::DeviceDialog_t& pane) : m_pane(pane) {}
    void OnDeviceChanged() override {
        if (m_pane.GetSelection().IsFirstSearchDone()) {
            done.quit();
        }
    }
    QEventLoop done;

private:
    dvx::DeviceDialog_t& m_pane;
};

QImage RenderPage(int index) {
    vy::WizardOptions_t options;
    options.makeFinders = [](bool) {
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new Finder_t));
        return finders;
    };
    vy::WizardFrame_t frame(options);
    return review::GrabModal(frame, [&] {
        vy::WizardSheet_t& sheet = frame.GetSheet();
        sheet.SetActivePage(index);
        if (auto* page = dynamic_cast<vy::UnitSelectionPage_t*>(sheet.GetActivePage())) {
            dvx::DeviceDialog_t& pane = page->GetDeviceDialog();
            FirstSearch_t search(pane);
            pane.AddListener(&search);
            // The first search runs 50 ms after the pane was created.
            if (!pane.GetSelection().IsFirstSearchDone()) {
                QTimer::singleShot(10000, &search.done, &QEventLoop::quit);
                search.done.exec();
            }
            pane.RemoveListener(&search);
        }
    });
}

}  // namespace

SKYFERRY_REVIEW_RENDER("wizard-1-welcome") { return RenderPage(0); }

SKYFERRY_REVIEW_RENDER("wizard-2-select-input-file") { return RenderPage(1); }

SKYFERRY_REVIEW_RENDER("wizard-3-device-selection") { return RenderPage(2); }

SKYFERRY_REVIEW_RENDER("wizard-4-finish") { return RenderPage(3); }
