#pragma once
// Asking the user to insert the disk that holds a medium's file.

#include <string>

namespace dsk {

class MediaPrompterIntf_t {
public:
    virtual ~MediaPrompterIntf_t() = default;
    // Shows the prompt for the drive ("E:") and returns the message-box result
    // (1 OK, 2 Cancel).
    virtual int Prompt(const std::wstring& promptText, const std::wstring& drive) = 0;

protected:
    MediaPrompterIntf_t() = default;
    MediaPrompterIntf_t(const MediaPrompterIntf_t&) = default;
    MediaPrompterIntf_t& operator=(const MediaPrompterIntf_t&) = default;
};

// The default prompter: the prompt text with its first "%s" replaced by the
// drive, in a warning box captioned "Disk Not In Drive" (string 4600) with OK
// and Cancel, topmost and without an owner window. The box is shown on the Qt
// GUI thread: at once when called there, else through the cross-thread message
// box, the calling worker waiting for the answer. Without a GUI thread (a
// command-line run) nobody can answer, and the answer is Cancel.
class MediaPrompter_t : public MediaPrompterIntf_t {
public:
    MediaPrompter_t() = default;
    int Prompt(const std::wstring& promptText, const std::wstring& drive) override;

    // The text the box shows: the first "%s" replaced by the drive, later ones
    // left as they are.
    static std::wstring FormatText(const std::wstring& promptText, const std::wstring& drive);
};

}  // namespace dsk
