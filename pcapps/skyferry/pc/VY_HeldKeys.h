#pragma once
// Whether a key's press is a repeat of a key held down, as the window system
// tells it.
//
// On X, a held key comes to the application as a release and a press before
// each repeat, which Qt marks as a repeat only now and then (and which the
// server may send with times a millisecond apart). The server's raw key
// events (XInput 2) are the keyboard's own, in every window and whichever
// has the focus, and a repeat makes none: a press is the user's when a raw
// press of that key came at its time, a repeat when the key was down then -
// by the raw events up to that time, as they come before Qt hands on the
// press, and the key's release may have come meanwhile (the keys down when
// it begins to listen are read from the server's keymap; of each key only
// when it went down or up is kept). Elsewhere (another platform, a key made
// by a program) a press is a repeat by its own mark.

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

class QKeyEvent;

namespace vy {

class HeldKeys_t : public QAbstractNativeEventFilter {
public:
    // Listens from now on, for the application (which must exist).
    HeldKeys_t();
    ~HeldKeys_t() override;

    // A press (or the shortcut it is offered as) heard by the application.
    bool IsRepeat(const QKeyEvent& press) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Key_t {
        // Down when it began to listen.
        bool downBefore = false;
        // Its raw presses (true) and releases with their times, the latest
        // last: as far back as Qt may have yet to hand on a press.
        std::deque<std::pair<std::uint32_t, bool>> changes;
    };

    bool m_listening = false;
    std::uint8_t m_extension = 0;
    std::map<std::uint32_t, Key_t> m_keys;
};

}  // namespace vy
