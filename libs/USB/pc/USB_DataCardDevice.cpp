/*
 * Turns data card operations into vendor requests and bulk transfers of the EZ-USB base class.
 * BeginRead, BeginWrite and EraseBlocks check the start address, pack their arguments into a wire
 * block and send it as a vendor request, while the data itself moves through ReceiveData and
 * SendData on two separate bulk pipes. Nothing here records whether a transfer is open, so the
 * order of begin, move and end rests with the caller. Failures arrive as exceptions from the base
 * class.
 */
#include "USB_DataCardDevice.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "impl/USB_WireBlocks.h"

#include <cstring>

namespace usb {

namespace {

// The start must lie on a unit of the given size; a size of 0 allows start 0 only.
void CheckAligned(std::uint32_t start, std::uint32_t size) {
    // The mask works for powers of two only: with size 512, start 1024 gives 0 and passes, while
    // 1000 gives 488 and throws.
    if ((start & (size - 1)) != 0) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
}

}  // namespace

DataCardDevice_t::DataCardDevice_t(win::Event_t& abortEvent, const std::wstring& devicePath)
    : EzUsbDevice_t(abortEvent, devicePath) {}

void DataCardDevice_t::ReceiveData(void* buffer, std::uint32_t size, std::uint32_t& received) {
    BulkRead(impl::PipeIn, buffer, size, received);
}

void DataCardDevice_t::SendData(const void* data, std::uint32_t size, std::uint32_t& sent) {
    BulkWrite(impl::PipeOut, data, size, sent);
}

void DataCardDevice_t::BeginRead(std::uint8_t chip, std::uint32_t start, std::uint8_t addressBytes,
                                 std::uint32_t pageLength, bool readFlag) {
    CheckAligned(start, pageLength);
    // The flag travels inside the length word and is inverted: the bit is set when readFlag is
    // false, so pageLength must leave that bit free.
    const std::uint32_t length = readFlag ? pageLength : (pageLength | impl::ReadFlagClearBit);
    const impl::TransferBlock_t block = impl::EncodeTransferBlock(chip, addressBytes, start, length);
    VendorRequestOut(impl::RequestBeginRead, block.data(), block.size(), 0, 0);
}

void DataCardDevice_t::ReadCardId(CardId_t& cardId) {
    // VendorRequestIn does not report how many bytes came, so bytes a short answer leaves out read
    // as zero.
    cardId.fill(0);
    VendorRequestIn(impl::RequestCardId, cardId.data(), cardId.size(), 0, 0);
}

void DataCardDevice_t::EndRead() { VendorRequestOut(impl::RequestEndRead, nullptr, 0, 0, 0); }

void DataCardDevice_t::EraseBlocks(std::uint8_t chip, std::uint32_t start, std::uint8_t addressBytes,
                                   std::uint32_t blockCount, std::uint32_t blockSize) {
    CheckAligned(start, blockSize);
    const impl::EraseBlock_t block = impl::EncodeEraseBlock(chip, addressBytes, start, blockCount, blockSize);
    VendorRequestOut(impl::RequestErase, block.data(), block.size(), 0, 0);
}

void DataCardDevice_t::BeginWrite(std::uint8_t chip, std::uint32_t start, std::uint8_t addressBytes,
                                  std::uint32_t pageLength) {
    CheckAligned(start, pageLength);
    const impl::TransferBlock_t block = impl::EncodeTransferBlock(chip, addressBytes, start, pageLength);
    VendorRequestOut(impl::RequestBeginWrite, block.data(), block.size(), 0, 0);
}

void DataCardDevice_t::EndWrite() { VendorRequestOut(impl::RequestEndWrite, nullptr, 0, 0, 0); }

std::wstring DataCardDevice_t::GetDescription() {
    char text[impl::DescriptionSize] = {};
    VendorRequestIn(impl::RequestDescription, text, sizeof text, 0, 0);
    // A description that fills all 64 bytes has no NUL: it ends with the buffer.
    const std::string narrow(text, ::strnlen(text, sizeof text));
    return glo::StringToWide(narrow, win::AsciiCodePage());
}

bool DataCardDevice_t::IsHighSpeed() { return GetDescription().find(L"HS Card Programmer") != std::wstring::npos; }

void DataCardDevice_t::ReadStatus(std::uint32_t chip, std::uint32_t sequence) {
    impl::StatusBlock_t block{};
    std::uint32_t received = 0;
    // A short bulk read does not throw, so the received count goes on to CheckStatusBlock with the
    // block.
    ReceiveData(block.data(), block.size(), received);
    impl::CheckStatusBlock(block, received, chip, sequence);
}

// With the abort event set and no hold in force, the first AbortPipe ends in Terminate_t, so
// clean-up after an abort needs m_abortHolds above zero.
void DataCardDevice_t::AbortTransfers() {
    AbortPipe(impl::PipeIn);
    AbortPipe(impl::PipeOut);
}

}  // namespace usb
