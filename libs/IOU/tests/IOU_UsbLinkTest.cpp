// The USB link against a scripted device file: opening, the two readers,
// the packet format both ways, failures and the end of the link.
#include "IOU_ScriptedDriver.h"

#include "GLO_Exception.h"
#include "IOU_Exception.h"
#include "IOU_UsbLink.h"
#include "IOU_UsbReceiver.h"
#include "WIN_StopWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using ioutest::Bytes_t;
using ioutest::Packet;
using ioutest::U32;

// Neighbouring bytes differ by 7, so data shifted by one byte does not compare equal. Pattern(3,
// 1) is 1, 8, 15; the values wrap modulo 256 and repeat after 256 bytes.
Bytes_t Pattern(std::size_t size, std::uint8_t seed = 0) {
    Bytes_t bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return bytes;
}

// The range from + count must lie within bytes; nothing checks it.
Bytes_t Slice(const Bytes_t& bytes, std::size_t from, std::size_t count) {
    return Bytes_t(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

class IouUsbLink : public ::testing::Test {
protected:
    // The answers are in place before a test calls Open, because opening waits for them. A test
    // that wants another unit calls AnswerSession again first, which replaces this one.
    IouUsbLink() { file->AnswerSession(0xD09F1A21u, 4096); }

    std::unique_ptr<iou::UsbLink_t> Open() {
        return std::make_unique<iou::UsbLink_t>(abort, L"\\\\.\\scripted", false, driver);
    }

    // The writes after the two of the session.
    std::vector<Bytes_t> Sent() const {
        // Needs a link that opened successfully, since with fewer than two writes the range would
        // start past the end.
        const std::vector<Bytes_t> writes = file->Writes();
        return std::vector<Bytes_t>(writes.begin() + 2, writes.end());
    }

    // Declared before driver, whose initialiser copies this pointer.
    std::shared_ptr<ioutest::ScriptedFile_t> file = std::make_shared<ioutest::ScriptedFile_t>();
    ioutest::ScriptedDriver_t driver{file};
    win::Event_t abort{true, false};
};

TEST_F(IouUsbLink, OpensWithTheSessionAndTheUnitsSize) {
    const auto link = Open();
    EXPECT_EQ(link->GetUnitId(), 0xD09F1A21u);
    EXPECT_EQ(link->GetMaxDataSize(), 4084);  // 4096 less the header
    EXPECT_EQ(link->GetTimeout(), 3000u);
    // The full list is compared, so an extra or reordered write during opening fails too.
    EXPECT_EQ(file->Writes(), (std::vector<Bytes_t>{Packet(0, 5), Packet(0, 16)}));
}

TEST_F(IouUsbLink, RefusesADriverItCannotUse) {
    struct Case_t {
        const char* what;
        void (*setUp)(ioutest::ScriptedFile_t&, ioutest::ScriptedDriver_t&);
        bool future;
    };
    const Case_t cases[] = {
        {"a newer interface", [](ioutest::ScriptedFile_t& f, ioutest::ScriptedDriver_t&) { f.version = 2; }, true},
        {"a short version", [](ioutest::ScriptedFile_t& f, ioutest::ScriptedDriver_t&) { f.versionBytes = 3; }, false},
        {"a packet size of 0", [](ioutest::ScriptedFile_t& f, ioutest::ScriptedDriver_t&) { f.packetSize = 0; }, false},
        {"no device", [](ioutest::ScriptedFile_t&, ioutest::ScriptedDriver_t& d) { d.openError = win::ErrorFileNotFound; },
         false},
    };
    for (const Case_t& c : cases) {
        // A fresh file and driver for each case keep one case's settings out of the next.
        auto scripted = std::make_shared<ioutest::ScriptedFile_t>();
        ioutest::ScriptedDriver_t other(scripted);
        c.setUp(*scripted, other);
        // The future flag says which handler must be reached: version 2 alone has to arrive as
        // FutureApi_t, the other three as Exception_t with a message.
        try {
            iou::UsbLink_t link(abort, L"\\\\.\\scripted", false, other);
            ADD_FAILURE() << c.what;
        } catch (const iou::FutureApi_t&) {
            EXPECT_TRUE(c.future) << c.what;
        } catch (const iou::Exception_t& e) {
            EXPECT_FALSE(c.future) << c.what;
            EXPECT_FALSE(e.GetMessage().empty()) << c.what;
        }
        EXPECT_TRUE(scripted->Writes().empty()) << c.what;  // nothing was sent
    }
}

TEST_F(IouUsbLink, RefusesAnAbsurdMaximumTransferSize) {
    // The first two leave no room for data after the 12-byte header, and the third is above the
    // limit of 1048576.
    for (const std::uint32_t size : {0u, 12u, 0x80000000u}) {
        auto scripted = std::make_shared<ioutest::ScriptedFile_t>();
        scripted->AnswerSession(7, size);
        ioutest::ScriptedDriver_t other(scripted);
        // The size is refused on the reader's thread, so the exception seen here has been handed
        // over to the thread that opens the link.
        EXPECT_THROW(iou::UsbLink_t(abort, L"\\\\.\\scripted", false, other), iou::Exception_t) << size;
        EXPECT_EQ(scripted->ReadsInFlight(), 0);  // the readers ended with the failed open
    }
}

TEST_F(IouUsbLink, AUnitThatNeverStartsTheSessionTimesOut) {
    // The unit still would answer 16, but packet 6 never comes, so opening gives up after its full
    // wait of 3000.
    file->AnswerSession(std::nullopt, 4096);
    const win::StopWatch_t watch;
    EXPECT_THROW(Open(), glo::Timeout_t);
    EXPECT_GE(watch.GetElapsed(), 3000u);
}

TEST_F(IouUsbLink, AUnitThatNeverTellsItsSizeGets255) {
    // Here 6 arrives and 17 does not. Opening still succeeds, with the fallback size in place of
    // an announced one.
    file->AnswerSession(42, std::nullopt);
    const auto link = Open();
    EXPECT_EQ(link->GetMaxDataSize(), 255);
    EXPECT_EQ(link->GetUnitId(), 42u);
}

TEST_F(IouUsbLink, WritesInPiecesWithAZeroLengthPacketAfterAFullOne) {
    const auto link = Open();
    const Bytes_t data52 = Pattern(52);
    link->SendFrame(iol::Frame_t(254, data52), 1000);  // 64 bytes: a whole USB packet
    const Bytes_t data5000 = Pattern(5000, 1);
    link->SendFrame(iol::Frame_t(36, data5000), 1000);  // 5012 bytes: no zero-length packet
    const Bytes_t data8180 = Pattern(8180, 2);
    link->SendFrame(iol::Frame_t(36, data8180), 1000);  // 8192 bytes
    const Bytes_t big = Packet(20, 36, data5000);
    const Bytes_t bigger = Packet(20, 36, data8180);
    // The scripted packet size is 64. 5012 bytes go out as 4096 and 916 and end 20 bytes into a
    // packet, so no empty write follows. 8192 bytes are two full pieces and exactly 128 packets,
    // so one does.
    EXPECT_EQ(Sent(), (std::vector<Bytes_t>{Packet(20, 254, data52), Bytes_t(), Slice(big, 0, 4096),
                                            Slice(big, 4096, 916), Slice(bigger, 0, 4096), Slice(bigger, 4096, 4096),
                                            Bytes_t()}));
}

TEST_F(IouUsbLink, AShortWriteGoesOnAfterTheBytesItMoved) {
    const auto link = Open();
    // Set after opening, or the session's own writes would use the result up. Of the 312 bytes the
    // first write moves 100, and the second must carry the remaining 212 from there.
    file->writeResults = {{win::ErrorSuccess, 100}};
    const Bytes_t data = Pattern(300);
    link->SendFrame(iol::Frame_t(36, data), 1000);
    const Bytes_t packet = Packet(20, 36, data);
    EXPECT_EQ(Sent(), (std::vector<Bytes_t>{Slice(packet, 0, 100), Slice(packet, 100, 212)}));
}

TEST_F(IouUsbLink, WriteFailures) {
    const auto link = Open();
    file->writeResults = {{win::ErrorTimeout, 0}};
    EXPECT_THROW(link->SendFrame(iol::Frame_t(10), 100), glo::Timeout_t);
    file->writeResults = {{win::ErrorIoDevice, 0}};
    try {
        link->SendFrame(iol::Frame_t(10), 100);
        FAIL();
    } catch (const iou::Exception_t& e) {
        // The text starts with the Windows error code, 1117 for an I/O device error; the seven
        // characters are the code and its separator.
        EXPECT_EQ(e.GetMessage().substr(0, 7), L"1117 : ");
    }
    // A failed write is raised once and not stored, unlike a reader's failure, so the next send
    // works.
    link->SendFrame(iol::Frame_t(10), 100);  // still usable
    // The event is manual-reset and stays set, so both the send and the receive after it end with
    // Terminate_t.
    abort.Set();
    EXPECT_THROW(link->SendFrame(iol::Frame_t(10), 100), glo::Terminate_t);
    EXPECT_THROW(link->GetFrame(100), glo::Terminate_t);
}

TEST_F(IouUsbLink, InterruptPacketsOfAWholeReadEndWithAnEmptyOne) {
    const auto link = Open();
    // 64 bytes exactly: complete only with the empty completion after it.
    const Bytes_t exact = Packet(20, 100, Pattern(52));
    file->QueueInterrupt(exact);
    // 52 data bytes and the header fill the 64-byte read, so the reader cannot yet know that the
    // packet is over and must hold it back.
    EXPECT_THROW(link->GetFrame(200), glo::Timeout_t);
    file->QueueInterrupt(Bytes_t());
    const iol::Frame_t first = link->GetFrame(1000);
    EXPECT_EQ(first.GetId(), 100);
    EXPECT_EQ(first.GetData(), Pattern(52));
    // 100 bytes: a full read, then the rest.
    const Bytes_t longer = Packet(20, 101, Pattern(88, 3));
    // The second piece, 36 bytes, is shorter than the read and ends the packet by itself, so no
    // empty completion is queued here.
    file->QueueInterrupt(Slice(longer, 0, 64));
    file->QueueInterrupt(Slice(longer, 64, 36));
    EXPECT_EQ(link->GetFrame(1000).GetData(), Pattern(88, 3));
}

TEST_F(IouUsbLink, BulkBurstsAfterTheAnnouncement) {
    const auto link = Open();
    const Bytes_t exact = Packet(20, 90, Pattern(4084));  // 4096 bytes: ends with an empty read
    const Bytes_t longer = Packet(20, 91, Pattern(5000, 5));
    // The first 4096 bytes fill the read, and the empty piece ends that packet. The next 4096 go
    // on with 916, a short read that ends the 5012-byte packet. The last piece is a bare header,
    // and the empty queue after it ends the burst.
    file->Announce({exact, Bytes_t(), Slice(longer, 0, 4096), Slice(longer, 4096, 916), Packet(20, 92)});
    // Queued in arrival order; the second and third need no waiting.
    const iol::Frame_t a = link->GetFrame(1000);
    const iol::Frame_t b = link->GetFrame(0);
    const iol::Frame_t c = link->GetFrame(0);
    EXPECT_EQ(a.GetId(), 90);
    EXPECT_EQ(a.GetData(), Pattern(4084));
    EXPECT_EQ(b.GetData(), Pattern(5000, 5));
    EXPECT_EQ(c.GetId(), 92);
    EXPECT_EQ(c.GetSize(), 0u);
    // After the burst's end the reader waits for the next announcement.
    file->QueueBulk(Packet(20, 93));
    EXPECT_THROW(link->GetFrame(200), glo::Timeout_t);
    // The piece is still queued, so the time-out came from the reader not reading, not from a
    // packet lost on the way.
    EXPECT_EQ(file->BulkLeft(), 1u);
    file->QueueInterrupt(Packet(0, 2));
    EXPECT_EQ(link->GetFrame(1000).GetId(), 93);
}

TEST_F(IouUsbLink, ACancelEndsAReceiveWhosePacketsAreAlreadyQueued) {
    const auto link = Open();
    // The empty piece ends the burst: once the reader has taken it, the
    // packets before it are queued.
    file->Announce({Packet(20, 90), Packet(20, 91), Packet(20, 92), Bytes_t()});
    EXPECT_EQ(link->GetFrame(1000).GetId(), 90);
    const win::StopWatch_t watch;
    // Waits until the reader has taken the empty piece too, so the abort below meets packets
    // already queued and not a burst in progress. The limit of 5000 keeps a stuck reader from
    // hanging the test.
    while (file->BulkLeft() != 0) {
        ASSERT_LT(watch.GetElapsed(), 5000u);
        std::this_thread::yield();
    }
    abort.Set();
    // The abort event wins over a waiting packet, with a zero time-out as well as with none.
    EXPECT_THROW(link->GetFrame(0), glo::Terminate_t);
    EXPECT_THROW(link->GetFrame(iol::NoTimeout), glo::Terminate_t);
    // Once the transfer takes the cancel back, the packets are still there.
    abort.Reset();
    // The aborted calls took nothing from the queue, so the frames continue with 91, in order.
    EXPECT_EQ(link->GetFrame(0).GetId(), 91);
    EXPECT_EQ(link->GetFrame(0).GetId(), 92);
}

TEST_F(IouUsbLink, AReaderFailureStaysWithTheLink) {
    const auto link = Open();
    file->QueueInterrupt(Bytes_t(), win::ErrorIoDevice);
    std::wstring first;
    try {
        // With no time-out, only the reader's failure can end this wait, so a hand-over that does
        // not wake the user's thread would hang here.
        link->GetFrame(iol::NoTimeout);
        FAIL();
    } catch (const iou::Exception_t& e) {
        first = e.GetMessage();
        EXPECT_EQ(first.substr(0, 7), L"1117 : ");
    }
    // Repeated because raising the failure resets its event: the later calls must find the stored
    // failure itself. Receive and send both have to give the same message as the first time.
    for (int i = 0; i < 2; ++i) {
        try {
            link->GetFrame(0);
            FAIL();
        } catch (const iou::Exception_t& e) {
            EXPECT_EQ(e.GetMessage(), first);
        }
        try {
            link->SendFrame(iol::Frame_t(10), iol::NoTimeout);
            FAIL();
        } catch (const iou::Exception_t& e) {
            EXPECT_EQ(e.GetMessage(), first);
        }
    }
}

TEST_F(IouUsbLink, AMalformedPacketEndsItsReader) {
    const auto link = Open();
    // The header is consistent, with one byte claimed and one present, so the packet passes
    // Dispatch and is refused by the size check for id 2.
    file->QueueInterrupt(Packet(0, 2, Bytes_t{1}));  // data available carries nothing
    EXPECT_THROW(link->GetFrame(1000), iou::Exception_t);
    // The failure came from a reader, yet sending is refused too, as the link as a whole has
    // failed.
    EXPECT_THROW(link->SendFrame(iol::Frame_t(10), 100), iou::Exception_t);
}

TEST_F(IouUsbLink, TheEndCancelsAndWaitsForBothReaders) {
    auto link = Open();
    const win::StopWatch_t watch;
    link.reset();
    // An interrupt read is normally waiting at this point with nothing queued, so a quick end
    // shows that closing wakes it and does not wait for data.
    EXPECT_LT(watch.GetElapsed(), 1000u);
    EXPECT_GE(file->Cancels(), 1);
    // The count is read after reset returns, so zero means that no reader is still inside the
    // scripted file.
    EXPECT_EQ(file->ReadsInFlight(), 0);
}

// Dispatch on its own: what a packet does, and which ones are malformed.
TEST(IouUsbReceiver, DispatchesByLayerAndId) {
    iou::UsbReceiver_t receiver;
    auto dispatch = [&](const Bytes_t& bytes) {
        // The buffer is made for 64 bytes and the copy is unchecked, so packets given to this
        // helper must not be longer. AddUsed then records the length that Dispatch compares with
        // the header.
        iou::UsbReceiver_t::Packet_t packet(new iol::RawBytes_t(64, 64));
        std::copy(bytes.begin(), bytes.end(), packet->PrepareRead());
        packet->AddUsed(static_cast<std::uint32_t>(bytes.size()));
        receiver.Dispatch(packet);
    };
    dispatch(Packet(20, 254));        // before the session: dropped
    dispatch(Packet(0, 2));           // not counted yet
    // A valid size, which would give 87 after the session has started; the 0 expected below shows
    // that it was ignored.
    dispatch(Packet(0, 17, U32(99)));
    dispatch(Packet(7, 1));           // another layer
    EXPECT_FALSE(receiver.TakePacket());
    EXPECT_FALSE(receiver.GetDataAvailable().Wait(0));
    EXPECT_EQ(receiver.GetMaxDataSize(), 0u);

    dispatch(Packet(0, 6, U32(1234)));
    EXPECT_TRUE(receiver.IsSessionStarted());
    EXPECT_EQ(receiver.GetUnitId(), 1234u);
    dispatch(Packet(0, 6, U32(99)));  // always taken
    EXPECT_EQ(receiver.GetUnitId(), 99u);
    dispatch(Packet(0, 2));
    EXPECT_TRUE(receiver.GetDataAvailable().Wait(0));
    // The smallest size accepted, leaving one data byte. The value 12 in the list below is the
    // nearest one refused.
    dispatch(Packet(0, 17, U32(13)));
    EXPECT_EQ(receiver.GetMaxDataSize(), 1u);
    dispatch(Packet(20, 255, Bytes_t{1, 2}));
    EXPECT_TRUE(receiver.GetPacketQueued().Wait(0));
    EXPECT_TRUE(receiver.TakePacket());
    // Unknown ids have no expected data size, so three bytes raise nothing as long as the header
    // agrees with them.
    dispatch(Packet(0, 99, Bytes_t{1, 2, 3}));  // an unknown transport packet

    // The first two fail in Dispatch on length alone, the rest in DispatchTransport. The cases for
    // ids 2 and 17 rely on the session started above, as without it they would be ignored and not
    // raise.
    const Bytes_t malformed[] = {
        Bytes_t(11, 0),                        // shorter than the header
        Slice(Packet(20, 1, Bytes_t{1, 2}), 0, 13),  // fewer data bytes than it says
        Packet(0, 2, Bytes_t{0}),
        Packet(0, 6, Bytes_t{1, 2, 3}),
        Packet(0, 17, Bytes_t{1, 2, 3, 4, 5}),
        Packet(0, 17, U32(12)),
        Packet(0, 17, U32(iou::LargestTransferSize + 1)),
    };
    for (const Bytes_t& bytes : malformed) {
        EXPECT_THROW(dispatch(bytes), iou::Exception_t) << bytes.size();
    }
}

}  // namespace
