/*
 * Builds the texts of the driver's failures from the values at the throw and passes them, with the
 * file and line, up to the base class. Failures of the card go through Exception_t, so one handler
 * for it takes them as a group. The three programmer hold failures derive from glo::Exception_t
 * directly and the device errors from win::Error_t, so a handler for usb::Exception_t does not see
 * those. Values a handler may need apart from the text are kept in members.
 */
#include "USB_Exception.h"

#include "GLO_String.h"
#include "WIN_Utilities.h"

#include <cstring>
#include <cwchar>

namespace usb {

namespace {

// Lower-case digits without prefix or padding, so 10 becomes "a" and not "0a". A 32-bit value
// takes eight digits at most, which fits the buffer with its terminator.
std::wstring Hex(unsigned value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%x", value);
    return text;
}

std::wstring UnknownCardText(const CardId_t& id) {
    return L"Unknown data card (Mfr=0x" + Hex(id[0]) + L" Dev=0x" + Hex(id[1]) + L")";
}

// The first three values are printed as exponents of two, not as sizes: a PageSize of 9 stands for
// 512 bytes.
std::wstring UnknownGeometryText(const CardGeometry_t& g) {
    return L"Unknown aviation data card geometry\n"
           L"  DevSize: " + std::to_wstring(g.deviceSizeExponent) + L"\n"
           L"  BlockSize: " + std::to_wstring(g.blockSizeExponent) + L"\n"
           L"  PageSize: " + std::to_wstring(g.pageSizeExponent) + L"\n"
           L"  SpareSize: " + std::to_wstring(g.spareSize) + L"\n"
           L"  EraseBytes: " + std::to_wstring(g.eraseAddressBytes) + L"\n"
           L"  ReadWriteBytes: " + std::to_wstring(g.readWriteAddressBytes) + L"\n";
}

}  // namespace

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

DataCardMissing_t::DataCardMissing_t(const char* file, unsigned line)
    : Exception_t(file, line, L"Data card is missing") {}

// The text is made from the parameter, because the base class is constructed before m_cardId has
// its value.
DataCardUnknown_t::DataCardUnknown_t(const char* file, unsigned line, const CardId_t& cardId)
    : Exception_t(file, line, UnknownCardText(cardId)), m_cardId(cardId) {}

CardCorrupted_t::CardCorrupted_t(const char* file, unsigned line, const std::wstring& message)
    : Exception_t(file, line, message) {}

BbtCorrupted_t::BbtCorrupted_t(const char* file, unsigned line) : CardCorrupted_t(file, line, L"BBT is corrupted") {}

PageCorrupted_t::PageCorrupted_t(const char* file, unsigned line, std::uint32_t page)
    : CardCorrupted_t(file, line, L"Data card is corrupted at page 0x" + Hex(page)), m_page(page) {}

PageSizeUnknown_t::PageSizeUnknown_t(const char* file, unsigned line, unsigned pageSizeExponent)
    : Exception_t(file, line, L"No page format for pages of 2^" + std::to_wstring(pageSizeExponent) + L" bytes"),
      m_pageSizeExponent(pageSizeExponent) {}

AvtnDataCardUnknown_t::AvtnDataCardUnknown_t(const char* file, unsigned line, const CardGeometry_t& geometry)
    : Exception_t(file, line, UnknownGeometryText(geometry)) {}

AvtnDataCardUnknown_t::AvtnDataCardUnknown_t(const char* file, unsigned line, const std::wstring& message)
    : Exception_t(file, line, message) {}

AvtnRegionInvalid_t::AvtnRegionInvalid_t(const char* file, unsigned line, std::uint32_t region)
    : Exception_t(file, line,
                  L"Region " + std::to_wstring(region) + L" is not a valid region " +
                      L"number for transfer to an aviation data card."),
      m_region(region) {}

ProgrammerInUse_t::ProgrammerInUse_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, L"The card programmer is in use by another transfer.") {}

// The error must be the errno value saved at the failed call, since later calls may change errno.
// It serves twice: as readable text in the message and as the number a handler can test.
ProgrammerHoldRefused_t::ProgrammerHoldRefused_t(const char* file, unsigned line, const std::wstring& folder,
                                                 int error)
    : glo::Exception_t(file, line,
                       L"The card programmer's lock file cannot be made or opened in the folder \"" + folder +
                           L"\" (" + glo::NarrowToWide(std::strerror(error), glo::Utf8CodePage, true) + L")."),
      m_folder(folder),
      m_error(error) {}

ProgrammerHoldPlanted_t::ProgrammerHoldPlanted_t(const char* file, unsigned line,
                                                 const win::DeviceHold_t::Planted_t& planted)
    : glo::Exception_t(file, line, win::PlantedHoldText(win::ResourceText(40005), planted)) {}

// Construct this before another call can change the thread's last error; a code already at hand
// goes to the overload below.
EzUsbDeviceError_t::EzUsbDeviceError_t(const char* file, unsigned line) : win::Error_t(file, line) {}

EzUsbDeviceError_t::EzUsbDeviceError_t(const char* file, unsigned line, std::uint32_t code)
    : win::Error_t(file, line, code) {}

}  // namespace usb
