#include "VY_HeldKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vy {

namespace {

// Raw events kept per key for the presses Qt has yet to hand on: more than
// come between two turns of its loop.
constexpr std::size_t KeptChanges = 64;

// Server times are milliseconds that wrap around.
bool NotAfter(std::uint32_t time, std::uint32_t than) { return static_cast<std::int32_t>(time - than) <= 0; }

constexpr std::uint32_t RawKeys = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;

// Asks for the raw key events of all keyboards on the root window, beside
// what the connection (Qt's) selected there for them. False when the server
// has no XInput 2 or refuses.
bool SelectRawKeys(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<std::uint32_t> mask{RawKeys};
    if (xcb_input_xi_get_selected_events_reply_t* selected = xcb_input_xi_get_selected_events_reply(
            connection, xcb_input_xi_get_selected_events(connection, root), nullptr)) {
        for (auto it = xcb_input_xi_get_selected_events_masks_iterator(selected); it.rem > 0;
             xcb_input_event_mask_next(&it)) {
            if (it.data->deviceid == XCB_INPUT_DEVICE_ALL_MASTER) {
                const std::uint32_t* words = xcb_input_event_mask_mask(it.data);
                mask.resize(std::max<std::size_t>(mask.size(), it.data->mask_len), 0);
                for (std::size_t word = 0; word < it.data->mask_len; ++word) {
                    mask[word] |= words[word];
                }
            }
        }
        std::free(selected);
    }
    std::vector<std::uint32_t> request(1 + mask.size());
    auto* head = reinterpret_cast<xcb_input_event_mask_t*>(request.data());
    head->deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    head->mask_len = static_cast<std::uint16_t>(mask.size());
    std::copy(mask.begin(), mask.end(), request.begin() + 1);
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, head));
    std::free(error);
    return error == nullptr;
}

}  // namespace

HeldKeys_t::HeldKeys_t() {
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        return;
    }
    m_extension = extension->major_opcode;
    m_listening = true;
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem > 0;
         xcb_screen_next(&screen)) {
        m_listening = SelectRawKeys(connection, screen.data->root) && m_listening;
    }
    if (!m_listening) {
        return;
    }
    qApp->installNativeEventFilter(this);
    // The keys down before it listened (Enter held in the window that
    // started the program, say): what comes of them now is their repeats.
    if (xcb_query_keymap_reply_t* keymap =
            xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)) {
        for (std::uint32_t code = 0; code < 256; ++code) {
            if ((keymap->keys[code / 8] & (1u << (code % 8))) != 0) {
                m_keys[code].downBefore = true;
            }
        }
        std::free(keymap);
    }
}

HeldKeys_t::~HeldKeys_t() {
    if (m_listening) {
        qApp->removeNativeEventFilter(this);
    }
}

bool HeldKeys_t::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_GE_GENERIC || event->extension != m_extension ||
        (event->event_type != XCB_INPUT_RAW_KEY_PRESS && event->event_type != XCB_INPUT_RAW_KEY_RELEASE)) {
        return false;
    }
    const auto* raw = static_cast<const xcb_input_raw_key_press_event_t*>(message);
    Key_t& key = m_keys[raw->detail];
    key.changes.emplace_back(raw->time, event->event_type == XCB_INPUT_RAW_KEY_PRESS);
    if (key.changes.size() > KeptChanges) {
        key.downBefore = key.changes.front().second;
        key.changes.pop_front();
    }
    return false;
}

bool HeldKeys_t::IsRepeat(const QKeyEvent& press) const {
    if (!m_listening || press.nativeScanCode() == 0) {
        return press.isAutoRepeat();
    }
    const auto key = m_keys.find(press.nativeScanCode());
    if (key == m_keys.end()) {
        return false;
    }
    // The latest raw event up to the press: its own raw press, else what
    // the key was then. A release of the same millisecond came after it.
    const auto time = static_cast<std::uint32_t>(press.timestamp());
    for (auto change = key->second.changes.rbegin(); change != key->second.changes.rend(); ++change) {
        if (!NotAfter(change->first, time) || (change->first == time && !change->second)) {
            continue;
        }
        return change->first != time && change->second;
    }
    return key->second.downBefore;
}

}  // namespace vy
