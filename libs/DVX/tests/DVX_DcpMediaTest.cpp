#include "DVX_DataCardProgrammer.h"
#include "DVX_DcpMedia.h"
#include "GLO_Exception.h"
#include "USB_Exception.h"
#include "USB_NandFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace nandtest;

class DcpMediaTest : public NandCardTest {
protected:
    void SetUp() override { Create("--chip 98:73 --bad-blocks 5,9"); }

    std::unique_ptr<dvx::DcpMedia_t> OpenMedia(bool readOnly = false) {
        auto media = std::make_unique<dvx::DcpMedia_t>(kPath, m_abort, readOnly);
        Events();
        return media;
    }
    // The card requests that touch data: reads, writes and erases.
    Lines DataEvents() {
        Lines found;
        for (const std::string& e : Events()) {
            if (e.rfind("read ", 0) == 0 || e.rfind("write ", 0) == 0 || e.rfind("erase ", 0) == 0) {
                found.push_back(e);
            }
        }
        return found;
    }
    void ReadBlock(dvx::DcpMedia_t& media, std::uint32_t block) {
        Bytes byte(1);
        media.Seek(block * kBlock + 7);
        media.Read(byte.data(), 1);
    }
};

TEST_F(DcpMediaTest, AOneByteWriteLoadsTheBlockAndWritesItBackOnceAtTheFlush) {
    auto media = OpenMedia();
    EXPECT_EQ(media->GetBlockSize(), kBlock);
    EXPECT_EQ(media->GetSize(), (16u << 20) - 2 * kBlock);
    EXPECT_EQ(media->GetName(), kPath);
    media->Seek(3 * kBlock + 100);
    const std::uint8_t byte = 0x5A;
    media->Write(&byte, 1);
    EXPECT_EQ(DataEvents(), Lines{"read 0 0xc000"});  // the whole block, nothing written
    media->Flush();
    const Lines flushed = DataEvents();
    EXPECT_EQ(Only(flushed, "erase"), Lines{"erase 0 0xc000 1"});
    EXPECT_EQ(Only(flushed, "write"), Lines{"write 0 0xc000"});
    media->Flush();
    media.reset();  // clean now: nothing more
    EXPECT_TRUE(DataEvents().empty());

    auto again = OpenMedia(true);
    Bytes back(3);
    again->Seek(3 * kBlock + 99);
    EXPECT_EQ(again->Read(back.data(), 3), 3u);
    EXPECT_EQ(back, (Bytes{0xFF, 0x5A, 0xFF}));
}

TEST_F(DcpMediaTest, AReadAcrossTwoBlocksCopiesThePartsOfEach) {
    const Bytes data = Pattern(2 * kBlock, 4);
    {
        auto card = Open();
        thr::Progress_t progress(2 * kBlock);
        card->EraseRange(kBlock, 2 * kBlock, progress);
        card->WriteAt(kBlock, data.data(), 2 * kBlock, progress);
    }
    auto media = OpenMedia(true);
    Bytes buffer(300);
    media->Seek(2 * kBlock - 100);
    EXPECT_EQ(media->Read(buffer.data(), 300), 300u);
    EXPECT_EQ(buffer, Bytes(data.begin() + kBlock - 100, data.begin() + kBlock + 200));
    EXPECT_EQ(DataEvents(), (Lines{"read 0 0x4000", "read 0 0x8000"}));
    // The position moved by the whole count: the next read continues there.
    EXPECT_EQ(media->Read(buffer.data(), 1), 1u);
    EXPECT_EQ(buffer[0], data[kBlock + 200]);
    EXPECT_TRUE(DataEvents().empty());
}

