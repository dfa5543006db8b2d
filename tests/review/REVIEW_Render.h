#pragma once
// The pictures of the review tool (skyferry_review): each render makes one
// image of a window as the program shows it, saved as "<name>.png".
//
// A render lives in a source file of its own in renders/ and registers itself:
//
//   SKYFERRY_REVIEW_RENDER("progress-dialog") {
//       MyDialog_t dialog;
//       return review::GrabModal(dialog, [&] { dialog.SetPosition(40); });
//   }
//
// Renders run one after another on the Qt GUI thread of an offscreen
// application, with the program's own resources selected and the registry in
// the tool's output folder.

#include <QImage>

#include <functional>
#include <vector>
#include <string>

class QWidget;

namespace afx {
class DialogWindow_t;
}

namespace review {

using Make_t = std::function<QImage()>;

struct Render_t {
    std::string name;
    Make_t make;
};

// Every render registered, in name order.
const std::vector<Render_t>& GetRenders();

class Registration_t {
public:
    Registration_t(const std::string& name, Make_t make);
};

// Runs the dialog modally; once its loop runs, calls prepare, lets the window
// settle, grabs it with a caption bar showing its title, and ends it.
QImage GrabModal(afx::DialogWindow_t& dialog, const std::function<void()>& prepare);
// The same for a window shown by the caller.
QImage GrabWindow(QWidget& window);

}  // namespace review

#define SKYFERRY_REVIEW_CONCAT_(a, b) a##b
#define SKYFERRY_REVIEW_CONCAT(a, b) SKYFERRY_REVIEW_CONCAT_(a, b)
#define SKYFERRY_REVIEW_RENDER(name)                                                                  \
    static QImage SKYFERRY_REVIEW_CONCAT(ReviewRender_, __LINE__)();                                  \
    static const ::review::Registration_t SKYFERRY_REVIEW_CONCAT(g_reviewRender_, __LINE__)(         \
        name, &SKYFERRY_REVIEW_CONCAT(ReviewRender_, __LINE__));                                      \
    static QImage SKYFERRY_REVIEW_CONCAT(ReviewRender_, __LINE__)()
