#pragma once
// The requests of the data card programmer on one connection.

#include "USB_CardGeometry.h"
#include "USB_EzUsbDevice.h"

#include <cstdint>
#include <string>

namespace usb {

class DataCardDevice_t : public EzUsbDevice_t {
public:
    DataCardDevice_t(win::Event_t& abortEvent, const std::wstring& devicePath);

    // Bulk data from the programmer (pipe 0): pages, read-back data, status blocks.
    void ReceiveData(void* buffer, std::uint32_t size, std::uint32_t& received);
    // Bulk data to the programmer (pipe 1).
    void SendData(const void* data, std::uint32_t size, std::uint32_t& sent);

    // Starts a read at start, which must lie on a page of pageLength (a page
    // length of 0, the streamed read of a NOR card, requires start 0); the
    // data then arrives on pipe 0 until EndRead. glo::Exception_t with an
    // empty message for a misaligned start, before anything is sent.
    void BeginRead(std::uint8_t chip, std::uint32_t start, std::uint8_t addressBytes, std::uint32_t pageLength,
                   bool readFlag);
    void ReadCardId(CardId_t& cardId);
    void EndRead();
    // Erases blockCount blocks from start (on a block); one status block per
    // erased block follows on pipe 0 (see ReadStatus).
    void EraseBlocks(std::uint8_t chip, std::uint32_t start, std::uint8_t addressBytes, std::uint32_t blockCount,
                     std::uint32_t blockSize);
    void BeginWrite(std::uint8_t chip, std::uint32_t start, std::uint8_t addressBytes, std::uint32_t pageLength);
    void EndWrite();

    // The programmer's description text.
    std::wstring GetDescription();
    // True when the description contains "HS Card Programmer".
    bool IsHighSpeed();
    // Receives and checks the status block of one erased block; glo::Exception_t
    // with an empty message when it is short or not the one expected.
    void ReadStatus(std::uint32_t chip, std::uint32_t sequence);
    // Aborts pipe 0 and then pipe 1, releasing a transfer another thread waits in.
    void AbortTransfers();
};

}  // namespace usb
