// Mount and scan on the 16 MB chip.
#include "JFFS_TestSupport.h"

namespace {

using namespace jffstest;

class JffsMount : public JffsTest {};

TEST_F(JffsMount, AFreshChipIsAnEmptyVolumeOf895Blocks) {
    Boot();
    JFFS_sb_type* sb = Mount();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->blk_cnt, 895);
    EXPECT_EQ(sb->secs_per_blk, 32);
    EXPECT_EQ(sb->erased_blks, 895);
    EXPECT_EQ(JFFS_mounted, sb);
    EXPECT_TRUE(DebugContains("jffs scan blks cmpl 895 blks 895 blks free 0 ecc errors"));
    EXPECT_TRUE(View(sb).empty());
    const ReaderRun py = PythonReader(work_->Nand());
    EXPECT_EQ(py.status, 0) << py.out;
    EXPECT_TRUE(py.tree.empty()) << py.out;
}

}  // namespace
