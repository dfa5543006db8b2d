// Card images read through 4096-byte pages, checked against dd reading the
// same ranges, and every thread's own card disk.

#include "FIL_FileError.h"
#include "MPL_CardMedia.h"
#include "MPL_DatabaseTestSupport.h"
#include "MPL_Exception.h"
#include "TDB_Product.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <random>
#include <thread>

namespace {

using mpltest::Bytes_t;
using mpltest::Wide;

// Fills a buffer from a linear congruential generator with a fixed start, so the same size gives
// the same bytes on every run. The byte is taken from bits 16 to 23 of the state. The lowest 8
// bits repeat every 256 steps, which would make all 4096-byte pages alike and let a read of the
// wrong page pass.
Bytes_t Pattern(std::size_t size) {
    Bytes_t bytes(size);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

class CardMediaTest : public ::testing::Test {
protected:
    // Writes the image and keeps the same contents in bytes, which Slice compares against. A
    // second call in one test would replace both.
    mpltest::fs::path Card(std::size_t size) {
        const mpltest::fs::path path = scratch / "card.img";
        bytes = Pattern(size);
        mpltest::WriteHost(path, bytes);
        return path;
    }

    // Cuts the buffer to the count that Read returned, so comparing the result with a Slice checks
    // the length of a short read as well as its contents.
    Bytes_t ReadAt(mpl::CardMedia_t& card, std::uint32_t position, std::uint32_t count) {
        card.Seek(position);
        Bytes_t out(count);
        out.resize(card.Read(out.data(), count));
        return out;
    }

    // The range must lie inside the image: nothing is clamped here, so callers cut the count at
    // the end themselves, as with 1000 bytes from 4000 of 5000.
    Bytes_t Slice(std::size_t position, std::size_t count) const {
        return Bytes_t(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                       bytes.begin() + static_cast<std::ptrdiff_t>(position + count));
    }

    mpltest::Scratch_t scratch;
    Bytes_t bytes;
};

TEST_F(CardMediaTest, ReadsStopAtTheEndOfTheImageAndSeeksReachExactlyToIt) {
    mpl::CardMedia_t card(Wide(Card(5000)));
    EXPECT_EQ(5000u, card.GetSize());
    EXPECT_TRUE(card.IsReadOnly());
    EXPECT_EQ(Wide(scratch / "card.img"), card.GetName());

    EXPECT_EQ(Slice(4000, 1000), ReadAt(card, 4000, 2000));  // 96 of page 0, 904 of page 4096
    Bytes_t one(1);
    EXPECT_EQ(0u, card.Read(one.data(), 1));  // the position ended at 5000
    EXPECT_EQ(Slice(4500, 500), ReadAt(card, 4500, 1000));
    // A seek to the size itself is allowed, and the read there gives zero bytes instead of an
    // exception.
    EXPECT_EQ(Bytes_t(), ReadAt(card, 5000, 10));
    EXPECT_EQ(0u, card.Read(one.data(), 0));

    EXPECT_NO_THROW(card.Seek(5000));
    try {
        // One past the size is refused, and the exception carries the position asked for. The
        // plain file medium differs here: its Seek takes any position.
        card.Seek(5001);
        ADD_FAILURE() << "no exception";
    } catch (const fil::BadFilePosition_t& e) {
        EXPECT_EQ(5001u, e.GetPosition());
    }
    EXPECT_THROW(card.Write(one.data(), 1), glo::Assert_t);
}

TEST_F(CardMediaTest, KeepsTheEightMostRecentlyUsedPages) {
    mpl::CardMedia_t card(Wide(Card(10 * 4096)));
    // Ten bytes of each page are enough to load it whole: eight reads of different pages count as
    // eight page reads.
    for (std::uint32_t page = 0; page < 8; ++page) {
        ReadAt(card, page * 4096, 10);
    }
    ReadAt(card, 0, 10);  // page 0 becomes the most recent: page 4096 is now the oldest
    EXPECT_EQ(8u, card.GetPageReads());
    ReadAt(card, 8 * 4096, 10);  // the ninth page drops page 4096
    EXPECT_EQ(9u, card.GetPageReads());
    // Page 0 is still held because of its second use, so the count stays at 9. Dropping pages in
    // the order of loading would have lost it.
    ReadAt(card, 0, 10);
    EXPECT_EQ(9u, card.GetPageReads());
    // Page 4096 was dropped, so it has to be loaded again and the count goes to 10. The bytes must
    // still be right after the reload.
    EXPECT_EQ(Slice(4096, 10), ReadAt(card, 4096, 10));
    EXPECT_EQ(10u, card.GetPageReads());
    // A read across three pages.
    EXPECT_EQ(Slice(4000, 9000), ReadAt(card, 4000, 9000));
}

TEST_F(CardMediaTest, RandomRangesMatchWhatDdReadsOfTheSameRanges) {
    // 86139 bytes: 21 full pages and a last one of 123 bytes, more than the eight pages that are
    // kept.
    const mpltest::fs::path path = Card(3 * 4096 * 7 + 123);
    mpl::CardMedia_t card(Wide(path));
    // The fixed seed gives the same twelve ranges on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i) {
        // The remainder keeps the position below the size, so the seek is valid. The count may run
        // past the end, where dd and Read both stop.
        const std::uint32_t position = random() % card.GetSize();
        const std::uint32_t count = 1 + random() % 20000;
        const mpltest::fs::path out = scratch / "dd.out";
        // The iflag values make dd take skip and count in bytes instead of blocks.
        const std::string command = "dd if='" + path.string() + "' of='" + out.string() +
                                    "' iflag=skip_bytes,count_bytes skip=" + std::to_string(position) +
                                    " count=" + std::to_string(count) + " status=none";
        // Must stop the test on failure, or the comparison would use the output of the round
        // before.
        ASSERT_EQ(0, std::system(command.c_str()));
        EXPECT_EQ(mpltest::ReadHost(out), ReadAt(card, position, count)) << position << "+" << count;
    }
}

TEST_F(CardMediaTest, AnImageAWriterHoldsIsInUseAndAMissingOneIsNotFound) {
    const mpltest::fs::path path = Card(100);
    // The lock of flock belongs to the open file description, so this one shuts out the card
    // medium although both are in the same process.
    const int writer = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(0, ::flock(writer, LOCK_EX));
    try {
        mpl::CardMedia_t card(Wide(path));
        ADD_FAILURE() << "no exception";
    } catch (const fil::FileInUse_t& e) {
        EXPECT_EQ(Wide(path), e.GetFileName());
        // rfind from position 0 finds only a match at the very start: the message begins with the
        // path and a space, and more text must follow.
        EXPECT_EQ(0u, e.GetMessage().rfind(Wide(path) + L" ", 0));
        EXPECT_GT(e.GetMessage().size(), path.string().size() + 1);
    }
    ::close(writer);
    EXPECT_NO_THROW(mpl::CardMedia_t(Wide(path)));
    // Readers share it.
    mpl::CardMedia_t first(Wide(path));
    // The first reader is still open here, so this passes only if readers take a shared lock.
    EXPECT_NO_THROW(mpl::CardMedia_t(Wide(path)));
    EXPECT_THROW(mpl::CardMedia_t(Wide(scratch / "missing.img")), fil::FileNotFound_t);
}

class CardRegistryTest : public ::testing::Test {
protected:
    // Each image name gives a host file of its own, so a second product does not overwrite the
    // card that an earlier disk still reads.
    tdb::Product_t CardProduct(const char* image = "card.img",
                               std::initializer_list<const wchar_t*> maps = {L"MAP1.TRE", L"MAP2.TRE"}) {
        const mpltest::fs::path path = scratch / image;
        mpltest::WriteImage(scratch, path, mpltest::Named(maps));
        tdb::InstalledProduct_t installed;
        installed.name = L"Card maps";
        installed.location = Wide(path);
        installed.mediaKind = 2;
        return tdb::Product_t(installed);
    }

