// unity: alone (file-local names that another source of its target defines too)
// Data cards from end to end through the simulated programmer: a factory-made
// card is erased, blank-tested, written, verified, read whole and by range
// while some of its bits read flipped, and the card file is then checked by
// the reference reader of tests/tools, which knows the formats on its own.
#include "BIN_MemStream.h"
#include "GLO_Exception.h"
#include "THR_Progress.h"
#include "USB_DataCard.h"
#include "USB_Exception.h"
#include "USB_NandFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace nandtest;

struct CardKind {
    const char* chip;  // and how many
    const char* badBlocks;
    std::uint32_t page;
    std::uint32_t spare;
    std::uint32_t block;
    std::uint32_t tableOffset;
    std::uint32_t tableLength;
    std::uint32_t imageSize;
};

class NandEndToEnd : public NandCardTest, public ::testing::WithParamInterface<CardKind> {
protected:
    std::uint64_t RawPage() const { return GetParam().page + GetParam().spare; }
    // A bit of a written page that reads flipped from now on.
    std::string Flip(std::uint64_t page, std::uint32_t byte, unsigned bit) const {
        return std::to_string(page) + ":" + std::to_string(byte) + ":" + std::to_string(bit);
    }

    // The reference reader on the raw card against the expected logical bytes.
    int Check(const Bytes& logical) {
        const CardKind& kind = GetParam();
        const fs::path dump = m_folder.GetPath() / "raw.bin";
        const fs::path image = m_folder.GetPath() / "expected.bin";
        devsim::DumpCard(kName, dump, true, std::nullopt);
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(logical.data()), static_cast<std::streamsize>(logical.size()));
        const std::string command = std::string("/usr/bin/python3 '") + NAND_CARD_READER + "' check '" +
                                    dump.string() + "' --page " + std::to_string(kind.page) + " --spare " +
                                    std::to_string(kind.spare) + " --block " + std::to_string(kind.block) +
                                    " --table-offset " + std::to_string(kind.tableOffset) + " --table-length " +
                                    std::to_string(kind.tableLength) + " --image '" + image.string() + "' --expect-bad " +
                                    kind.badBlocks;
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_P(NandEndToEnd, AWholeCardRoundTrip) {
    const CardKind& kind = GetParam();
    const std::uint32_t b = kind.block;
    Create(std::string("--chip ") + kind.chip + " --bad-blocks " + kind.badBlocks);
    auto card = Open();
    card->Erase(m_progress);
    EXPECT_TRUE(card->IsBlank(m_progress));

    // An image over the first bad blocks, ending in a short page.
    const Bytes image = Pattern(kind.imageSize, 11);
    bin::imemstream in(image.data(), kind.imageSize);
    card->Write(in, kind.imageSize, m_progress);
    EXPECT_FALSE(card->IsBlank(m_progress));

    // Single bits read flipped in written pages: data, spare, block 0's first page.
    const std::uint64_t pagesPerBlock = b / kind.page;
    Edit([&](devsim::ProgrammerEntry_t& e) {
        e.faults.flips = {{0, 5, 2}, {4 * pagesPerBlock + 2, kind.page + 4, 1}, {2 * pagesPerBlock, kind.page - 1, 7}};
    });
    bin::imemstream again(image.data(), kind.imageSize);
    EXPECT_TRUE(card->Verify(again, kind.imageSize, m_progress));

    // The whole card: the image (zeros at the table), then erased bytes.
    Bytes whole(card->GetCapacity());
    bin::omemstream out(whole.data(), static_cast<std::uint32_t>(whole.size()));
    card->ReadAll(out, m_progress);
    EXPECT_EQ(m_progress.phases.back().first, usb::Phase_t::ReadAll);
    Bytes expected = image;
    std::fill(expected.begin() + kind.tableOffset, expected.begin() + kind.tableOffset + kind.tableLength, 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin()));
    EXPECT_TRUE(std::all_of(whole.begin() + ((kind.imageSize + kind.page - 1) / kind.page * kind.page), whole.end(),
                            [](std::uint8_t x) { return x == 0xFF; }));

    // Ranges across the bad blocks, erased and written again.
    thr::Progress_t progress(0xFFFFFFFF);
    const Bytes range = Pattern(2 * b, 12);
    card->EraseRange(2 * b, 2 * b, progress);
    card->WriteAt(2 * b, range.data(), 2 * b, progress);
    Bytes back(2 * b);
    card->ReadAt(2 * b, back.data(), 2 * b);
    EXPECT_EQ(back, range);

    // Two flipped bits in one page are beyond repair.
    Edit([&](devsim::ProgrammerEntry_t& e) {
        e.faults.flips = {{2 * pagesPerBlock, 3, 0}, {2 * pagesPerBlock, 200, 4}};
    });
    EXPECT_THROW(card->ReadAt(2 * b, back.data(), kind.page), usb::PageCorrupted_t);
    Edit([](devsim::ProgrammerEntry_t& e) { e.faults.flips.clear(); });

    // No program or erase ever reached a physically bad block.
    EXPECT_FALSE(AnyNote(Events()));

    Bytes logical(image);
    logical.resize(std::max<std::size_t>(logical.size(), 4 * b), 0xFF);
    std::copy(range.begin(), range.end(), logical.begin() + 2 * b);
    EXPECT_EQ(Check(logical), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NandEndToEnd,
                         ::testing::Values(CardKind{"98:73", "5,9", 512, 16, 16384, 512, 512, (1u << 20) + 300},
                                           CardKind{"EC:F1", "3", 2048, 64, 131072, 2048, 2048, 600000},
                                           // two chips of 2 MB, a bad block in each
                                           CardKind{"98:EA --chips 2", "3,513", 256, 8, 4096, 512, 512,
                                                    (2u << 20) + 5000}),
                         [](const auto& info) { return std::string("Page") + std::to_string(info.param.page); });

}  // namespace
