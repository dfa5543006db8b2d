#pragma once
// Failures of the card programmer driver.

#include "GLO_Exception.h"
#include "USB_CardGeometry.h"
#include "WIN_DeviceHold.h"
#include "WIN_Error.h"

#include <cstdint>
#include <string>

namespace usb {

// Failure of the card driver; callers catch the driver's exceptions as a group.
class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// "Data card is missing"
class DataCardMissing_t : public Exception_t {
public:
    DataCardMissing_t(const char* file, unsigned line);
};

// "Unknown data card (Mfr=0x98 Dev=0xa2)"; keeps the card identification.
class DataCardUnknown_t : public Exception_t {
public:
    DataCardUnknown_t(const char* file, unsigned line, const CardId_t& cardId);
    const CardId_t& GetCardId() const { return m_cardId; }

private:
    CardId_t m_cardId;
};

// A card whose contents cannot be trusted: "Data card is corrupted", or the
// message of one of the two kinds below.
class CardCorrupted_t : public Exception_t {
public:
    CardCorrupted_t(const char* file, unsigned line, const std::wstring& message = L"Data card is corrupted");
};

// A bad-block table record with a wrong count or checksum: "BBT is corrupted".
class BbtCorrupted_t : public CardCorrupted_t {
public:
    BbtCorrupted_t(const char* file, unsigned line);
};

// A page read from the card that can neither be accepted nor repaired:
// "Data card is corrupted at page 0x" and the page number in lower-case hex.
class PageCorrupted_t : public CardCorrupted_t {
public:
    PageCorrupted_t(const char* file, unsigned line, std::uint32_t page);
    std::uint32_t GetPage() const { return m_page; }

private:
    std::uint32_t m_page;
};

// A chip whose pages have no format here: "No page format for pages of 2^"
// and the page size exponent.
class PageSizeUnknown_t : public Exception_t {
public:
    PageSizeUnknown_t(const char* file, unsigned line, unsigned pageSizeExponent);
    unsigned GetPageSizeExponent() const { return m_pageSizeExponent; }

private:
    unsigned m_pageSizeExponent;
};

// A geometry that is none of the aviation card kinds; the message lists it.
class AvtnDataCardUnknown_t : public Exception_t {
public:
    AvtnDataCardUnknown_t(const char* file, unsigned line, const CardGeometry_t& geometry);
    // An aviation geometry whose card cannot be used as one, said in the message.
    AvtnDataCardUnknown_t(const char* file, unsigned line, const std::wstring& message);
};

// "Region 5 is not a valid region number for transfer to an aviation data
// card."
class AvtnRegionInvalid_t : public Exception_t {
public:
    AvtnRegionInvalid_t(const char* file, unsigned line, std::uint32_t region);
    std::uint32_t GetRegion() const { return m_region; }

private:
    std::uint32_t m_region;
};

// Another transfer holds the card programmer (USB_ProgrammerHold.h): the
// card was not opened and nothing was sent to it. No failure of the card or
// the programmer, so none of the driver's group.
class ProgrammerInUse_t : public glo::Exception_t {
public:
    ProgrammerInUse_t(const char* file, unsigned line);
};

// This user cannot hold the card programmer: the device folder does not let
// its hold file be made, or the file there be opened; nothing was sent to
// the programmer.
class ProgrammerHoldRefused_t : public glo::Exception_t {
public:
    ProgrammerHoldRefused_t(const char* file, unsigned line, const std::wstring& folder, int error);
    const std::wstring& GetFolder() const { return m_folder; }
    // The errno value.
    int GetError() const { return m_error; }

private:
    std::wstring m_folder;
    int m_error;
};

// Something no transfer can hold stands in the place of the programmer's
// hold file (win::DeviceHold_t::Planted): the message says what it is and
// whose (40000); nothing was sent to the programmer.
class ProgrammerHoldPlanted_t : public glo::Exception_t {
public:
    ProgrammerHoldPlanted_t(const char* file, unsigned line, const win::DeviceHold_t::Planted_t& planted);
};

// A device file that cannot be opened or a control request that failed,
// with the Windows error code of the driver.
class EzUsbDeviceError_t : public win::Error_t {
public:
    // Takes the calling thread's last error.
    EzUsbDeviceError_t(const char* file, unsigned line);
    EzUsbDeviceError_t(const char* file, unsigned line, std::uint32_t code);
};

}  // namespace usb
