// Products', basemaps' and families' maps databases opened by media kind,
// with the messages that name what was missing.

#include "BIN_FileStream.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "MPL_CardMedia.h"
#include "MPL_DatabaseTestSupport.h"
#include "MPL_Exception.h"
#include "MPL_OpenMapsDatabase.h"
#include "TDB_Family.h"
#include "TDB_Product.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

namespace {

using mpltest::Wide;
using Names_t = std::vector<std::wstring>;

// Product writes a small product file and reads it back through the real reader, so the tests open
// databases from products made as the program makes them. The media kind and the location then
// decide which sort of database OpenMapsDatabase returns, or which error names what was missing.
class OpenMapsDatabaseTest : public ::testing::Test {
protected:
    // The program's own texts, as the program selects them at its start.
    static void SetUpTestSuite() { ASSERT_TRUE(win::SetResourceModule(nullptr)); }

    // An installed product of the kind and location whose product file
    // gives it the id.
    tdb::Product_t Product(std::uint32_t kind, const std::wstring& location, std::uint32_t id = 2883585,
                           const std::wstring& basemap = L"") {
        // Each call overwrites the same file. That is harmless to products made earlier, because
        // each has read its file before the helper returns.
        const mpltest::fs::path file = scratch / "product.tdb";
        std::vector<std::uint8_t> body;
        // The id is stored low byte first: 2883585 is 0x2C0001 and becomes 01 00 2C 00.
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
        body.push_back(44);  // format 3.00
        body.push_back(1);
        for (const char c : std::string("Coast Charts")) body.push_back(static_cast<std::uint8_t>(c));
        body.push_back(0);
        // Data version 1 of the family "Coast".
        for (const char c : std::string("\x01\x00" "Coast", 7)) body.push_back(static_cast<std::uint8_t>(c));
        body.push_back(0);
        // A record is its letter, a 16-bit length with the low byte first, and the body. The
        // default body has 27 bytes; the fixed high byte of 0 holds only while the body stays
        // below 256.
        std::vector<std::uint8_t> bytes = {'P', static_cast<std::uint8_t>(body.size()), 0};
        bytes.insert(bytes.end(), body.begin(), body.end());
        mpltest::WriteHost(file, bytes);
        tdb::InstalledProduct_t installed;
        installed.location = location;
        installed.basemapPath = basemap;
        installed.mediaKind = kind;
        installed.productFilePath = Wide(file);
        tdb::Product_t product(installed);
        bin::ifstream in(installed.productFilePath);
        // The id and the names come from the file, the rest from the installed entry given above.
        product.Read(in);
        return product;
    }

    // Returns the text of a MapException_t. Other exceptions pass through and fail the test, and
    // an open that succeeds gives a text no expectation matches.
    static std::wstring MapMessage(const std::function<void()>& open) {
        try {
            open();
        } catch (const mpl::MapException_t& e) {
            return e.GetMessage();
        }
        return L"no exception";
    }

    mpltest::Scratch_t scratch;
    // No test sets this event, so an open that takes it is not interrupted.
    win::Event_t never{true, false};
};

TEST_F(OpenMapsDatabaseTest, ImagesAreFoundBesideTheLocationKeepingADoubledSeparator) {
    mpltest::WriteImage(scratch, scratch / "00000001.img", mpltest::Named({L"MAPA.TRE"}));
    // The location already ends in a separator and the open adds another. The doubled separator
    // must survive in the name, as the test compares it literally.
    const std::wstring location = Wide(scratch.Path()) + L"/";
    const tdb::Product_t product = Product(mpl::MediaImages, location);
    EXPECT_EQ(2883585u, product.GetId());
    const mpl::MapsDatabasePtr_t database = mpl::OpenMapsDatabase(product, L"00000001", L" (disk 1)");
    EXPECT_EQ(location + L"/00000001.img", database->GetName());
    EXPECT_EQ((Names_t{L"MAPA"}), database->GetMapNames());

    // The message gives the location, not the full path of the image that was tried.
    EXPECT_EQ(L"File not found looking for image 00000002\nProduct id: 2883585\nPath: " + location + L"\n",
              MapMessage([&] { mpl::OpenMapsDatabase(product, L"00000002", L""); }));
    // The id is printed as a signed number: 0x80000001 is 2147483649, which less 2^32 is
    // -2147483647.
    const tdb::Product_t negative = Product(mpl::MediaImages, location, 0x80000001u);
    EXPECT_EQ(L"File not found looking for image X\nProduct id: -2147483647\nPath: " + location + L"\n",
              MapMessage([&] { mpl::OpenMapsDatabase(negative, L"X", L""); }));
}

TEST_F(OpenMapsDatabaseTest, TheDiskPromptNamesTheProductAndLeavesTheDriveToTheMedium) {
    const tdb::Product_t product = Product(mpl::MediaImages, Wide(scratch.Path()));
    // The %s stays in the text because the medium fills in the drive later. The extra text follows
    // the full stop, and the space after the opening quote belongs to the prompt.
    EXPECT_EQ(L"Please insert the disk \" Coast Charts\" into drive %s and press OK. (disk 2)",
              mpl::ImagePromptText(product, L" (disk 2)"));
}

TEST_F(OpenMapsDatabaseTest, AnImageOnACdRomIsPromptedForAndAFamilysDirectoryNeverIs) {
    const mpltest::Drives_t drives(scratch);
    const tdb::Product_t product = Product(mpl::MediaImages, Wide(drives.cdrom));
    // The log is shared with the prompter, because the open takes the prompter over and the test
    // still has to read what was asked.
    const auto log = std::make_shared<mpltest::FakePrompter_t::Log_t>();
    log->answer = 2;  // Cancel
    try {
        mpl::OpenMapsDatabase(product, L"00000001", mpl::ImagePromptText(product, L""),
                              glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new mpltest::FakePrompter_t(log)), never);
        ADD_FAILURE() << "no exception";
    } catch (const fil::MediaUnavailable_t& e) {
        EXPECT_EQ(L"Drive: G:", e.GetMessage());
    }
    // Cancel ends the matter: the user is asked once, with the bare drive letter and a text that
    // names the product.
    ASSERT_EQ(1u, log->prompts.size());
    EXPECT_EQ(L"G:", log->prompts[0].second);
    EXPECT_NE(std::wstring::npos, log->prompts[0].first.find(L"Coast Charts"));

