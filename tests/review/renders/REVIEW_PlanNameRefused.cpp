// unity: alone (file-local names that another source of its target defines too)
// The message of the Select Input File page for a flight plan whose name
// the card cannot hold, as the user sees it when adding the plan.

#include "REVIEW_Render.h"
#include "VY_SelectInputPage.h"
#include "VY_WizardFrame.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

SKYFERRY_REVIEW_RENDER("wizard-2-select-input-file-name-refused") {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path plan =
        std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "Route: coast.fpl";
    std::ofstream(plan) << "<flight-plan/>";
    vy::WizardFrame_t frame(vy::WizardOptions_t{});
    QImage message;
    review::GrabModal(frame, [&] {
        vy::WizardSheet_t& sheet = frame.GetSheet();
        sheet.SetActivePage(1);
        // The message box is modal: it is grabbed and answered from its own
        // loop.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(window);
                if (box != nullptr && box->isVisible() && message.isNull()) {
                    message = review::GrabWindow(*box);
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        answer.start(10);
        static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1)).AddFile(plan.wstring());
    });
    std::filesystem::remove(plan);
    return message;
}
