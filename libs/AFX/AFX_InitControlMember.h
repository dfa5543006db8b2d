#pragma once
// Dialog controls held as members of the dialog's class: a member is attached
// to the control of the dialog's window with a given id (the counterpart of
// subclassing a dialog control) and lets go when that window goes, so the
// next run of the dialog attaches it again.
//
//   afx::Ctrl_t<QLabel> m_introduction;            // a static text
//   afx::Ctrl_t<QPlainTextEdit> m_information;     // a multi-line edit
//   ...
//   afx::InitControlMember(*this, 5610, m_introduction);
//   m_introduction->setText(...);

#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"

#include <cstdint>

class QWidget;

namespace afx {

class DialogWindow_t;

namespace impl {
class MemberLink_t;
}

// A dialog control that should be attached is missing. Sub-id empty.
class BadControlInitialization_t : public glo::Exception_t {
public:
    BadControlInitialization_t(const char* file, unsigned line, const std::wstring& message);
};

class ControlMember_t : public glo::NonCopyable_t {
public:
    ControlMember_t() = default;
    virtual ~ControlMember_t();

    bool IsAttached() const { return m_window != nullptr; }
    // The attached window (glo::Assert_t when none).
    QWidget* GetWindow() const;

    // Takes the window over; false when it is not a control of the member's
    // kind. Called by afx::InitControlMember.
    bool Attach(QWidget* window);

protected:
    // The member's own part of attaching: false refuses the window.
    virtual bool OnAttach(QWidget* window) = 0;
    // The window has gone (or the member lets go of it).
    virtual void OnDetach() {}

private:
    friend class impl::MemberLink_t;
    void Detached();

    QWidget* m_window = nullptr;
    impl::MemberLink_t* m_link = nullptr;
};

// A member for a control of the Qt class W (QLabel for a static text,
// QLineEdit or QPlainTextEdit for an edit control, QProgressBar ...). W must
// be a complete type where the member is used.
template <typename W>
class Ctrl_t : public ControlMember_t {
public:
    W* Get() const {
        GLO_ASSERT(m_control != nullptr);
        return m_control;
    }
    W* operator->() const { return Get(); }

protected:
    bool OnAttach(QWidget* window) override {
        m_control = dynamic_cast<W*>(window);
        return m_control != nullptr;
    }
    void OnDetach() override { m_control = nullptr; }

private:
    W* m_control = nullptr;
};

// Attaches the member to the parent's child with that id. The member must not
// be attached yet and the id must be neither 0 nor -1 (glo::Assert_t). A
// missing child: afx::BadControlInitialization_t "Resource Id: <id>",
// followed by "\nParent Id: <id>" when the parent has a control id of its own.
// A child the member refuses: glo::Assert_t.
void InitControlMember(QWidget* parent, std::uint32_t controlId, ControlMember_t& member);
void InitControlMember(const DialogWindow_t& parent, std::uint32_t controlId, ControlMember_t& member);

}  // namespace afx