    // The family's directory on the same drive: no prompt, whoever would answer.
    const tdb::Family_t family(7, L"F", 0, glo::Optional_t<std::wstring>(Wide(drives.cdrom / "dir.img")),
                               glo::Optional_t<std::wstring>(L"/index"), glo::Optional_t<std::wstring>(),
                               glo::Optional_t<std::wstring>());
    try {
        mpl::OpenMapsDatabase(family, never);
        ADD_FAILURE() << "no exception";
    } catch (const fil::MediaUnavailable_t& e) {
        // rfind with position 0 finds the text only at the very start, so this tests the beginning
        // of the message and leaves the rest open.
        EXPECT_EQ(0u, e.GetMessage().rfind(L"Error finding MDR image file.\nFamily: 7\n", 0));
    }
}

TEST_F(OpenMapsDatabaseTest, BundlesAreTheLocationAndTheNameRunTogether) {
    mpltest::WriteFolder(scratch / "prefixB1", mpltest::Named({L"M.TRE", L"IDX.MDR"}));
    // The location has no closing separator and none is added: prefix and B1 together name the
    // folder prefixB1.
    const tdb::Product_t product = Product(mpl::MediaBundle, Wide(scratch / "prefix"));
    const mpl::MapsDatabasePtr_t database = mpl::OpenMapsDatabase(product, L"B1", L"");
    EXPECT_EQ(Wide(scratch / "prefixB1") + L"/", database->GetName());
    EXPECT_EQ((Names_t{L"M"}), database->GetMapNames());
    // Because the name is simply appended, a separator in it could lead to another folder. Such a
    // name is refused as a bad name and not reported as missing.
    EXPECT_THROW(mpl::OpenMapsDatabase(product, L"../x", L""), fil::BadFileName_t);
    EXPECT_THROW(mpl::OpenMapsDatabase(product, L"a/b", L""), fil::BadFileName_t);
    EXPECT_EQ(L"File not found looking for image B2\nProduct id: 2883585\nPath: " + Wide(scratch / "prefix") + L"\n",
              MapMessage([&] { mpl::OpenMapsDatabase(product, L"B2", L""); }));
}

TEST_F(OpenMapsDatabaseTest, TheBuildingFormTakesImagesAndBundlesOnly) {
    mpltest::WriteImage(scratch, scratch / "00000001.img", mpltest::Named({L"MAPA.TRE"}));
    const tdb::Product_t images = Product(mpl::MediaImages, Wide(scratch.Path()));
    // This form takes the prompt text, a prompter it comes to own and the event, in place of the
    // text added to the standard prompt.
    const mpl::MapsDatabasePtr_t database = mpl::OpenMapsDatabase(
        images, L"00000001", L"insert %s", glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t()), never);
    EXPECT_EQ((Names_t{L"MAPA"}), database->GetMapNames());
    EXPECT_EQ(L"File not found looking for image 9\nProduct id: 2883585\nPath: " + Wide(scratch.Path()) + L"\n",
              MapMessage([&] {
                  mpl::OpenMapsDatabase(images, L"9", L"",
                                        glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t()), never);
              }));
    const tdb::Product_t card = Product(mpl::MediaCard, Wide(scratch.Path()));
    // The card image's kind is refused by assertion before anything is looked up; the product's
    // path does not matter.
    EXPECT_THROW(mpl::OpenMapsDatabase(card, L"M", L"",
                                       glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t()), never),
                 glo::Assert_t);
}

