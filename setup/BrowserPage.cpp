/*
 * Builds Setup's page windows from resource templates and switches between them. A page paints a
 * scaled bitmap; installing that bitmap settles the font scale, and the controls are then placed
 * by the same scale. Clicks on items and checkboxes reach the page's OnCommand with the control's
 * id, and Escape and the close box go the same way through the leave control. The controller holds
 * the pages by key without owning them, shows one while hiding the others, and ends the event loop
 * on Exit.
 */
#include "BrowserPage.h"

#include "SetupResources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

// ------------------------------------------------------------------ CDialogSK

namespace {

// The size of the user's font that the pages are laid out for.
constexpr double DesignPoints = 9.0;

// How much larger than that the user's font is, 1 for a smaller one.
double UserFontScale(const QFont& font) {
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    // 12 points give 12 / 9, about 1.33; 8 points would give 0.89 and are held at 1, so a small
    // font never shrinks the layout.
    return std::max(1.0, points / DesignPoints);
}

}  // namespace

CDialogSK::CDialogSK() : QDialog(nullptr) {
    setWindowTitle(QString::fromStdWString(SetupApplicationTitle()));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_fontScale = UserFontScale(font());
}

QSize CDialogSK::ScaleByDpi(int width, int height, int horizontalDpi) {
    // At 144 dpi a 500 x 301 bitmap becomes 750 x 451: the casts cut off the fraction of 451.5.
    return QSize(static_cast<int>(width * horizontalDpi / 96.0), static_cast<int>(height * horizontalDpi / 96.0));
}

int CDialogSK::HorizontalDpi() const { return logicalDpiX(); }

bool CDialogSK::SetBackgroundBitmap(unsigned id) { return InstallBitmap(setupres::Bitmap(id)); }

bool CDialogSK::SetBackgroundBitmapFile(const std::wstring& path) {
    QPixmap bitmap;
    if (!LoadPixmapFile(path, bitmap)) {
        InstallBitmap(QPixmap());
        return false;
    }
    return InstallBitmap(bitmap);
}

bool CDialogSK::InstallBitmap(const QPixmap& bitmap) {
    // The old bitmap and its sizes are cleared together before the test, so BitmapSize and
    // ScaledSize are 0 x 0 whenever no bitmap is held.
    m_bitmap = QPixmap();
    m_bitmapWidth = m_bitmapHeight = m_scaledWidth = m_scaledHeight = 0;
    if (bitmap.isNull()) {
        return bitmap.isNull();
    }
    m_bitmap = bitmap;
    m_bitmapWidth = bitmap.width();
    m_bitmapHeight = bitmap.height();
    const QSize scaled = ScaleByDpi(m_bitmapWidth, m_bitmapHeight, HorizontalDpi());
    // A large font grows the window only as far as the screen has room.
    double fontScale = UserFontScale(font());
    if (const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        shown != nullptr && !scaled.isEmpty()) {
        const QSize room = shown->availableGeometry().size();
        // The tighter side decides. A scaled bitmap of 800 x 600, room for 1000 x 900 and a font
        // scale of 1.5 give limits of 1.25 and 1.5, so the window becomes 1000 x 750. The outer
        // max keeps an oversized bitmap from being shrunk.
        fontScale = std::max(1.0, std::min({fontScale, room.width() / static_cast<double>(scaled.width()),
                                            room.height() / static_cast<double>(scaled.height())}));
    }
    m_fontScale = fontScale;
    m_scaledWidth = static_cast<int>(scaled.width() * fontScale);
    m_scaledHeight = static_cast<int>(scaled.height() * fontScale);
    update();
    return true;
}

void CDialogSK::SetBackgroundStyle(int style) {
    m_style = style;
    // The window takes the size known at this moment, so the bitmap has to be installed before
    // style 4 is set; a later bitmap does not resize the window until the style is set again.
    if (style == 4 && !m_bitmap.isNull()) {
        setFixedSize(m_scaledWidth, m_scaledHeight);
    }
}

bool CDialogSK::SetTransparency(int alpha) {
    setWindowOpacity(alpha / 255.0);
    return true;
}

