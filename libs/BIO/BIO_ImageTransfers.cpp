#include "BIO_ImageTransfers.h"

#include "BIO_Exception.h"
#include "BIO_ThreadReport.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <cmath>
#include <vector>

namespace bio {

namespace {

void Refuse(tui::MessageBoxIntf_t& messageBox, const std::wstring& message)
{
    messageBox.Show(message + win::ResourceText(text::CompatibilitySteps), tui::MbOk, 0);
    throw glo::ExitThread_t();
}

void Receive(Channel_t& channel, const TransferUi_t& ui, const Image_t& image, const std::wstring& fileName)
{
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    channel.GetImage(image, info, bits, ui.progress);
    win::WriteBitmapFile(fileName, info, bits);
}

void Send(Channel_t& channel, const TransferUi_t& ui, const Image_t& image, const std::wstring& fileName)
{
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    win::ReadBitmapFile(fileName, info, bits);
    channel.PutImage(image, info, bits, ui.progress);
}

}  // namespace

void DialogProgress_t::OnChanged()
{
    const double percent = GetPercent();
    const double rounded = percent >= 0 ? percent + 0.5 : percent - 0.5;
    m_dialog.SetPosition(static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded)));
}

std::wstring ImageFileName(const std::wstring& folder, const std::wstring& imageName)
{
    bool plain = !imageName.empty() && imageName != L"." && imageName != L"..";
    for (const wchar_t c : imageName) {
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) {
            plain = false;
        }
    }
    if (!plain) {
        throw glo::FileError_t(__FILE__, __LINE__, imageName);
    }
    return folder + L"/" + imageName + L".bmp";
}

std::uint32_t ImageDataSize(const Image_t& image)
{
    const ImageDef_t def = ImageDef_t::FromDescription(image.description);
    return def.rows > 0 ? static_cast<std::uint32_t>(def.rows) * def.bytesPerRow : 0;
}

bool CheckImageFile(const Image_t& image, const std::wstring& fileName)
{
    try {
        std::vector<std::uint8_t> info;
        std::vector<std::uint8_t> bits;
        win::ReadBitmapFile(fileName, info, bits);
        Channel_t::CheckImage(image.description, info);
        return true;
    } catch (const ImageMismatch_t&) {
    } catch (const InvalidBitmap_t&) {
    } catch (const UnsupportedImage_t&) {
    } catch (const win::FileError_t&) {
    } catch (const glo::FileError_t&) {
    }
    return false;
}

void TransferSingleImage(Channel_t& channel, const TransferUi_t& ui, bool receive, const Image_t& image,
                         const std::wstring& fileName)
{
    ui.progress.SetRange(ImageDataSize(image), true);
    if (receive) {
        ui.dialog.SetItemText(StatusItem, win::ResourceText(text::ReceivingBitmap));
        Receive(channel, ui, image, fileName);
        return;
    }
    ui.dialog.SetItemText(StatusItem, win::ResourceText(text::SendingBitmap));
    if (!CheckImageFile(image, fileName)) {
        Refuse(ui.messageBox,
               win::ResourceString_t(text::IncompatibleFile, __FILE__, __LINE__).Format1(fileName, __FILE__, __LINE__));
    }
    Send(channel, ui, image, fileName);
}

void TransferImageList(Channel_t& channel, const TransferUi_t& ui, bool receive, const ImageList_t& images,
                       const std::wstring& folder)
{
    std::uint64_t total = 0;
    for (const Image_t& image : images) {
        total += ImageDataSize(image);
    }
    ui.progress.SetRange(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)), true);
    if (receive) {
        ui.dialog.SetItemText(StatusItem, win::ResourceText(text::ReceivingBitmaps));
        for (const Image_t& image : images) {
            Receive(channel, ui, image, ImageFileName(folder, image.name));
        }
        return;
    }
    ui.dialog.SetItemText(StatusItem, win::ResourceText(text::SendingBitmaps));
    std::wstring failed;
    for (const Image_t& image : images) {
        std::wstring fileName;
        try {
            fileName = ImageFileName(folder, image.name);
        } catch (const glo::FileError_t&) {
            fileName = folder + L"/" + image.name + L".bmp";
            failed += L"\t" + fileName + L"\n";
            continue;
        }
        if (!CheckImageFile(image, fileName)) {
            failed += L"\t" + fileName + L"\n";
        }
    }
    if (!failed.empty()) {
        Refuse(ui.messageBox, win::ResourceString_t(text::IncompatibleImages, __FILE__, __LINE__)
                                  .Format1(failed, __FILE__, __LINE__));
    }
    for (const Image_t& image : images) {
        Send(channel, ui, image, ImageFileName(folder, image.name));
    }
}

}  // namespace bio