TEST_F(OpenMapsDatabaseTest, CardProductsOpenTheirMapOnTheThreadsCardDisk) {
    mpltest::WriteImage(scratch, scratch / "card.img", mpltest::Named({L"MAP1.TRE", L"MAP2.TRE", L"BASE.TRE"}));
    // For a card the basemap is the name of a map in the same image, not a path. Like the map's
    // name it may be given in lower case.
    const tdb::Product_t card = Product(mpl::MediaCard, Wide(scratch / "card.img"), 2883585, L"base");
    // The registry has to know the card product before the opens below, which use its disk.
    mpl::GetCardDiskRegistry().SetCardProduct(card);
    const mpl::MapsDatabasePtr_t map = mpl::OpenMapsDatabase(card, L"map2", L"");
    EXPECT_EQ((Names_t{L"MAP2"}), map->GetMapNames());
    // The database bears the path of the whole card image, though it shows a single map.
    EXPECT_EQ(Wide(scratch / "card.img"), map->GetName());
    EXPECT_EQ((Names_t{L"BASE"}), mpl::OpenBasemapDatabase(card, L"")->GetMapNames());
}

TEST_F(OpenMapsDatabaseTest, BasemapsOpenAsImagesOrBundles) {
    mpltest::WriteImage(scratch, scratch / "base.img", mpltest::Named({L"BASE.TRE"}));
    mpltest::WriteFolder(scratch / "basefolder", mpltest::Named({L"BASE2.TRE"}));
    // The basemap has a complete path of its own, so the location plays no part; the product's
    // media kind tells whether that path is an image or a folder.
    const tdb::Product_t image = Product(mpl::MediaImages, Wide(scratch.Path()), 1, Wide(scratch / "base.img"));
    EXPECT_EQ((Names_t{L"BASE"}), mpl::OpenBasemapDatabase(image, L"")->GetMapNames());
    const tdb::Product_t bundle = Product(mpl::MediaBundle, Wide(scratch.Path()), 1, Wide(scratch / "basefolder"));
    EXPECT_EQ((Names_t{L"BASE2"}), mpl::OpenBasemapDatabase(bundle, L"")->GetMapNames());
}

TEST_F(OpenMapsDatabaseTest, AFamilysMapDirectoryIsAnImageOrABundleAndAMissingOneIsUnavailable) {
    mpltest::WriteImage(scratch, scratch / "family.img", mpltest::Named({L"FAM.MDR", L"FAM.SRT"}));
    mpltest::WriteFolder(scratch / "familyfolder", mpltest::Named({L"FAM2.MDR"}));
    // Makes a family whose map directory lies at the path; the kind says how to open it, 0 as an
    // image and 1 as a folder.
    const auto family = [&](std::uint16_t id, std::int32_t kind, const mpltest::fs::path& path) {
        return tdb::Family_t(id, L"F", kind, glo::Optional_t<std::wstring>(Wide(path)),
                             glo::Optional_t<std::wstring>(L"/index"), glo::Optional_t<std::wstring>(),
                             glo::Optional_t<std::wstring>());
    };
    EXPECT_EQ((Names_t{L"FAM"}), mpl::OpenMapsDatabase(family(1, 0, scratch / "family.img"), never)->GetIndexNames());
    EXPECT_EQ((Names_t{L"FAM2"}),
              mpl::OpenMapsDatabase(family(1, 1, scratch / "familyfolder"), never)->GetIndexNames());
    // A missing directory gives the same error for both kinds. The id 40000 does not fit a signed
    // 16-bit number and would show as -25536 if it were printed as one.
    for (std::int32_t kind : {0, 1}) {
        try {
            mpl::OpenMapsDatabase(family(40000, kind, scratch / "gone"), never);
            ADD_FAILURE() << kind;
        } catch (const fil::MediaUnavailable_t& e) {
            EXPECT_EQ(L"Error finding MDR image file.\nFamily: 40000\nMdr file name: " + Wide(scratch / "gone") + L"\n",
                      e.GetMessage());
        }
    }
    // A family without a map directory may not be opened at all: that is a broken precondition and
    // asserts, unlike a directory that is named but missing.
    const tdb::Family_t none(1, L"F", 0, glo::Optional_t<std::wstring>(), glo::Optional_t<std::wstring>(),
                             glo::Optional_t<std::wstring>(), glo::Optional_t<std::wstring>());
    EXPECT_THROW(mpl::OpenMapsDatabase(none, never), glo::Assert_t);
    // The image exists, so it is the unknown kind 2 alone that asserts.
    EXPECT_THROW(mpl::OpenMapsDatabase(family(1, 2, scratch / "family.img"), never), glo::Assert_t);
}

}  // namespace