void CDialogSK::paintEvent(QPaintEvent*) {
    if (m_bitmap.isNull()) {
        return;
    }
    QPainter painter(this);
    const QRect client = rect();
    switch (m_style) {
        case 1:
            // The steps are at least 1, because a bitmap whose scaled size was cut down to 0 would
            // otherwise keep the loops from ever advancing.
            for (int y = 0; y < client.height(); y += std::max(1, m_scaledHeight)) {
                for (int x = 0; x < client.width(); x += std::max(1, m_scaledWidth)) {
                    painter.drawPixmap(x, y, m_bitmap, 0, 0, client.width(), client.height());
                }
            }
            break;
        case 2:
            painter.drawPixmap((client.width() - m_scaledWidth) / 2, (client.height() - m_scaledHeight) / 2, m_bitmap,
                               0, 0, client.width(), client.height());
            break;
        default:  // 0, 3, 4: the whole bitmap stretched over the window
            painter.drawPixmap(client, m_bitmap, m_bitmap.rect());
            break;
    }
}

void CDialogSK::mousePressEvent(QMouseEvent* event) {
    if (m_easyMove && windowHandle() != nullptr) {
        windowHandle()->startSystemMove();
    }
    QDialog::mousePressEvent(event);
}

void CDialogSK::closeEvent(QCloseEvent* event) { event->ignore(); }

// --------------------------------------------------------------- CBrowserPage

CBrowserPage::CBrowserPage(unsigned templateId) : m_templateId(templateId) {
    setWindowIcon(setupres::Icon(128));
}

CBrowserPage::~CBrowserPage() = default;

// Has to run after construction, not from the constructor: HorizontalDpi and OnInitDialog are
// virtual and would not reach a derived page's versions there. The controls exist before
// OnInitDialog, so that hook can look them up by id.
bool CBrowserPage::Create() {
    const std::vector<setupres::TemplateControl> controls = setupres::Template(m_templateId);
    // The background decides the scale, so it comes before the controls.
    setWindowIcon(setupres::Icon(128));
    EnableEasyMove(false);
    SetBackgroundBitmap(132);
    SetBackgroundStyle(4);
    // Read only now, since setting the bitmap may have changed the font scale. At 144 dpi and font
    // scale 1, x 100 becomes x 150.
    const double scale = Scale();
    for (const setupres::TemplateControl& control : controls) {
        const QRect rect(static_cast<int>(control.rect.x() * scale), static_cast<int>(control.rect.y() * scale),
                         static_cast<int>(control.rect.width() * scale), static_cast<int>(control.rect.height() * scale));
        QWidget* widget = nullptr;
        switch (control.kind) {
            case setupres::TemplateControl::Item: {
                auto* item = new CBrowserMenuItem(this, control.id, rect);
                item->SetClickHandler([this](int id) { OnCommand(id); });
                widget = item;
                break;
            }
            case setupres::TemplateControl::Check: {
                auto* check = new CBrowserCheckbox(this, control.id, rect);
                check->SetClickHandler([this](int id) { OnCommand(id); });
                widget = check;
                break;
            }
            case setupres::TemplateControl::Edit: {
                // Widgets made with the page as parent are deleted by Qt together with it;
                // m_controls only refers to them.
                auto* edit = new QPlainTextEdit(this);
                edit->setReadOnly(true);
                edit->setTabChangesFocus(true);
                edit->setGeometry(rect);
                widget = edit;
                break;
            }
            case setupres::TemplateControl::Line: {
                auto* line = new QLineEdit(this);
                line->setGeometry(rect);
                widget = line;
                break;
            }
            case setupres::TemplateControl::Progress: {
                auto* bar = new QProgressBar(this);
                bar->setTextVisible(false);
                bar->setGeometry(rect);
                widget = bar;
                break;
            }
        }
        // The first control with an id keeps it; a later one with the same id is still made and
        // placed, but cannot be reached through Control.
        if (m_controls.count(control.id) == 0) {
            m_controls[control.id] = widget;
        }
    }
    OnInitDialog();
    return !controls.empty();
}

void CBrowserPage::OnInitDialog() {}

void CBrowserPage::Leave() {
    const QWidget* leave = Control(m_leave);
    if (leave != nullptr && leave->isVisible() && leave->isEnabled()) {
        OnCommand(m_leave);
    }
}

void CBrowserPage::FocusFirstControl() {
    if (focusWidget() == nullptr) {
        focusNextChild();
    }
}

void CBrowserPage::closeEvent(QCloseEvent* event) {
    // Only the controller ends Setup: the window never closes by itself.
    event->ignore();
    Leave();
}

QWidget* CBrowserPage::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

CBrowserMenuItem* CBrowserPage::Item(int id) const { return dynamic_cast<CBrowserMenuItem*>(Control(id)); }

CBrowserCheckbox* CBrowserPage::Check(int id) const { return dynamic_cast<CBrowserCheckbox*>(Control(id)); }