    mpltest::Scratch_t scratch;
};

TEST_F(CardRegistryTest, EachThreadGetsADiskOfItsOwnAndKeepsIt) {
    mpl::CardDiskRegistry_t registry;
    // Without a card product there is nothing to make a disk of.
    EXPECT_THROW(registry.GetThreadDisk(), mpl::Exception_t);
    registry.SetCardProduct(CardProduct());
    const dsk::DiskPtr_t mine = registry.GetThreadDisk();
    EXPECT_TRUE(mine == registry.GetThreadDisk());

    dsk::DiskPtr_t theirs[2];
    // Each thread writes only its own element, and both are joined before the elements are read,
    // so no lock is needed.
    std::thread a([&] { theirs[0] = registry.GetThreadDisk(); });
    std::thread b([&] { theirs[1] = registry.GetThreadDisk(); });
    a.join();
    b.join();
    EXPECT_FALSE(theirs[0] == mine);
    EXPECT_FALSE(theirs[1] == mine);
    EXPECT_FALSE(theirs[0] == theirs[1]);
    // The thread that asked for this disk has ended, yet the disk still works through the pointer
    // it left.
    EXPECT_TRUE(theirs[0]->GetPartition(0)->GetRootDirectory()->IsFile(L"MAP2.TRE"));
}

TEST_F(CardRegistryTest, AnotherCardProductGivesEveryThreadTheNewCard) {
    mpl::CardDiskRegistry_t registry;
    registry.SetCardProduct(CardProduct());
    const dsk::DiskPtr_t first = registry.GetThreadDisk();
    ASSERT_TRUE(first->GetPartition(0)->GetRootDirectory()->IsFile(L"MAP1.TRE"));
    registry.SetCardProduct(CardProduct("other.img", {L"MAP3.TRE"}));
    // The same thread asks again and must not get the disk it was given before the product
    // changed.
    const dsk::DiskPtr_t second = registry.GetThreadDisk();
    EXPECT_TRUE(second->GetPartition(0)->GetRootDirectory()->IsFile(L"MAP3.TRE"));
    EXPECT_FALSE(second->GetPartition(0)->GetRootDirectory()->IsFile(L"MAP1.TRE"));
    // A disk handed out before stays usable by its holder.
    EXPECT_TRUE(first->GetPartition(0)->GetRootDirectory()->IsFile(L"MAP1.TRE"));
}

}  // namespace
