#pragma once
// The clipboard of the copy button: the data are collected first and placed
// on the system clipboard when the object goes, so a failure in between
// leaves the clipboard as it was. Placing them never throws; a failure there
// is swallowed (the dialog stays usable).
//
// Qt keeps the data while the program runs; whether they outlive it is up to
// the desktop's clipboard manager.

#include "GLO_NonCopyable.h"

#include <memory>
#include <string>

namespace err::impl {

class Clipboard_t : public glo::NonCopyable_t {
public:
    Clipboard_t();
    // Places the data on the clipboard (Qt GUI thread only; elsewhere nothing
    // happens).
    ~Clipboard_t();

    // Narrow text (the log: UTF-8 bytes) as "text/plain", byte for byte.
    void SetText(const std::string& text);
    // Wide text as "text/plain".
    void SetText(const std::wstring& text);

private:
    struct Data_t;
    std::unique_ptr<Data_t> m_data;
};

}  // namespace err::impl