TEST_F(DcpMediaTest, BlocksSeenOnceGoThroughTheRecencyCacheWhenTheFrequentOnesAreUsedMore) {
    auto media = OpenMedia();
    for (std::uint32_t block = 10; block < 70; ++block) {
        ReadBlock(*media, block);
        ReadBlock(*media, block);  // count 2
    }
    EXPECT_EQ(DataEvents().size(), 60u);
    // Five blocks read once each, the first two written: the fifth evicts the
    // least recently used of four, block 100, dirty, so it is written back.
    const std::uint8_t byte = 1;
    for (std::uint32_t block = 100; block < 105; ++block) {
        media->Seek(block * kBlock);
        if (block < 102) {
            media->Write(&byte, 1);
        } else {
            media->Read(Bytes(1).data(), 1);
        }
    }
    const Lines events = DataEvents();
    EXPECT_EQ(Only(events, "read").size(), 5u);
    EXPECT_EQ(Only(events, "erase"), Lines{"erase 0 0x198000 1"});  // physical block 102 (2 bad before)
    // The frequent blocks and the last four stay: no card request.
    for (std::uint32_t block : {10u, 69u, 101u, 102u, 103u, 104u}) {
        ReadBlock(*media, block);
    }
    EXPECT_TRUE(DataEvents().empty());
    // Block 101, dirty and now the least recently used, goes first; the
    // clean ones after it write nothing.
    ReadBlock(*media, 110);
    EXPECT_EQ(Only(DataEvents(), "erase"), Lines{"erase 0 0x19c000 1"});
    for (std::uint32_t block = 111; block < 114; ++block) {
        ReadBlock(*media, block);
    }
    const Lines clean = DataEvents();
    EXPECT_EQ(Only(clean, "read").size(), 3u);
    EXPECT_TRUE(Only(clean, "erase").empty());
    EXPECT_TRUE(Only(clean, "write").empty());
}

TEST_F(DcpMediaTest, AFirstLookupReplacesTheOldestOfTheLowestCountWhenOneWasUsedOnce) {
    auto media = OpenMedia();
    for (std::uint32_t block = 10; block < 70; ++block) {
        ReadBlock(*media, block);
        if (block != 20 && block != 30) {
            ReadBlock(*media, block);
        }
    }
    DataEvents();
    ReadBlock(*media, 200);  // count 1 replaces block 20, the longest at count 1
    ReadBlock(*media, 201);  // and then block 30
    ReadBlock(*media, 202);  // count 1, now the lowest: block 200 goes
    EXPECT_EQ(DataEvents().size(), 3u);
    for (std::uint32_t block : {201u, 202u, 11u, 69u}) {
        ReadBlock(*media, block);
    }
    EXPECT_TRUE(DataEvents().empty());
    ReadBlock(*media, 20);
    ReadBlock(*media, 30);
    EXPECT_EQ(DataEvents().size(), 2u);  // both gone from memory
}

TEST_F(DcpMediaTest, AReadOnlyMediumRefusesEveryWriteAndAnEmptyReadTouchesNothing) {
    auto media = OpenMedia(true);
    EXPECT_TRUE(media->IsReadOnly());
    const std::uint8_t byte = 0;
    EXPECT_THROW(media->Write(&byte, 0), glo::Assert_t);
    EXPECT_THROW(media->Write(&byte, 1), glo::Assert_t);
    EXPECT_EQ(media->Read(nullptr, 0), 0u);
    EXPECT_TRUE(DataEvents().empty());
    // Beyond the capacity the card's own check refuses before any request.
    media->Seek(media->GetSize());
    EXPECT_THROW(media->Read(Bytes(1).data(), 1), glo::Assert_t);
}

// A table that reserves bytes at the card's end leaves its last block short:
// the medium reads and writes it up to the capacity, erases it whole.
TEST_F(DcpMediaTest, TheLastBlockEndsAtTheCapacity) {
    ReserveTableBytes({5, 9}, 3);
    auto media = OpenMedia();
    const std::uint32_t size = media->GetSize();
    ASSERT_EQ(size, (16u << 20) - 2 * kBlock - 3);
    media->Seek(size - 2);
    const std::uint8_t bytes[2] = {0x12, 0x34};
    media->Write(bytes, 2);
    EXPECT_THROW(media->Write(bytes, 1), glo::Assert_t);  // the capacity's own byte
    media->Flush();
    const Lines flushed = DataEvents();
    EXPECT_EQ(Only(flushed, "erase"), Lines{"erase 0 0xffc000 1"});
    EXPECT_EQ(Only(flushed, "write"), Lines{"write 0 0xffc000"});
    media.reset();

    auto again = OpenMedia(true);
    Bytes back(4);
    again->Seek(size - 4);
    EXPECT_EQ(again->Read(back.data(), 4), 4u);
    EXPECT_EQ(back, (Bytes{0xFF, 0xFF, 0x12, 0x34}));
    EXPECT_THROW(again->Read(back.data(), 1), glo::Assert_t);
}

TEST_F(DcpMediaTest, NoCardInTheProgrammerFailsTheConstruction) {
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.card.inserted = false; });
    EXPECT_THROW(dvx::DcpMedia_t(kPath, m_abort, true), usb::DataCardMissing_t);
}

