/*
 * Decides after a failed file operation whether the caller gives up or tries again, with a flag
 * and a tick carried from call to call. A confirmed prompt sets both, and until the quiet period
 * runs out Resolve only pauses and asks for a retry.
 */
#include "DSK_MediaResolver.h"

#include "FIL_MediaUnavailable.h"
#include "WIN_StopWatch.h"
#include "WIN_Volumes.h"

#include <chrono>
#include <thread>

namespace dsk {

namespace {

constexpr int IdCancel = 2;

}  // namespace

MediaResolver_t::MediaResolver_t(const std::wstring& promptText, glo::AutoPtr_t<MediaPrompterIntf_t> prompter)
    : m_promptText(promptText),
      m_prompter(std::move(prompter)),
      m_clock([] { return win::GetTickCount(); }),
      m_sleep([](std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }) {
    GLO_ASSERT(m_prompter.GetUnchecked() != nullptr);
}

void MediaResolver_t::SetTiming(Clock_t clock, Sleep_t sleep) {
    m_clock = std::move(clock);
    m_sleep = std::move(sleep);
}

bool MediaResolver_t::Resolve(const std::wstring& path) {
    if (m_promptText.empty()) {
        return true;
    }
    const glo::Optional_t<win::Volume_t> volume = win::FindVolumeOfPath(path, win::GetLetteredVolumes());
    if (!volume.IsSet() || (volume.Get().type != win::DriveRemovable && volume.Get().type != win::DriveCdrom)) {
        return true;
    }
    const std::wstring drive = std::wstring(1, volume.Get().letter) + L":";
    if (m_prompted) {
        // The unsigned difference stays right when the tick count wraps: a prompt at 0xFFFFFF00
        // and a call at 0x100 are 512 ms apart.
        if (m_clock() - m_promptTick < QuietRetryMilliseconds) {
            m_sleep(RetryPauseMilliseconds);
            return false;
        }
        m_prompted = false;
    }
    if (m_prompter->Prompt(m_promptText, drive) == IdCancel) {
        throw fil::MediaUnavailable_t(__FILE__, __LINE__, drive);
    }
    m_prompted = true;
    // Taken after the prompt returns, so the time the box stood open does not use up the quiet
    // period.
    m_promptTick = m_clock();
    return false;
}

}  // namespace dsk
