// unity: alone (file-local names that another source of its target defines too)
// The Symbian phone's file transfer on the simulated phones: paths on the
// memory card, room, copies both ways with their phases, the busy phone, the
// map-management file beside a sent image, and cmp's word on what arrived.

#include "DVX_CbxImage.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "FIL_File.h"
#include "PDASIM_Phones.h"
#include "SYM_Exception.h"
#include "THR_PhasedProgress.h"
#include "WIN_Event.h"
#include "WIN_File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

// The bytes come back untranslated because the file is opened in binary. A file that cannot be
// opened also reads as an empty string, so an empty result alone does not tell an empty file from
// a missing one.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each byte follows from its position, so lost, doubled or swapped blocks show in a comparison.
// The term i * 7 alone would repeat every 256 bytes; i / 251 shifts it: byte 0 is 0, but byte 256
// is (1792 + 1) & 0xFF = 1.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// Unescaped this is \\E:/Vorlix/gmapsupp.img, which the simulated phone keeps as
// Vorlix/gmapsupp.img in its card folder.
const wchar_t* const ImagePath = L"\\\\E:/Vorlix/gmapsupp.img";

// Every test gets its own simulated phone P1, whose memory card is an ordinary folder. Tests
// prepare and check files through card and let transfer reach the same files by device path; Local
// names files on the program's side. The member phones must be declared before card, because
// members are built in that order and card is what AddPhone returns.
class SymbianTransfer : public ::testing::Test {
protected:
    SymbianTransfer() : card(phones.AddPhone(L"P1", "Ann's phone")), stop(true, false) {}

    fs::path Local(const std::string& name) const { return phones.GetRoot() / name; }
    win::File_t Open(const fs::path& file) {
        return win::File_t(file.wstring(), win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                           win::FileShareRead);
    }
    // A held file ends in the same exception type as other phone failures, so the tests compare
    // this detail to know that the phone was found busy.
    std::wstring BusyText() const { return L"Please exit Roamly XT on your phone or device and try again."; }

    pdasim::ScopedPhones_t phones;
    fs::path card;
    dvx::SymbianTransfer_t transfer{L"P1"};
    win::Event_t stop;
    // Starts at total 0 in Initializing, so another phase or total found after a copy was set by
    // the transfer.
    dvx::StorageProgress_t progress{0, dvx::StoragePhase_t::Initializing};
};

TEST_F(SymbianTransfer, PathsAreOnTheMemoryCard) {
    WriteFile(card / "Vorlix" / "VorlixDevice.xml",
              Document(2, Model() + Id("9") +
                              MassStorage(DataType("SupplementalMaps",
                                                   File({"IMG", "/Vorlix", "gmapsupp", "img", "InputToUnit"})))));
    dvx::VorlixDeviceFileFactory_t factory;
    const auto description = factory.Create((card / "Vorlix" / "VorlixDevice.xml").wstring());
    // The path is put together from the folder, base name and extension of the File element,
    // behind the card prefix.
    EXPECT_EQ(transfer.GetMapSetPath(*description, {L"IMG"}, 0), L"\\\\E:/Vorlix/gmapsupp.img");
    EXPECT_EQ(transfer.MakeDevicePath(L"/Vorlix/GPX/Current.gpx"), L"\\\\E:/Vorlix/GPX/Current.gpx");
    // The description offers IMG alone. Asking for a format it does not list is a caller's mistake
    // and asserts, rather than giving an empty path.
    EXPECT_THROW(transfer.GetMapSetPath(*description, {L"IMG-Format2"}, 0), glo::Assert_t);
}

