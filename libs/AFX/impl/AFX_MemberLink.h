#pragma once
// Ties a control member to its window (private to AFX): a child object of the
// window that tells the member when the window goes.

#include <QObject>

namespace afx {
class ControlMember_t;
}

namespace afx::impl {

class MemberLink_t : public QObject {
public:
    MemberLink_t(QObject* window, ControlMember_t* member) : QObject(window), m_member(member) {}
    ~MemberLink_t() override;

    void Forget() { m_member = nullptr; }

private:
    ControlMember_t* m_member;
};


}  // namespace afx::impl
