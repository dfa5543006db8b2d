#pragma once
// The image dialogs of the GPS units: modal progress dialogs (the plain
// progress template) whose worker is one of the image threads - a screenshot,
// one image, or a list of images, in either direction. The worker shows its
// own messages and completes or closes the dialog; the caller hears only
// whether it ended with OK. The unit's link (a USB device path, or a serial
// port and the upload rate) travels in the start record.

#include "BIO_Image.h"
#include "BIO_ImageThreads.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dvx {

// Each raises dvx::IncompleteTransfer_t unless its dialog ends with OK.
// Direction 0 sends to the unit, 1 receives from it.
void RunSingleImageDialog(const bio::UnitLinkArgs_t& unit, std::uint32_t direction, const bio::Image_t& image,
                          const std::wstring& fileName);
void RunImageListDialog(const bio::UnitLinkArgs_t& unit, std::uint32_t direction, const bio::ImageList_t& images,
                        const std::wstring& folder);
// The bitmap information block and the rows; both stay as they were unless
// the screenshot completed.
void RunScreenShotDialog(const bio::UnitLinkArgs_t& unit, std::vector<std::uint8_t>& header,
                         std::vector<std::uint8_t>& bits);

}  // namespace dvx
