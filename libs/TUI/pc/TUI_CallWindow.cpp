#include "TUI_CallWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace tui {

namespace impl {

namespace {

// A posted call on its way through the Qt event queue.
class CallEvent_t : public QEvent {
public:
    explicit CallEvent_t(std::function<void()> work) : QEvent(Type()), m_work(std::move(work)) {}

    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Run() { m_work(); }

private:
    std::function<void()> m_work;
};

}  // namespace

// Lives on the serving thread; Qt drops the events still posted to it when it
// is destroyed.
class CallReceiver_t : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != CallEvent_t::Type()) {
            return QObject::event(event);
        }
        static_cast<CallEvent_t*>(event)->Run();
        return true;
    }
};

}  // namespace impl

CallWindow_t::CallWindow_t(dio::Window_t::Procedure_t procedure)
    : m_receiver(std::make_unique<impl::CallReceiver_t>()) {
    impl::CallReceiver_t* receiver = m_receiver.get();
    // Called under the window's lock, which Close takes too, so the receiver
    // is alive for every post.
    auto dispatcher = [receiver](std::function<void()> work) {
        QCoreApplication::postEvent(receiver, std::make_unique<impl::CallEvent_t>(std::move(work)).release());
    };
    m_window = dio::Window_t::Create(std::move(dispatcher), std::move(procedure));
}

CallWindow_t::~CallWindow_t() {
    try {
        m_window->Close();
    } catch (...) {
    }
}

}  // namespace tui
