#pragma once
// The progress and cancel listener of one phone copy: it moves the progress
// to what the library reports and asks the library to stop once the cancel
// event is set.

#include "GLO_NonCopyable.h"
#include "SYM_ConnApi.h"

namespace thr {
class Progress_t;
}
namespace win {
class Event_t;
}

namespace sym {

class FileListener_t : public FileNotifyIntf_t, public glo::NonCopyable_t {
public:
    // Starts listening on the file-system handle; sym::Exception_t when the
    // library refuses.
    FileListener_t(std::uint32_t handle, const win::Event_t& cancel, thr::Progress_t& progress);
    // Stops listening when Stop has not; a refusal is only logged, since a
    // copy may already be ending with an exception.
    ~FileListener_t() override;

    // sym::Exception_t when the library refuses.
    void Stop();

    Result_t OnFileOperationNotify(std::uint32_t operation, std::uint32_t status, std::uint32_t progress,
                                   const std::wstring& name) override;
    Result_t OnFileSystemNotify(std::uint32_t state) override;

private:
    std::uint32_t m_handle;
    const win::Event_t& m_cancel;
    thr::Progress_t& m_progress;
    bool m_listening = false;
};

}  // namespace sym