TEST_F(SymbianTransfer, TestsAndRoomAnswerAtOnce) {
    // A file still being written is there at once, wait or not.
    WriteFile(card / "Vorlix" / "GPX" / "Current.gpx", "");
    EXPECT_TRUE(transfer.FileExists(L"\\\\E:/Vorlix/GPX/Current.gpx", stop, true));
    EXPECT_TRUE(transfer.PathExists(L"\\\\E:/Vorlix/GPX/", stop, false));
    // Even with the wait asked for, a missing file is answered with a plain false.
    EXPECT_FALSE(transfer.FileExists(L"\\\\E:/Vorlix/GPX/Other.gpx", stop, true));
    EXPECT_EQ(transfer.GetBasePath(), L"Roamly XT");

    phones.SetFree(L"P1", 123456789);
    EXPECT_EQ(transfer.GetFreeSpace(ImagePath).Get(), 123456789u);
    // A card that cannot be read gives no room rather than an error.
    phones.SetFault(L"P1", "memory", "0x80000001");
    // Unset differs from 0: the caller can tell unknown room from a full card.
    EXPECT_FALSE(transfer.GetFreeSpace(ImagePath).IsSet());

    phones.SetFault(L"P1", "info", "0x80000001");
    // A look that fails must throw, since false would claim that the file is missing.
    EXPECT_THROW(transfer.FileExists(ImagePath, stop, false), dvx::MSTORTroubleCommunicating_t);
    // A folder the card refuses is a failure of the phone, told as the others.
    phones.SetFault(L"P1", "mkdir", "0x80000001");
    EXPECT_THROW(transfer.CreateDirectories(L"\\\\E:/New/x.img"), dvx::MSTORTroubleCommunicating_t);
}

TEST_F(SymbianTransfer, FilesGoToThePhone) {
    const std::string bytes = Pattern(1500000);
    WriteFile(Local("data.gpx"), bytes);
    // The argument is the path of a file: the folders above it are made, and its last part stays
    // free for the file sent next.
    transfer.CreateDirectories(L"\\\\E:/Vorlix/GPX/Current.gpx");
    {
        // The inner scope closes this handle before the same file is opened again below as a
        // fil::File_t.
        win::File_t source = Open(Local("data.gpx"));
        transfer.SendFile(source, L"\\\\E:/Vorlix/GPX/Current.gpx", progress, stop);
    }
    EXPECT_EQ(Read(card / "Vorlix" / "GPX" / "Current.gpx"), bytes);

    fil::File_t file(Local("data.gpx").wstring(), 0, fil::File_t::ShareDenyNone);
    thr::Progress_t plain(1u << 30);
    transfer.SendFile(file, L"\\\\E:/Vorlix/GPX/Copy.gpx", plain, stop);
    EXPECT_EQ(Read(card / "Vorlix" / "GPX" / "Copy.gpx"), bytes);
    // The plain progress counts bytes and stands at 1500000 once the whole file is sent.
    EXPECT_EQ(plain.GetPosition(), bytes.size());
    // From the middle on, through a temporary file.
    file.Seek(1000000);
    // Sending starts at the file's current position, so after the seek the phone gets only the
    // last 500000 of the 1500000 bytes.
    transfer.SendFile(file, L"\\\\E:/Vorlix/GPX/Tail.gpx", plain, stop);
    EXPECT_EQ(Read(card / "Vorlix" / "GPX" / "Tail.gpx"), bytes.substr(1000000));

    const auto never = NeverStop();
    EXPECT_THROW(transfer.SendFile(file, L"\\\\E:/Vorlix/GPX/Copy.gpx", plain, never), glo::Assert_t);
}

