#include "VY_WizardFrame.h"

#include "AFX_GetDlgItem.h"
#include "ERR_FatalDialog.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "TUI_MessageBox.h"
#include "UPD_Updates.h"
#include "VY_AboutDialog.h"
#include "VY_Resources.h"
#include "WIN_Utilities.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vy {

namespace {

constexpr std::uint32_t IdsCheckForUpdates = 9817;
constexpr std::uint32_t IdsAbout = 101;
constexpr std::uint32_t IdsUpdateServerError = 9814;
constexpr std::uint32_t IdsMenuButtonName = 2087;

QString LoadText(std::uint32_t number) {
    return QString::fromStdWString(win::ResourceString_t(number, __FILE__, __LINE__).GetText());
}

bool HasControl(const QWidget* window, std::uint32_t id) {
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && afx::GetControlId(widget) == id) {
            return true;
        }
    }
    return false;
}

// The menu button as assistive technology sees it: a button with a menu that
// its action opens. (Qt's own offers that action for a button that opens its
// menu as soon as it is pressed, and then does nothing.)
constexpr const char* MenuButtonProperty = "vyWindowMenuButton";

class MenuButtonAccessible_t : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible_t(QToolButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QAccessible::State state() const override {
        QAccessible::State shown = QAccessibleWidget::state();
        shown.hasPopup = true;
        return shown;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled()) {
            names.prepend(showMenuAction());
        }
        return names;
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Posted: the menu runs a loop of its own, which the caller (a screen
        // reader on the accessibility bus) must not wait for. It opens with
        // its first entry active, as a menu opened from the keyboard does:
        // where the entries' own actions are, and what a screen reader reads
        // first (set from the menu's loop, once it shows).
        if (auto* button = qobject_cast<QToolButton*>(widget()); button != nullptr && button->isEnabled()) {
            QMetaObject::invokeMethod(
                button,
                [button] {
                    if (QMenu* menu = button->menu()) {
                        QMetaObject::invokeMethod(menu, [menu] { ActivateFirstEntry(*menu); }, Qt::QueuedConnection);
                    }
                    button->showMenu();
                },
                Qt::QueuedConnection);
        }
    }

private:
    static void ActivateFirstEntry(QMenu& menu) {
        if (!menu.isVisible()) {
            return;
        }
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
                menu.setActiveAction(action);
                return;
            }
        }
    }
};

QAccessibleInterface* MenuButtonAccessible(const QString&, QObject* object) {
    auto* button = qobject_cast<QToolButton*>(object);
    return button != nullptr && button->property(MenuButtonProperty).toBool() ? new MenuButtonAccessible_t(button)
                                                                               : nullptr;
}

void TellFailedCheck(const glo::Exception_t& failure) {
    err::NonFatalError_t logged(failure);
    tui::MessageBox_t().Show(win::ResourceText(IdsUpdateServerError), tui::MbOk, 0);
}

// When an update is taken, the check closes this window. A check that fails
// in a way it does not tell itself must not end the wizard with the user's
// choices: it is logged and told as a failed check.
void CheckForUpdatesGuarded() {
    try {
        upd::CheckForUpdates();
    } catch (const glo::Exception_t& failure) {
        TellFailedCheck(failure);
    } catch (const std::exception& failure) {
        TellFailedCheck(glo::Exception_t(__FILE__, __LINE__, glo::NarrowToWide(failure.what(), 1252, true)));
    }
}

// The frame the window system has put around the window: none before it
// shows, and none before a window manager has framed it.
QMargins FrameOf(const QWidget* window) {
    if (!window->isVisible()) {
        return QMargins();
    }
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// The window at the size its pages want, as far as the screen has room for
// it and its frame: where it has not (a small screen, a large font, a high
// scaling) the pages' area scrolls and the wizard's buttons stay on the
// screen. Centred on the screen, never beyond its edges, frame and all.
void FitOnScreen(QWidget* window, const QSize& wanted, const QMargins& frame) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window->setFixedSize(wanted);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize room = available.size().shrunkBy(frame).expandedTo(window->minimumSizeHint());
    window->setFixedSize(wanted.boundedTo(room));
    QRect outer(QPoint(0, 0), window->size().grownBy(frame));
    outer.moveCenter(available.center());
    outer.moveLeft(std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width())));
    outer.moveTop(std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height())));
    window->move(outer.topLeft());
}

