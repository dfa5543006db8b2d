#include "BIO_ImageTransfers.h"

#include "BIO_Exception.h"
#include "BIO_ThreadReport.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <cwctype>
#include <set>
#include <vector>

namespace bio {

namespace {

// The longest file name the file systems take, in bytes of UTF-8.
constexpr std::size_t MaxFileNameBytes = 255;
const std::wstring BitmapExtension = L".bmp";
// The largest information block a bitmap for a unit can have: the longest
// header (124 bytes) and a colour table of 256 entries.
constexpr std::uint32_t MaxInfoBytes = 124 + 4 * 256;

std::size_t Utf8Bytes(wchar_t c)
{
    const auto code = static_cast<std::uint32_t>(c);
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

bool IsFileNameCharacter(wchar_t c)
{
    const auto code = static_cast<std::uint32_t>(c);
    if (code < 0x20 || code == 0x7F || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return false;
    }
    return std::wstring_view(L"/\\<>:\"|?*").find(c) == std::wstring_view::npos;
}

// The name as one file-name component: every character a file name cannot
// hold is "_", and the name is cut so that with `room` more bytes it stays a
// file name. Leading dots are "_" too, and an empty name is "_": no image is
// saved as a hidden file.
std::wstring SafeName(const std::wstring& name, std::size_t room)
{
    std::wstring safe;
    std::size_t bytes = 0;
    bool leading = true;  // in the dots the name begins with
    for (const wchar_t c : name) {
        leading = leading && c == L'.';
        const wchar_t kept = IsFileNameCharacter(c) && !leading ? c : L'_';
        if (bytes + Utf8Bytes(kept) + room > MaxFileNameBytes) {
            break;
        }
        bytes += Utf8Bytes(kept);
        safe += kept;
    }
    return safe.empty() ? L"_" : safe;
}

std::size_t Utf8Bytes(const std::wstring& text)
{
    std::size_t bytes = 0;
    for (const wchar_t c : text) {
        bytes += Utf8Bytes(c);
    }
    return bytes;
}

// Two names of one file on a folder that ignores letter case.
std::wstring FoldCase(const std::wstring& name)
{
    std::wstring folded = name;
    for (wchar_t& c : folded) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return folded;
}

void Refuse(tui::MessageBoxIntf_t& messageBox, const std::wstring& message)
{
    messageBox.Show(message + win::ResourceText(text::CompatibilitySteps), tui::MbOk, 0);
    throw glo::ExitThread_t();
}

// One line of message 8619: the file and why it could not be saved.
std::wstring NotSavedLine(const std::wstring& fileName, const win::Error_t& failure)
{
    return L"\t" + fileName + L": " + failure.GetSystemMessage() + L"\n";
}

// Message 8619 with its lines, and 8620 naming the images never fetched when
// there are any.
[[noreturn]] void TellNotSaved(tui::MessageBoxIntf_t& messageBox, const std::wstring& lines,
                               const std::wstring& notReceived = std::wstring())
{
    std::wstring message =
        win::ResourceString_t(text::ImagesNotSaved, __FILE__, __LINE__).Format1(lines, __FILE__, __LINE__);
    if (!notReceived.empty()) {
        message += L"\n" + win::ResourceString_t(text::ImagesNotReceived, __FILE__, __LINE__)
                               .Format1(notReceived, __FILE__, __LINE__);
    }
    messageBox.Show(message, tui::MbIconExclamation, 0);
    throw glo::ExitThread_t();
}

}  // namespace

void DialogProgress_t::OnChanged()
{
    const double percent = GetPercent();
    const double rounded = percent >= 0 ? percent + 0.5 : percent - 0.5;
    m_dialog.SetPosition(static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded)));
}

std::wstring ImageFileName(const std::wstring& folder, const std::wstring& imageName, const std::wstring& suffix)
{
    const std::wstring tail = suffix + BitmapExtension;
    return folder + L"/" + SafeName(imageName, Utf8Bytes(tail)) + tail;
}

std::vector<std::wstring> ImageFileNames(const std::wstring& folder, const ImageList_t& images)
{
    std::vector<std::wstring> names;
    std::set<std::wstring> taken;
    for (const Image_t& image : images) {
        const std::wstring id = std::to_wstring(image.imageId);
        std::wstring name = ImageFileName(folder, image.name);
        for (unsigned n = 1; !taken.insert(FoldCase(name)).second; ++n) {
            name = ImageFileName(folder, image.name, L" (" + id + (n == 1 ? L"" : L"-" + std::to_wstring(n)) + L")");
        }
        names.push_back(name);
    }
    return names;
}

std::uint32_t ImageDataSize(const Image_t& image)
{
    const ImageDef_t def = ImageDef_t::FromDescription(image.description);
    return def.rows > 0 ? static_cast<std::uint32_t>(def.rows) * def.bytesPerRow : 0;
}