TEST_F(DcpMediaTest, ACardPulledInTheWriteBackFailsTheFlushAndTheDestructorWritesNothingMore) {
    auto media = OpenMedia();
    const Bytes data = Pattern(2 * kBlock, 9);
    media->Seek(20 * kBlock);
    media->Write(data.data(), 2 * kBlock);
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.faults.pullCardAfter = 4096; });
    EXPECT_FALSE(media->HasChangedCard());
    EXPECT_ANY_THROW(media->Flush());
    EXPECT_TRUE(media->HasChangedCard());
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.card.inserted = true; });
    Events();
    EXPECT_NO_THROW(media.reset());
    EXPECT_TRUE(DataEvents().empty());
}

// A dirty block evicted to make room is written back where no exception may
// leave: when that fails, the failure is kept and raised by the operation
// that evicted it, the next ones and the flush, and nothing more is written.
TEST_F(DcpMediaTest, AFailedWriteBackOfAnEvictedBlockIsRaisedFromThenOn) {
    auto media = OpenMedia();
    for (std::uint32_t block = 10; block < 70; ++block) {
        ReadBlock(*media, block);
        ReadBlock(*media, block);
    }
    const std::uint8_t byte = 1;
    for (std::uint32_t block = 100; block < 104; ++block) {
        media->Seek(block * kBlock);
        media->Write(&byte, 1);
    }
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.faults.refused = {"0x86"}; });
    Events();
    // The fifth block evicts block 100, whose write is refused.
    media->Seek(104 * kBlock);
    EXPECT_THROW(media->Write(&byte, 1), usb::EzUsbDeviceError_t);
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.faults.refused.clear(); });
    EXPECT_THROW(media->Read(Bytes(1).data(), 1), usb::EzUsbDeviceError_t);
    EXPECT_THROW(media->Flush(), usb::EzUsbDeviceError_t);
    media.reset();
    const Lines events = DataEvents();
    // Block 100 (physical 102) erased, its write refused, and nothing after.
    EXPECT_EQ(Only(events, "erase"), Lines{"erase 0 0x198000 1"});
    EXPECT_EQ(Only(events, "write"), Lines{"write 0 0x198000 error 1117"});
}

// A discarded medium writes nothing back: neither its dirty blocks when it
// goes, nor a block evicted after the discard; and a flush, which would say
// the card holds the bytes, fails.
TEST_F(DcpMediaTest, ADiscardedMediumWritesNothingBack) {
    auto media = OpenMedia();
    const std::uint8_t byte = 1;
    media->Seek(3 * kBlock);
    media->Write(&byte, 1);
    media->Discard();
    for (std::uint32_t block = 10; block < 80; ++block) {
        media->Seek(block * kBlock);
        media->Write(&byte, 1);
    }
    EXPECT_THROW(media->Flush(), glo::Assert_t);
    EXPECT_FALSE(media->HasChangedCard());
    media.reset();
    const Lines events = DataEvents();
    EXPECT_TRUE(Only(events, "erase").empty());
    EXPECT_TRUE(Only(events, "write").empty());
}

TEST_F(DcpMediaTest, TheCancelEventEndsALoadWithTerminate) {
    auto media = OpenMedia(true);
    m_abort.Set();
    EXPECT_THROW(media->Read(Bytes(1).data(), 1), glo::Terminate_t);
    m_abort.Reset();
    EXPECT_EQ(media->Read(Bytes(1).data(), 1), 1u);
}

}  // namespace

namespace {

using namespace nandtest;

class DataCardProgrammerTest : public NandCardTest {
protected:
    void SetUp() override { Create("--chip 98:73 --bad-blocks 5"); }
    dvx::DataCardProgrammer_t m_device{L"USB Data Card Programmer", kPath};
};

TEST_F(DataCardProgrammerTest, TheMapCapacityIsTheCardsUsableSizeAndWritesNothing) {
    EXPECT_EQ(m_device.GetMapCapacity().Get(), (16u << 20) - kBlock);
    const Lines events = Events();
    EXPECT_TRUE(Only(events, "write").empty());
    EXPECT_TRUE(Only(events, "erase").empty());
}

TEST_F(DataCardProgrammerTest, AMissingCardPassesAndAnUnusableProgrammerIsACommunicationsError) {
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.card.inserted = false; });
    EXPECT_THROW(m_device.GetMapCapacity(), usb::DataCardMissing_t);
    ASSERT_EQ(Tool(std::string("remove ") + kName), 0);
    try {
        m_device.GetMapCapacity();
        FAIL() << "no programmer, no capacity";
    } catch (const usb::EzUsbDeviceError_t&) {
        FAIL() << "the programmer's own error passed unchanged";
    } catch (const glo::CommunicationsError_t& e) {
        EXPECT_FALSE(e.GetMessage().empty());
    }
}

}  // namespace