CBrowserMenuItem* CBrowserPage::SetUpItem(int id, int fontSize, int textId, unsigned hoverId, int hoverTarget,
                                          bool label) {
    CBrowserMenuItem* item = Item(id);
    if (item == nullptr) {
        return nullptr;
    }
    item->SetColorScheme(1);
    if (fontSize > 0) {
        item->SetFontSize(fontSize);
    }
    if (textId > 0) {
        item->SetText(static_cast<unsigned>(textId));
    } else if (textId < 0) {
        item->SetText(std::wstring());
    }
    if (hoverId != 0) {
        item->SetHoverTarget(hoverId, Item(hoverTarget), 0);
    }
    item->SetStatic(label);
    return item;
}

CBrowserCheckbox* CBrowserPage::SetUpCheck(int id, int fontSize, int textId, unsigned hoverId, int hoverTarget) {
    CBrowserCheckbox* check = Check(id);
    if (check == nullptr) {
        return nullptr;
    }
    check->SetColorScheme(1);
    if (fontSize > 0) {
        check->SetFontSize(fontSize);
    }
    // Unlike in SetUpItem, a negative id keeps the text rather than emptying it.
    if (textId > 0) {
        check->SetText(static_cast<unsigned>(textId));
    }
    if (hoverId != 0) {
        check->SetHoverTarget(hoverId, Item(hoverTarget), 0);
    }
    return check;
}

bool CBrowserPage::AskExit() {
    // Exit only posts the end of the event loop, so this still returns to its caller with the
    // user's answer.
    if (SetupMessageBox(183, SB_OKCANCEL | SB_ICONQUESTION, this) == SB_IDOK) {
        if (m_controller != nullptr) {
            m_controller->Exit();
        }
        return true;
    }
    return false;
}

// --------------------------------------------------------- CBrowserController

CBrowserController::CBrowserController(std::unique_ptr<CBootstrap> bootstrap) : m_bootstrap(std::move(bootstrap)) {
    // A null bootstrap is allowed: this step and the reboot in Exit are then skipped.
    if (m_bootstrap) {
        m_bootstrap->InstallWindowsInstaller();
    }
}

void CBrowserController::AddPage(int key, CBrowserPage* page) {
    page->hide();
    // The map holds bare pointers and the controller deletes none of them, so a page has to
    // outlive its use here. A repeated key is ignored, though the new page has been hidden by
    // then.
    m_pages.emplace(key, page);
}

// Takes two passes so that the new page is on the screen before the old one goes, which leaves no
// moment without a window. A key that is not registered shows nothing and hides every page.
void CBrowserController::ShowPage(int key) {
    CBrowserPage* shown = nullptr;
    for (const auto& [pageKey, page] : m_pages) {
        if (pageKey == key) {
            page->show();
            shown = page;
            break;
        }
    }
    for (const auto& [pageKey, page] : m_pages) {
        if (pageKey != key) {
            page->hide();
        }
    }
    if (shown == nullptr) {
        return;
    }
    // The keyboard's input goes to the page shown, to its first control
    // when none of its own has the focus yet.
    shown->activateWindow();
    shown->FocusFirstControl();
    shown->update();
    for (QWidget* child : shown->findChildren<QWidget*>()) {
        child->update();
    }
    // Comes last, so a hook that starts work or switches to another page finds this one already
    // shown.
    shown->OnPageShown();
}

CBrowserPage* CBrowserController::Page(int key) const {
    const auto found = m_pages.find(key);
    return found == m_pages.end() ? nullptr : found->second;
}

CBrowserPage* CBrowserController::VisiblePage() const {
    for (const auto& [key, page] : m_pages) {
        if (page->isVisible()) {
            return page;
        }
    }
    return nullptr;
}

void CBrowserController::Exit(int exitCode) {
    ++m_exitCount;
    m_exitCode = exitCode;
    if (m_bootstrap) {
        // A reboot follows from the bootstrap's own need or from RequestRestart, but only while a
        // bootstrap is held. Dropping it afterwards means a second Exit asks for no second reboot.
        if (m_bootstrap->IsRebootNeeded() || m_restartRequested) {
            m_bootstrap->Reboot();
        }
        m_bootstrap.reset();
    }
    // Posted, as a quit message is: the handler that called Exit ends first.
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}

std::wstring SetupApplicationTitle() {
    std::wstring title = setupres::String(211);
    return title.empty() ? std::wstring(L"Skyferry Setup") : title;
}
