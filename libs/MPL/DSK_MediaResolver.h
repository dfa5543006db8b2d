#pragma once
// What a medium does after a failed file operation: give up, try again, or
// ask the user to insert the disk and then try again.
//
// Only a file on a removable or CD-ROM drive is asked for, and only when the
// medium has a prompt text. A path's drive is the lettered volume whose root
// folder holds it (win::GetLetteredVolumes). After the user has confirmed a
// prompt, failures are retried every 30 ms for 20 seconds without asking,
// then the user is asked again.

#include "DSK_MediaPrompter.h"
#include "GLO_AutoPtr.h"
#include "GLO_NonCopyable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace dsk {

class MediaResolver_t : public glo::NonCopyable_t {
public:
    // Milliseconds of a monotonic clock, and a pause of so many milliseconds.
    using Clock_t = std::function<std::uint32_t()>;
    using Sleep_t = std::function<void(std::uint32_t milliseconds)>;

    static constexpr std::uint32_t QuietRetryMilliseconds = 20000;
    static constexpr std::uint32_t RetryPauseMilliseconds = 30;

    // The prompt text may hold one "%s" for the drive; an empty one means the
    // user is never asked. The prompter must be set (glo::Assert_t).
    MediaResolver_t(const std::wstring& promptText, glo::AutoPtr_t<MediaPrompterIntf_t> prompter);

    // True: give up. False: try the operation again. fil::MediaUnavailable_t
    // ("Drive: " and the drive) when the user cancels the prompt.
    bool Resolve(const std::wstring& path);

    void SetPromptText(const std::wstring& promptText) { m_promptText = promptText; }
    const std::wstring& GetPromptText() const { return m_promptText; }
    // After every successful operation of the medium.
    void ClearPrompted() { m_prompted = false; }
    bool IsPrompted() const { return m_prompted; }

    // The clock and the pause (the tick count and a real sleep by default).
    void SetTiming(Clock_t clock, Sleep_t sleep);

private:
    std::wstring m_promptText;
    bool m_prompted = false;
    std::uint32_t m_promptTick = 0;
    glo::AutoPtr_t<MediaPrompterIntf_t> m_prompter;
    Clock_t m_clock;
    Sleep_t m_sleep;
};

}  // namespace dsk