TEST_F(SymbianTransfer, ABusyPhoneAndACancelAreTheirOwnEnds) {
    WriteFile(Local("map.img"), Pattern(3 << 20));
    WriteFile(card / "Vorlix" / "gmapsupp.img", "old");
    phones.Hold(L"P1", "Vorlix/gmapsupp.img");
    win::File_t source = Open(Local("map.img"));
    try {
        transfer.SendFile(source, ImagePath, progress, stop);
        // Needed because a send that wrongly succeeds would otherwise skip the catch and pass. The
        // try block is there to read the detail, which EXPECT_THROW does not give.
        ADD_FAILURE() << "a held image was replaced";
    } catch (const dvx::MSTORTroubleCommunicating_t& failure) {
        EXPECT_EQ(failure.GetDetail(), BusyText());
    }
    // The refused send must leave the earlier image whole, not cut short or half replaced.
    EXPECT_EQ(Read(card / "Vorlix" / "gmapsupp.img"), "old");

    phones.SetFault(L"P1", "copy", "0x80000001");
    EXPECT_THROW(transfer.SendFile(source, L"\\\\E:/Vorlix/a.img", progress, stop), dvx::MSTORTroubleCommunicating_t);
    // The copy fault is lifted first, so that the next send can end only through the stop event.
    phones.SetFault(L"P1", "copy", "");
    stop.Set();
    // A cancel leaves as glo::ExitThread_t, apart from the phone failures, and no partial file may
    // remain at the target.
    EXPECT_THROW(transfer.SendFile(source, L"\\\\E:/Vorlix/a.img", progress, stop), glo::ExitThread_t);
    EXPECT_FALSE(fs::exists(card / "Vorlix" / "a.img"));
}

TEST_F(SymbianTransfer, FilesComeFromThePhoneInTheirPhase) {
    const std::string bytes = Pattern(70000);
    WriteFile(card / "Vorlix" / "GPX" / "Current.gpx", bytes);
    thr::PhasedProgress_t<ioa::Phase_t> phased(0, ioa::Phase_t::Initializing);
    transfer.ReceiveFile(L"\\\\E:/Vorlix/GPX/Current.gpx", Local("in.gpx").wstring(), phased, stop);
    EXPECT_EQ(Read(Local("in.gpx")), bytes);
    EXPECT_EQ(phased.GetPhase(), ioa::Phase_t::UserDataTransfer);
    // The transfer replaces the starting total of 0 with the file size plus 2, here 70002. The
    // other progress type below gets the same total under its own phase name.
    EXPECT_EQ(phased.GetTotal(), bytes.size() + 2);

    transfer.ReceiveFile(L"\\\\E:/Vorlix/GPX/Current.gpx", Local("in2.gpx").wstring(), progress, stop);
    EXPECT_EQ(Read(Local("in2.gpx")), bytes);
    EXPECT_EQ(progress.GetPhase(), dvx::StoragePhase_t::TransferringUserData);
    EXPECT_EQ(progress.GetTotal(), bytes.size() + 2);

    // A missing file has its own exception type, so callers can treat it apart from the failed
    // copy at the end of this test.
    EXPECT_THROW(transfer.ReceiveFile(L"\\\\E:/Vorlix/GPX/None.gpx", Local("x").wstring(), progress, stop),
                 dvx::MSTORFileNotFound_t);
    const auto never = NeverStop();
    EXPECT_THROW(transfer.ReceiveFile(L"\\\\E:/Vorlix/GPX/Current.gpx", Local("x").wstring(), phased, never),
                 glo::Assert_t);
    phones.SetFault(L"P1", "copy", "0x80000001");
    EXPECT_THROW(transfer.ReceiveFile(L"\\\\E:/Vorlix/GPX/Current.gpx", Local("x").wstring(), progress, stop),
                 dvx::MSTORTroubleCommunicating_t);
}

