#pragma once
// The card image build: the card-image tool Cardforge running as a child of
// the program, started directly (no shell reads any of its paths) with the
// image folder and the card image file in its environment. The program
// keeps the child: the image is complete only once Cardforge has exited
// with status 0, so whoever uses the image waits for that first
// (WaitForCardImage, VY_CardImageWait.h).
//
// One builder lives with the wizard's sheet. A new build stops the one
// before; the builder's end stops a build still running, so no Cardforge
// writes into an image file that has gone.

#include "GLO_NonCopyable.h"
#include "VY_CardImageInput.h"
#include "WIN_Handle.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vy {

class CardImageBuilder_t : public glo::NonCopyable_t {
public:
    enum class State_t {
        NotStarted,  // no build since the builder was made or stopped
        Running,
        Succeeded,   // Cardforge exited with status 0
        CardFull,    // Cardforge found the files too large for the card (status 77)
        Refused,     // Cardforge found what the card cannot take, such as a name (status 74)
        Failed,      // another status, ended by a signal, or not started at all
    };

    CardImageBuilder_t();
    // Stops a running build.
    ~CardImageBuilder_t();

    // Stops a running build, then starts Cardforge (input.GetCardforgePath())
    // with no arguments, KZV_LOAD_ROOT = the image folder and KZV_LOAD_OUT =
    // the card image file added to this process's environment, reading
    // nothing and writing only its error output (into a file of the build
    // folder), in a process group of its own. A failure
    // to start: win::Error_t with the system's code, and the state is
    // Failed with this input, which Restart tries again.
    void Start(const CardImageInput_t& input);
    // Starts the last build again from the same input (the plans its page
    // wrote), as Start does; false, and nothing started, before the first.
    bool Restart();
    // Ends a running build at once and collects it; the state becomes
    // NotStarted. Nothing happens without a build.
    void Stop();

    // Collects a child that has ended, so the answer is current. A build
    // found failed here is logged in the error report (how it ended, and the
    // end of Cardforge's error output, which goes to a file of the build
    // folder, with the user's home, the program folder and the work folder
    // in it told as "<home>", "<program folder>" and "<work folder>"); one
    // that Stop ended is not.
    State_t GetState();
    // A waitable that is signalled once the running build has ended; valid
    // only while the state is Running.
    const win::Handle_t& GetProcessHandle() const { return m_process; }
    // How the last build ended, for diagnostics: "exit status 3",
    // "signal 9"; empty while none has ended.
    const std::string& GetEndText() const { return m_endText; }
    pid_t GetProcessId() const { return m_pid; }
    // The plan folder of the last build started, where a refusal is looked
    // for; empty before the first.
    std::wstring GetPlanFolder() const { return m_input ? m_input->planFolder : std::wstring(); }
    // The input of the last build started; null before the first.
    const CardImageInput_t* GetInput() const { return m_input ? &*m_input : nullptr; }

private:
    // Takes the child's end when it has come (or waits for it).
    void Collect(bool wait);
    void LogFailure() const;

    pid_t m_pid = -1;
    win::Handle_t m_process;
    State_t m_state = State_t::NotStarted;
    std::string m_endText;
    std::string m_errorOutput;  // the file of the last build's error output
    std::optional<CardImageInput_t> m_input;
};

// The text with each folder (the first of each pair) replaced by its
// placeholder (the second), as given and as the system names it: a folder
// inside another is told as itself, and a folder is found only where its
// name ends ("/home/ann" is not in "/home/anna/").
std::string WithoutUserFolders(std::string text, const std::vector<std::pair<std::string, std::string>>& folders);

}  // namespace vy