// Fits the window again whenever its frame is not the one it was fitted
// with: the window system frames a window only once it shows, and a window
// manager later still, when it has placed the window - a title bar the
// first fit could not count. A window the user moves keeps its frame, and
// stays where the user put it.
class Refit_t : public QObject {
public:
    Refit_t(QWidget* window, const QSize& wanted) : QObject(window), m_window(window), m_wanted(wanted) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == m_window && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
            FrameOf(m_window) != m_fitted) {
            m_fitted = FrameOf(m_window);
            QMetaObject::invokeMethod(
                this, [this] { FitOnScreen(m_window, m_wanted, m_fitted); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_window;
    QSize m_wanted;
    // The frame of the last fit.
    QMargins m_fitted;
};

}  // namespace

WizardFrame_t::WizardFrame_t(const WizardOptions_t& options)
    : afx::DialogWindow_t(TemplateFrame, nullptr), m_sheet(options) {
    // A failure in the sheet's handlers ends the wizard like one of the
    // frame's own, and DoModal throws it again.
    m_sheet.SetFailureHandler([this](std::exception_ptr failure) { OnHandlerFailure(failure); });
}

WizardFrame_t::~WizardFrame_t() = default;

bool WizardFrame_t::OnInitDialog() {
    afx::DialogWindow_t::OnInitDialog();
    QDialog* window = GetWindow();
    window->setWindowTitle(QString::fromStdWString(win::ApplicationInfo_t::Get().GetProductName()));
    window->setWindowFlag(Qt::WindowMinimizeButtonHint);
    window->setWindowIcon(LoadIconResource(IconApplication));
    m_sheet.Create(window);
    BuildWindowMenu();
    GLO_ASSERT(HasControl(window, IdcFrameLayout));
    // The frame takes the sheet's size, as far as the screen has room.
    auto* layout = new QVBoxLayout(window);  // owned by the window
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheet.GetWindow());
    const QSize wanted = layout->sizeHint();
    FitOnScreen(window, wanted, QMargins());
    new Refit_t(window, wanted);  // owned by the window
    // The first page's activation runs inside the finished layout.
    m_sheet.SetActivePage(std::max(0, m_sheet.GetActiveIndex()));
    return false;
}

void WizardFrame_t::BuildWindowMenu() {
    QDialog* window = GetWindow();
    m_windowMenu = new QMenu(window);  // owned by the window
    const auto add = [this](std::uint32_t command, const QString& text) {
        m_windowMenu->addSeparator();
        QAction* action = m_windowMenu->addAction(text);
        action->setData(command);
        QObject::connect(action, &QAction::triggered, m_windowMenu,
                         [this, command] { Guarded([this, command] { OnSysCommand(command); }); });
    };
    add(CommandCheckForUpdates, LoadText(IdsCheckForUpdates));
    if (const QString about = LoadText(IdsAbout); !about.isEmpty()) {
        add(CommandAbout, about);
    }
    static const bool s_accessible = [] {
        QAccessible::installFactory(&MenuButtonAccessible);
        return true;
    }();
    (void)s_accessible;
    m_menuButton = new QToolButton(window);  // owned by the window
    m_menuButton->setProperty(MenuButtonProperty, true);
    m_menuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu-symbolic"),
                                           QIcon::fromTheme(QStringLiteral("application-menu"))));
    if (m_menuButton->icon().isNull()) {
        m_menuButton->setText(QStringLiteral("\u2630"));
    }
    m_menuButton->setToolTip(window->windowTitle());
    // Its icon (or the glyph in its place) reads as nothing to a screen
    // reader.
    m_menuButton->setAccessibleName(LoadText(IdsMenuButtonName));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_windowMenu);
    m_sheet.AddCornerWidget(m_menuButton);
    // A right click anywhere in the window opens the same menu.
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(window, &QWidget::customContextMenuRequested, m_windowMenu,
                     [this, window](const QPoint& at) { m_windowMenu->popup(window->mapToGlobal(at)); });
}

void WizardFrame_t::OnSysCommand(std::uint32_t command) {
    switch (command & CommandMask) {
    case CommandAbout:
        ShowAbout();
        break;
    case CommandCheckForUpdates:
        CheckForUpdatesGuarded();
        break;
    case CommandClose:
        OnCancel();
        break;
    default:
        break;
    }
}

void WizardFrame_t::ShowAbout() {
    AboutDialog_t about(GetWindow());
    about.DoModal();
    if (GetWindow() != nullptr) {
        GetWindow()->update();
    }
}

}  // namespace vy