ImageFile_t LoadImageFile(const Image_t& image, const std::wstring& fileName)
{
    ImageFile_t file;
    win::ReadBitmapFile(fileName, file.info, file.bits, MaxInfoBytes, [&](const std::vector<std::uint8_t>& info) {
        Channel_t::CheckImage(image.description, info);
        const BitmapInfoHeader_t header = BitmapInfoHeader_t::FromBytes(info.data(), info.size());
        // CheckImage has matched both to the image: positive and bounded.
        return RowSize(static_cast<std::uint64_t>(header.biWidth), header.biBitCount) *
               static_cast<std::uint64_t>(header.biHeight);
    });
    // The send converts these very bytes: a file the conversion refuses (a
    // colour index past the unit's colours) is refused here, before the
    // first image of a list goes.
    const BitmapInfoHeader_t header = BitmapInfoHeader_t::FromBytes(file.info.data(), file.info.size());
    const std::vector<std::uint8_t> table(file.info.begin() + header.biSize, file.info.end());
    std::vector<std::uint8_t> device;
    std::vector<std::uint8_t> entries;
    bio_BitmapToDevice(image.description, device, entries, header, file.bits, table);
    return file;
}

bool CheckImageFile(const Image_t& image, const std::wstring& fileName, ImageFile_t& file)
{
    try {
        file = LoadImageFile(image, fileName);
        return true;
    } catch (const ImageMismatch_t&) {
    } catch (const InvalidBitmap_t&) {
    } catch (const UnsupportedImage_t&) {
    } catch (const win::FileError_t&) {
    } catch (const glo::FileError_t&) {
    }
    return false;
}

bool CheckImageFile(const Image_t& image, const std::wstring& fileName)
{
    ImageFile_t file;
    return CheckImageFile(image, fileName, file);
}

void TransferSingleImage(Channel_t& channel, const TransferUi_t& ui, bool receive, const Image_t& image,
                         const std::wstring& fileName)
{
    ui.progress.SetRange(ImageDataSize(image), true);
    ImageFile_t file;
    if (receive) {
        ui.dialog.SetItemText(StatusItem, win::ResourceText(text::ReceivingBitmap));
        channel.GetImage(image, file.info, file.bits, ui.progress);
        try {
            win::WriteBitmapFile(fileName, file.info, file.bits);
        } catch (const win::Error_t& failure) {
            TellNotSaved(ui.messageBox, NotSavedLine(fileName, failure));
        }
        return;
    }
    ui.dialog.SetItemText(StatusItem, win::ResourceText(text::SendingBitmap));
    if (!CheckImageFile(image, fileName, file)) {
        Refuse(ui.messageBox,
               win::ResourceString_t(text::IncompatibleFile, __FILE__, __LINE__).Format1(fileName, __FILE__, __LINE__));
    }
    channel.PutImage(image, file.info, file.bits, ui.progress);
}

void TransferImageList(Channel_t& channel, const TransferUi_t& ui, bool receive, const ImageList_t& images,
                       const std::wstring& folder)
{
    std::uint64_t total = 0;
    for (const Image_t& image : images) {
        total += ImageDataSize(image);
    }
    ui.progress.SetRange(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)), true);
    const std::vector<std::wstring> fileNames = ImageFileNames(folder, images);
    if (receive) {
        ui.dialog.SetItemText(StatusItem, win::ResourceText(text::ReceivingBitmaps));
        std::wstring notSaved;
        std::wstring notReceived;
        for (std::size_t k = 0; k < images.size(); ++k) {
            ImageFile_t file;
            channel.GetImage(images[k], file.info, file.bits, ui.progress);
            try {
                win::WriteBitmapFile(fileNames[k], file.info, file.bits);
            } catch (const win::Error_t& failure) {
                notSaved += NotSavedLine(fileNames[k], failure);
                // With the disk full the rest could not be kept either: they
                // are not fetched, and named as such.
                if (failure.GetCode() == win::ErrorDiskFull) {
                    for (std::size_t rest = k + 1; rest < images.size(); ++rest) {
                        notReceived += L"\t" + fileNames[rest] + L"\n";
                    }
                    break;
                }
            }
        }
        if (!notSaved.empty()) {
            TellNotSaved(ui.messageBox, notSaved, notReceived);
        }
        return;
    }
    ui.dialog.SetItemText(StatusItem, win::ResourceText(text::SendingBitmaps));
    std::vector<ImageFile_t> files(images.size());
    std::wstring failed;
    for (std::size_t k = 0; k < images.size(); ++k) {
        if (!CheckImageFile(images[k], fileNames[k], files[k])) {
            failed += L"\t" + fileNames[k] + L"\n";
        }
    }
    if (!failed.empty()) {
        Refuse(ui.messageBox, win::ResourceString_t(text::IncompatibleImages, __FILE__, __LINE__)
                                  .Format1(failed, __FILE__, __LINE__));
    }
    // Exactly the bytes checked go to the unit.
    for (std::size_t k = 0; k < images.size(); ++k) {
        channel.PutImage(images[k], files[k].info, files[k].bits, ui.progress);
    }
}

}  // namespace bio
