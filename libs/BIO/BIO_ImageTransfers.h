#pragma once
// What the single-image and image-list threads do on an open channel: move
// images between the unit and bitmap files, with the dialog's status text,
// progress and the refusal of files that do not fit. Failures leave as
// exceptions for the threads' report (BIO_ThreadReport.h).

#include "BIO_Channel.h"
#include "BIO_Image.h"
#include "THR_Progress.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"

#include <string>

namespace bio {

// The progress of an image thread as the dialog's percentage, the nearest
// integer with halves away from zero.
class DialogProgress_t : public thr::Progress_t {
public:
    explicit DialogProgress_t(tui::ProgressDlgIntf_t& dialog) : thr::Progress_t(0), m_dialog(dialog) {}

protected:
    void OnChanged() override;

private:
    tui::ProgressDlgIntf_t& m_dialog;
};

// "<folder>/<image name>.bmp". The unit names its images: a name that is not
// one plain file-name component (empty, ".", "..", a "/" or "\", a NUL or
// another control character) raises glo::FileError_t naming it.
std::wstring ImageFileName(const std::wstring& folder, const std::wstring& imageName);

// The data size of an image: its signed row count times its bytes per row;
// 0 for a description with no rows.
std::uint32_t ImageDataSize(const Image_t& image);

// True when the file can be read as a bitmap that fits the image.
bool CheckImageFile(const Image_t& image, const std::wstring& fileName);

struct TransferUi_t {
    tui::ProgressDlgIntf_t& dialog;
    tui::MessageBoxIntf_t& messageBox;
    thr::Progress_t& progress;
};

// Receives the image into the file (written beside it and renamed over it,
// so a failure keeps the old file), or sends the file after checking it. A
// file that does not fit shows 8618 and 8617 and throws glo::ExitThread_t
// before anything is sent.
void TransferSingleImage(Channel_t& channel, const TransferUi_t& ui, bool receive, const Image_t& image,
                         const std::wstring& fileName);

// The same for a list and a folder; sending is all or nothing: every file is
// checked first, and one message (8611 with a line per file, then 8617)
// names every file that does not fit.
void TransferImageList(Channel_t& channel, const TransferUi_t& ui, bool receive, const ImageList_t& images,
                       const std::wstring& folder);

}  // namespace bio
