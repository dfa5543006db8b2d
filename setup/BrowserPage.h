#pragma once
// The install browser: CDialogSK, a window that paints a background bitmap;
// CBrowserPage, the base of every page (icon, controller, a hook run each
// time the page is shown, controls made from its template); and
// CBrowserController, which knows the pages by integer keys, shows one at a
// time and ends Setup.

#include "Bootstrap.h"
#include "BrowserControls.h"

#include <QDialog>
#include <QPixmap>

#include <map>
#include <memory>

class CBrowserController;

class CDialogSK : public QDialog {
public:
    CDialogSK();

    // Bitmap of the language library; false when there is none.
    bool SetBackgroundBitmap(unsigned id);
    bool SetBackgroundBitmapFile(const std::wstring& path);
    // Installs a bitmap (null: none); false when it is no usable image.
    bool InstallBitmap(const QPixmap& bitmap);
    // 0 stretch, 1 tile, 2 centre, 3 stretch, 4 stretch and size the window
    // to the scaled bitmap.
    void SetBackgroundStyle(int style);
    void EnableEasyMove(bool on) { m_easyMove = on; }
    bool SetTransparency(int alpha);

    QSize BitmapSize() const { return QSize(m_bitmapWidth, m_bitmapHeight); }
    QSize ScaledSize() const { return QSize(m_scaledWidth, m_scaledHeight); }
    int BackgroundStyle() const { return m_style; }
    // The bitmap's size scaled by the horizontal resolution on both axes.
    static QSize ScaleByDpi(int width, int height, int horizontalDpi);
    // The horizontal resolution the window scales by (a test sets it).
    virtual int HorizontalDpi() const;
    // How much larger than the 9 points the pages are laid out for the
    // user's font is (1 for a smaller one), as far as the window still fits
    // on the screen: the window, its controls and their texts grow by it.
    double FontScale() const { return m_fontScale; }
    // The factor from template pixels at 96 dpi to this window's.
    double Scale() const { return HorizontalDpi() / 96.0 * m_fontScale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Enter and Escape reach accept and reject, which do nothing here (a
    // page leaves by Escape through its leave control, CBrowserPage).
    void accept() override {}
    void reject() override {}

private:
    QPixmap m_bitmap;
    int m_bitmapWidth = 0, m_bitmapHeight = 0;
    int m_scaledWidth = 0, m_scaledHeight = 0;
    int m_style = 0;
    bool m_easyMove = true;
    double m_fontScale = 1.0;
};

class CBrowserPage : public CDialogSK {
public:
    explicit CBrowserPage(unsigned templateId);
    ~CBrowserPage() override;

    // Makes the window's controls from the template and runs OnInitDialog;
    // false when the template is missing, the page then stays empty.
    bool Create();
    unsigned TemplateId() const { return m_templateId; }
    void SetController(CBrowserController* controller) { m_controller = controller; }
    CBrowserController* Controller() const { return m_controller; }

    // Runs every time the controller has shown the page.
    virtual void OnPageShown() {}

    // Controls by template id (null when the template has none of that id).
    CBrowserMenuItem* Item(int id) const;
    CBrowserCheckbox* Check(int id) const;
    QWidget* Control(int id) const;

    // A click on a control of the page.
    virtual void OnCommand(int) {}

    // The control that leaves the page's path (Exit or Cancel): Escape and
    // the window's close box (Alt+F4) do what it does while it is shown and
    // enabled, and nothing otherwise.
    void SetLeaveControl(int id) { m_leave = id; }
    void Leave();
    // The focus to the page's first control, unless one of them has it.
    void FocusFirstControl();

protected:
    void reject() override { Leave(); }
    void closeEvent(QCloseEvent* event) override;
    // The common start of every page: icon, no easy move, bitmap 132 in style 4.
    virtual void OnInitDialog();
    // Item set-up by the page tables: font size (0: keep), text (0: keep, -1:
    // empty), hover string and target (0: none), label.
    CBrowserMenuItem* SetUpItem(int id, int fontSize, int textId, unsigned hoverId = 0, int hoverTarget = 0,
                                bool label = false);
    CBrowserCheckbox* SetUpCheck(int id, int fontSize, int textId, unsigned hoverId = 0, int hoverTarget = 0);
    // The recurring exit question; true when the user chose to leave.
    bool AskExit();

private:
    unsigned m_templateId;
    CBrowserController* m_controller = nullptr;
    int m_leave = 0;
    std::map<int, QWidget*> m_controls;
};

class CBrowserController {
public:
    // Brings the package step up to date (the bootstrap's part) at once.
    explicit CBrowserController(std::unique_ptr<CBootstrap> bootstrap);
    virtual ~CBrowserController() = default;
    CBrowserController(const CBrowserController&) = delete;
    CBrowserController& operator=(const CBrowserController&) = delete;

    // Hides the page and registers it; a key already there keeps its page.
    void AddPage(int key, CBrowserPage* page);
    void ShowPage(int key);
    bool HasPage(int key) const { return m_pages.count(key) != 0; }
    void RequestRestart() { m_restartRequested = true; }
    // Restarts the machine when asked for, then ends the event loop with the
    // code (0 but for the pages' checks that end Setup).
    void Exit(int exitCode = 0);
    int LastExitCode() const { return m_exitCode; }

    CBrowserPage* Page(int key) const;
    // The page shown last (null before the first).
    CBrowserPage* VisiblePage() const;
    int ExitCount() const { return m_exitCount; }
    bool HoldsBootstrap() const { return m_bootstrap != nullptr; }

private:
    std::map<int, CBrowserPage*> m_pages;
    std::unique_ptr<CBootstrap> m_bootstrap;
    bool m_restartRequested = false;
    int m_exitCount = 0;
    int m_exitCode = 0;
};

// The application title (string 211), the caption of every page.
std::wstring SetupApplicationTitle();
