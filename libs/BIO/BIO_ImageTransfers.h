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

#include <cstdint>
#include <string>
#include <vector>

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

// "<folder>/<image name>.bmp". The unit names its images, so the name is
// made one plain file-name component: a separator ("/", "\\"), a control
// character or one a FAT folder refuses (<>:"|?*) becomes "_", and a name too
// long for a file name is cut (with `suffix`, placed before ".bmp", it fits
// 255 bytes of UTF-8).
std::wstring ImageFileName(const std::wstring& folder, const std::wstring& imageName,
                           const std::wstring& suffix = std::wstring());

// The file names of a list, one per image and in list order, the same for a
// receive and for the send of the files back. No two are the same file, even
// on a folder that ignores letter case: the first image of a name takes
// ImageFileName, a later one whose name is taken (a unit may give two images
// one name) takes "<name> (<image id>).bmp", and "<name> (<image id>-<n>).bmp"
// should that be taken too.
std::vector<std::wstring> ImageFileNames(const std::wstring& folder, const ImageList_t& images);

// The data size of an image: its signed row count times its bytes per row;
// 0 for a description with no rows.
std::uint32_t ImageDataSize(const Image_t& image);

// A bitmap file as read for an image: its information block and exactly the
// pixel bytes of the image's rows.
struct ImageFile_t {
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
};

// Reads the file for the image and makes sure that it can be sent whole: its
// header fits the image (Channel_t::CheckImage), it holds every pixel row,
// and every colour index is one the unit has. No more than the image needs is
// read. The failures are those CheckImageFile lists.
ImageFile_t LoadImageFile(const Image_t& image, const std::wstring& fileName);

// True when the file can be loaded for the image, which it then is, into
// `file`; false on bio::ImageMismatch_t, bio::InvalidBitmap_t,
// bio::UnsupportedImage_t, win::FileError_t or glo::FileError_t.
bool CheckImageFile(const Image_t& image, const std::wstring& fileName, ImageFile_t& file);
bool CheckImageFile(const Image_t& image, const std::wstring& fileName);

struct TransferUi_t {
    tui::ProgressDlgIntf_t& dialog;
    tui::MessageBoxIntf_t& messageBox;
    thr::Progress_t& progress;
};

// Receives the image into the file (written beside it and renamed over it,
// so a failure keeps the old file), or sends the file after loading it
// (LoadImageFile). A file that does not fit shows 8618 and 8617 and throws
// glo::ExitThread_t before anything is sent. A received image that cannot be
// saved shows 8619 with the file and the reason, and throws
// glo::ExitThread_t.
void TransferSingleImage(Channel_t& channel, const TransferUi_t& ui, bool receive, const Image_t& image,
                         const std::wstring& fileName);

// The same for a list and a folder, the files named by ImageFileNames.
// Sending is all or nothing: every file is loaded first, and one message
// (8611 with a line per file, then 8617) names every file that does not fit.
// Receiving goes on past an image that cannot be saved, unless the disk is
// full, and then names every such file with its reason (8619).
void TransferImageList(Channel_t& channel, const TransferUi_t& ui, bool receive, const ImageList_t& images,
                       const std::wstring& folder);

}  // namespace bio
