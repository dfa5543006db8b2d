#include "DVX_MapBuilder.h"

#include "GLO_Exception.h"
#include "WIN_Utilities.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

namespace dvx {

namespace {

std::wstring Fixed(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::wstring(buffer, result.ptr);
}

}  // namespace

int DiskPrompter_t::Prompt(const std::wstring& promptText, const std::wstring& drive) {
    std::wstring text = promptText;
    const std::size_t marker = text.find(L"%s");
    if (marker != std::wstring::npos) {
        text.replace(marker, 2, drive);
    }
    return static_cast<int>(m_messageBox.Show(text, tui::MbIconExclamation | tui::MbOkCancel, 0));
}

std::wstring DiskPromptText(const std::wstring& discName) {
    return win::ResourceString_t(5709, __FILE__, __LINE__).Format1(discName, __FILE__, __LINE__) +
           win::ResourceString_t(5710, __FILE__, __LINE__).GetText();
}

void CollectFileSizes(std::vector<std::uint32_t>& sizes, const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
        if (error) {
            throw glo::FileError_t(__FILE__, __LINE__, path);
        }
        if (size > std::numeric_limits<std::uint32_t>::max()) {
            throw glo::OutOfRange_t(__FILE__, __LINE__, path);
        }
        sizes.push_back(static_cast<std::uint32_t>(size));
    }
}

bool IsWholeProduct(const std::vector<mpl::MapIndexRecord_t>& index, const std::set<std::uint32_t>& listedIds) {
    if (index.empty()) {
        return false;
    }
    auto listed = listedIds.begin();
    for (const mpl::MapIndexRecord_t& record : index) {
        // Entries that name no map hold no map of the set.
        if (record.imageNumber == 0) {
            continue;
        }
        if (listed == listedIds.end() || *listed != record.mapId) {
            return false;
        }
        ++listed;
    }
    return true;
}

std::wstring FormatMapSetTooLarge(std::uint64_t estimate, std::uint64_t capacity) {
    const std::uint64_t capacityKb = (capacity + 512) / 1024;
    std::wstring estimateText;
    std::wstring capacityText;
    if (capacityKb <= std::numeric_limits<std::uint32_t>::max() && capacityKb < 1000) {
        const win::ResourceString_t kb(10101, __FILE__, __LINE__);
        estimateText = kb.Format1(std::to_wstring((estimate + 512) / 1024), __FILE__, __LINE__);
        capacityText = kb.Format1(std::to_wstring(capacityKb), __FILE__, __LINE__);
    } else {
        const int decimals = capacityKb <= 9999 ? 2 : 1;
        const win::ResourceString_t mb(10102, __FILE__, __LINE__);
        estimateText = mb.Format1(Fixed(static_cast<double>(estimate) / 1048576.0, decimals), __FILE__, __LINE__);
        capacityText = mb.Format1(Fixed(static_cast<double>(capacity) / 1048576.0, decimals), __FILE__, __LINE__);
    }
    return win::ResourceString_t(5746, __FILE__, __LINE__).Format({estimateText, capacityText}, __FILE__, __LINE__);
}

}  // namespace dvx
