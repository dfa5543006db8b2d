// Setup's pages as the install browser shows them: the start page with a link
// hovered, the licence accepted, the package step under way and the finish
// page. Setup's language library is selected for these pictures only.

#include "InstallPages.h"
#include "InstallProgressPage.h"
#include "InstallerEngine.h"
#include "REVIEW_Render.h"
#include "SetupResources.h"

#include "WIN_Utilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <stdexcept>

namespace {

// Setup's texts while a picture is made, the program's again afterwards.
class SetupLanguage {
public:
    // A failed load throws, so no picture is made with the wrong texts. The destructor does not
    // run in that case, as the object was never completed.
    SetupLanguage() {
        if (!setupres::LoadLanguageLibrary(SETUP_LANGUAGE_LIBRARY)) {
            throw std::runtime_error("Setup's language library does not load");
        }
    }
    ~SetupLanguage() { win::SetResourceModule(nullptr); }
    SetupLanguage(const SetupLanguage&) = delete;
    SetupLanguage& operator=(const SetupLanguage&) = delete;
};

// Sends the moves straight to the widget, at (4, 4) in its own coordinates. sendEvent returns only
// after the event was handled, so the hover has taken effect when the caller grabs the page.
void Hover(QWidget& widget) {
    for (int i = 0; i < 2; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), widget.mapToGlobal(QPointF(4, 4)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &move);
    }
}

}  // namespace

SKYFERRY_REVIEW_RENDER("setup-page-1-start") {
    // Declared before the page and so destroyed after it: Setup's texts stay selected for the
    // page's whole life.
    const SetupLanguage language;
    CGenericDlg page;
    page.Create();
    page.show();
    // The picture is dropped; the call makes Qt lay out and paint the page once before the mouse
    // moves arrive.
    page.grab();
    Hover(*page.Item(1009));
    return review::GrabWindow(page);
}

SKYFERRY_REVIEW_RENDER("setup-page-5-licence") {
    const SetupLanguage language;
    CEulaDlg page;
    page.Create();
    QFile licence(QStringLiteral(SETUP_MEDIUM_DIR "/ENU/EULA.txt"));
    if (licence.open(QIODevice::ReadOnly)) {
        page.LicenceEdit()->setPlainText(QString::fromUtf8(licence.readAll()));
    }
    page.Check(1015)->setChecked(true);
    // Passed on after the box is checked, so that the page's handler finds the new state.
    page.OnCommand(1015);
    page.show();
    return review::GrabWindow(page);
}

SKYFERRY_REVIEW_RENDER("setup-page-6-progress") {
    const SetupLanguage language;
    CInstallMSIProgressDlg page;
    page.Create();
    page.Item(1022)->SetText(269u);
    page.Item(1050)->show();
    const auto send = [&](unsigned type, const wchar_t* text) {
        CInstallMSIProgressDlg::ExternalUiHandler(&page, type, text);
    };
    send(INSTALLMESSAGE_COMMONDATA, L"1: 2 2: 1");
    send(INSTALLMESSAGE_ACTIONSTART, L"Action 10:15:02: InstallFiles. Copying new files");
    // Sets a total of 1000 ticks; the later progress message adds 420 of them, or 42 per cent. The
    // total has to come first.
    send(INSTALLMESSAGE_PROGRESS, L"1: 0 2: 1000 3: 0 4: 1");
    send(INSTALLMESSAGE_ACTIONDATA, L"File: SkyferryENU.so, Directory: /opt/Vorlix/Skyferry/, Size: 812344");
    send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 420");
    page.Item(1048)->setEnabled(true);
    page.show();
    QImage picture = review::GrabWindow(page);
    // The state is reached without a page and outlives this one, so it is cleared for the next,
    // but only once the picture is taken.
    CInstallMSIProgressDlg::State() = CInstallProgressState();
    return picture;
}

SKYFERRY_REVIEW_RENDER("setup-page-4-finish") {
    const SetupLanguage language;
    CFinishDlg page;
    page.Create();
    page.Check(1024)->setChecked(true);
    page.show();
    page.grab();
    Hover(*page.Item(1034));
    return review::GrabWindow(page);
}
