// The Device Selection page's card write, part way through writing the image.

#include "AFX_GetDlgItem.h"
#include "AVN_AvtnDevice.h"
#include "GLO_Exception.h"
#include "IOA_AVDChannel.h"
#include "REVIEW_Render.h"
#include "VY_CardWriteDlg.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// Erases, writes 40 % and then waits until the dialog stops it.
class Target_t : public avn::AvtnDevice_t {
public:
    explicit Target_t(win::Event_t& abort) : avn::AvtnDevice_t(abort) {}
    std::wstring GetName() override { return L"Aviation Data Card Programmer"; }
    void CheckNavDataSupport() override {}
    void CheckTawsSupport() override {}
    std::int32_t GetProductId() override { return 400; }
    std::uint32_t GetUnitId() override { return 0; }
    std::wstring GetFinishText() override { return {}; }
    ioa::UnitAVDInfo_t GetUnitAvdInfo() override { throw glo::Assert_t(__FILE__, __LINE__); }
    std::vector<avn::TawsDatabase_t> GetTawsDatabases() override { return {}; }
    void Transfer(bin::istream&, std::uint32_t, std::uint32_t, thr::PhasedProgress_t<ioa::Phase_t>&) override {}
    void GetCompletionMessage(tui::ProgressDlgIntf_t&) override {}
    // The dialog's worker writes through a clone of its own.
    glo::AutoPtr_t<avn::AvtnDevice_t> Clone(win::Event_t& abort) override {
        return glo::AutoPtr_t<avn::AvtnDevice_t>(new Target_t(abort));
    }
    void WriteCardImage(const std::wstring&, win::Event_t& event, thr::PhasedProgress_t<usb::Phase_t>& progress) override {
        progress.SetPhase(usb::Phase_t::Erase, 1);
        progress.SetPosition(1);
        progress.SetPhase(usb::Phase_t::Write, 100);
        progress.SetPosition(40);
        event.Wait(win::Infinite);
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
};

}  // namespace

SKYFERRY_REVIEW_RENDER("card-write-dialog") {
    win::Event_t abort(true, false);
    win::Event_t write(true, false);
    Target_t target(abort);
    vy::CardWriteDlg_t dialog(target, L"/tmp/card.img", write);
    return review::GrabModal(dialog, [&] {
        // Until the worker's reports have been shown (a few calls away).
        QElapsedTimer waited;
        waited.start();
        while (afx::GetWindowText(afx::GetDlgItem(dialog, 5883)) != L"40% complete" && waited.elapsed() < 10'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    });
}