TEST_F(SymbianTransfer, TheImagesUserDataFileGoesBesideIt) {
    const std::string cbx = Pattern(5000);
    WriteImageWith(Local("map.img"), L"CHARTBAY.CBX", cbx);
    WriteFile(Local("CHARTBAY.CBX"), cbx);
    transfer.CreateDirectories(ImagePath);
    {
        win::File_t source = Open(Local("map.img"));
        transfer.SendFile(source, ImagePath, progress, stop);
        // The list is taken out of the local image, still open here, and placed in the folder of
        // the image path. The tests below call this without sending an image first.
        transfer.OnMapSetSent(source, ImagePath, progress, stop);
    }
    // The independent word on what arrived.
    const std::string cmp = "cmp -s '" + Local("map.img").string() + "' '" + (card / "Vorlix" / "gmapsupp.img").string() +
                            "' && cmp -s '" + Local("CHARTBAY.CBX").string() + "' '" +
                            (card / "Vorlix" / "CHARTBAY.CBX").string() + "'";
    // The && gives status 0 only when both pairs are equal; the quotes keep paths with spaces in
    // one piece.
    EXPECT_EQ(std::system(cmp.c_str()), 0);

    transfer.ReceiveCbxFile(ImagePath, Local("back.cbx").wstring(), stop);
    EXPECT_EQ(Read(Local("back.cbx")), cbx);
    fs::remove(card / "Vorlix" / "CHARTBAY.CBX");
    // The image on the card still contains the list, yet the receive fails: it takes only the file
    // beside the image and does not look inside.
    EXPECT_THROW(transfer.ReceiveCbxFile(ImagePath, Local("back.cbx").wstring(), stop), dvx::MSTORFileNotFound_t);
}

// An image without a map list places none beside it, and empties one an
// earlier image left there: the phone lists only maps it holds.
TEST_F(SymbianTransfer, ImagesWithoutAUserDataFileListNoMaps) {
    transfer.CreateDirectories(ImagePath);
    struct Case {
        const wchar_t* entry;  // none: not an image at all
    };
    const fs::path beside = card / "Vorlix" / "CHARTBAY.CBX";
    // Three sources without a usable list: another extension, the right name in lower case (so the
    // match is case-sensitive), and 4096 bytes that are no image.
    for (const Case c : {Case{L"CHARTBAY.CBY"}, Case{L"chartbay.cbx"}, Case{nullptr}}) {
        fs::remove(Local("map.img"));
        if (c.entry != nullptr) {
            WriteImageWith(Local("map.img"), c.entry, "x");
        } else {
            WriteFile(Local("map.img"), std::string(4096, 'x'));
        }
        win::File_t source = Open(Local("map.img"));
        EXPECT_NO_THROW(transfer.OnMapSetSent(source, ImagePath, progress, stop));
        EXPECT_FALSE(fs::exists(beside));
        // Second half of each case: a list of 5000 bytes already lies there, and the same call
        // must leave none of its content.
        WriteFile(beside, Pattern(5000));
        EXPECT_NO_THROW(transfer.OnMapSetSent(source, ImagePath, progress, stop));
        EXPECT_EQ(Read(beside), std::string());
        // Removed so that the next case again starts with nothing beside the image.
        fs::remove(beside);
    }
}

TEST_F(SymbianTransfer, AUserDataFileThatCannotBePlacedIsReported) {
    WriteImageWith(Local("map.img"), L"CHARTBAY.CBX", "cbx");
    transfer.CreateDirectories(ImagePath);
    // Only the list is held and no image is sent, so the failure can come only from placing the
    // list.
    phones.Hold(L"P1", "Vorlix/CHARTBAY.CBX");
    win::File_t source = Open(Local("map.img"));
    try {
        transfer.OnMapSetSent(source, ImagePath, progress, stop);
        ADD_FAILURE() << "a held user-data file went unreported";
    } catch (const dvx::MSTORTroubleCommunicating_t& failure) {
        EXPECT_EQ(failure.GetDetail(), BusyText());
    }
}

TEST(SymbianTransferMaker, ThePhonesOwnTransferUnlessATestInstallsOne) {
    // No phone P9 was added, so making a transfer must not need the phone to be present.
    const std::unique_ptr<dvx::MSTORTransferIntf_t> transfer = dvx::MakeSymbianTransfer(L"P9");
    EXPECT_NE(dynamic_cast<dvx::SymbianTransfer_t*>(transfer.get()), nullptr);
}

}  // namespace
