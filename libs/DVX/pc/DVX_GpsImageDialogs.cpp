/*
 * Runs image transfers to and from a unit behind a modal progress dialog. Each public function
 * packs its arguments into a shared start record and passes it to RunDialog, which shows a dialog
 * for the chosen worker type and turns every ending but OK into an exception. The dialog starts
 * its worker during initialisation and stops it by destroying the thread object.
 */
#include "DVX_GpsImageDialogs.h"

#include "DIO_ObjectId.h"
#include "DVX_Exception.h"
#include "ERR_FatalDialog.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"

#include <memory>
#include <utility>

namespace dvx {

namespace {

// A progress dialog that starts one image worker with its start record.
template <typename Thread_t>
class ImageDialog_t : public tui::ProgressDlg_t {
public:
    using Args_t = typename Thread_t::Args_t;

    explicit ImageDialog_t(std::shared_ptr<Args_t> args)
        : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                             glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
          m_args(std::move(args)) {}

    // The call resolves to this class's own StopWorker, and an exception leaving a destructor
    // would end the program, so it is swallowed here.
    ~ImageDialog_t() override {
        try {
            StopWorker();
        } catch (...) {
            // Going away: nothing to tell anyone.
        }
    }

    // Resetting an empty pointer does nothing, so this may run before the worker exists or a
    // second time from the destructor.
    void StopWorker() override { m_worker.reset(); }

protected:
    bool OnInitDialog() override {
        const bool result = tui::ProgressDlg_t::OnInitDialog();
        // Runs after the base initialisation, because the worker is handed this dialog's call
        // window. The record is passed without a move, so the dialog keeps its own reference.
        m_worker = std::make_unique<thr::UIThread_t>(&Thread_t::ThreadProc, GetCallWindow(), dio::CallMessage, m_args);
        return result;
    }

private:
    std::shared_ptr<Args_t> m_args;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

template <typename Thread_t>
void RunDialog(std::shared_ptr<typename Thread_t::Args_t> args) {
    ImageDialog_t<Thread_t> dialog(std::move(args));
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

// The screenshot's outputs live with its start record: a worker that outlives
// its dialog's wait never writes into the caller's vectors.
struct ScreenShotJob_t {
    // Holds raw pointers to the two vectors below, so the job must stay where it is once they are
    // set.
    bio::GpsScreenShotThread_t::Args_t args;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> bits;
};

}  // namespace

void RunSingleImageDialog(const bio::UnitLinkArgs_t& unit, std::uint32_t direction, const bio::Image_t& image,
                          const std::wstring& fileName) {
    auto args = std::make_shared<bio::GpsSingleXferThread_t::Args_t>();
    // Assigns only the link part of the record; the worker's own fields follow.
    static_cast<bio::UnitLinkArgs_t&>(*args) = unit;
    args->direction = direction;
    args->image = image;
    args->fileName = fileName;
    RunDialog<bio::GpsSingleXferThread_t>(std::move(args));
}

void RunImageListDialog(const bio::UnitLinkArgs_t& unit, std::uint32_t direction, const bio::ImageList_t& images,
                        const std::wstring& folder) {
    auto args = std::make_shared<bio::GpsXferThread_t::Args_t>();
    static_cast<bio::UnitLinkArgs_t&>(*args) = unit;
    args->direction = direction;
    args->images = images;
    args->folder = folder;
    RunDialog<bio::GpsXferThread_t>(std::move(args));
}

void RunScreenShotDialog(const bio::UnitLinkArgs_t& unit, std::vector<std::uint8_t>& header,
                         std::vector<std::uint8_t>& bits) {
    auto job = std::make_shared<ScreenShotJob_t>();
    static_cast<bio::UnitLinkArgs_t&>(job->args) = unit;
    job->args.header = &job->header;
    job->args.bits = &job->bits;
    // This aliasing pointer points at args but owns the whole job, so the vectors live as long as
    // the last holder of the args.
    RunDialog<bio::GpsScreenShotThread_t>(std::shared_ptr<bio::GpsScreenShotThread_t::Args_t>(job, &job->args));
    // Reached only after OK, since RunDialog throws otherwise and leaves the caller's vectors
    // untouched.
    header = std::move(job->header);
    bits = std::move(job->bits);
}

}  // namespace dvx
