// unity: alone (file-local names that another source of its target defines too)
// The image operations of the GPS units through their dialogs, with the real
// image workers against the simulated unit: on USB (its device file) and on a
// serial port (a pseudo-terminal). A user stand-in answers the workers'
// message boxes with OK.
#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "BIO_ThreadReport.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_Exception.h"
#include "DVX_SerialGps.h"
#include "DVX_UsbGps.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "TUI_TestApplication.h"
#include "WIN_Utilities.h"
#include "XFR_FoundDevice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Answers every message box that comes up with OK and keeps its text; told
// to abort, presses the progress dialog's Abort button once it has been up
// for a while.
class User_t {
public:
    // The timer ticks only while an event loop runs, so the clicks land while a dialog or message
    // box is up. A test has to create its User_t before the transfer, because the transfer call
    // returns only when its windows are done.
    explicit User_t(bool abort = false) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, abort] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) {
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
                // Zero-width spaces are taken out so that a path in the text can be found with a
                // plain search.
                texts.push_back(box->text().remove(QChar(0x200B)).toStdWString());
                box->button(QMessageBox::Ok)->click();
            } else if (auto* button = qobject_cast<QAbstractButton*>(afx::GetDlgItem(modal, afx::IdCancel));
                       abort && button != nullptr && ++m_ticks == 20) {
                button->click();
            }
        });
        m_timer.start(5);
    }

    std::vector<std::wstring> texts;

private:
    QTimer m_timer;
    // Counts ticks only while a modal window other than a message box shows a Cancel button and
    // abort was asked for. At 5 ms a tick the 20th comes after about 100 ms, and the test for
    // equality presses the button once.
    int m_ticks = 0;
};

// A 4-bit image whose pixels depend on their place and the id.
gpssim::SimImage_t UnitImage(std::uint16_t id, const std::string& name, std::uint8_t rows, std::uint8_t columns) {
    gpssim::SimImage_t image;
    image.id = id;
    image.name = name;
    image.category = 1;
    // Rows are padded to whole 32-bit words: 9 columns are 36 bits, (36 + 31) / 32 = 2 words, so 8
    // bytes. Even 255 columns give 128, which fits the byte.
    const auto bytesPerRow = static_cast<std::uint8_t>(4 * ((columns * 4 + 31) / 32));
    image.description = {0, 4, 0, 0, rows, 0, columns, 0, bytesPerRow, 0};
    // Sixteen entries of four bytes, one for each value a 4-bit pixel can have. The largest
    // product, 15 * 16 = 240, still fits a byte.
    for (unsigned k = 0; k < 16; ++k) {
        image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(k * 16),
                                                   static_cast<std::uint8_t>(255 - k * 16),
                                                   static_cast<std::uint8_t>(k), 0});
    }
    image.pixels.assign(std::size_t{rows} * bytesPerRow, 0);
    for (unsigned i = 0; i < rows; ++i) {
        for (unsigned j = 0; j < columns; ++j) {
            // Two pixels share a byte, the even column in the low half. With id 3, row 0 starts
            // with the values 3 and 4, so its first byte is 0x43. The OR relies on the pixels
            // having been zeroed above.
            image.pixels[i * bytesPerRow + j / 2] |= static_cast<std::uint8_t>(((i + j + id) % 16) << (4 * (j % 2)));
        }
    }
    return image;
}

// A file that can't be opened gives an empty result, not an error, so callers check the size or
// the content.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DvxGpsImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        Plug(48);
        fs::create_directories(Out());
    }

    // The edit runs after the product id is set and before the unit is created, so it can change
    // any field of the entry. The name is the same on each call, and a test can plug again to
    // replace what SetUp made.
    void Plug(std::uint16_t productId, const std::function<void(gpssim::UnitEntry_t&)>& edit = {}) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.productId = productId;
        if (edit) {
            edit(entry);
        }
        gpssim::CreateUnit("unit", entry, true);
    }

    // The unit on USB, or on a serial port of its own.
    std::unique_ptr<dvx::Gps_t> Open(bool onSerial) {
        if (!onSerial) {
            return std::make_unique<dvx::UsbGps_t>(L"\\\\.\\unit", dvx::CapabilitiesFinderList_t::Get());
        }
        // The fixture owns the simulated port, so it outlives the returned unit, which knows it
        // only by the path. Another serial Open replaces it, so a unit from an earlier one must no
        // longer be in use.
        serial = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
        xfr::FoundDevice_t found;
        const std::string& path = serial->GetPortPath();
        found.portName.assign(path.begin(), path.end());
        found.unitName = L"GPS Unit 100";
        return std::make_unique<dvx::SerialGps_t>(found, dvx::CapabilitiesFinderList_t::Get());
    }

    // The images are stored before the list is asked for, so the returned list describes them and
    // can be handed to the receive and send calls.
    bio::ImageList_t Put(dvx::Gps_t& unit, const std::vector<gpssim::SimImage_t>& images) {
        for (const auto& image : images) {
            gpssim::PutImage(gpssim::EntryPath("unit"), image);
        }
        bio::ImageList_t list;
        return unit.GetImageList(list);
    }

    fs::path Out() const { return folder.GetPath() / "out"; }

    // Declared before the serial unit and so destroyed after it: the port goes away while the
    // folder holding its entry still exists.
    devsim::ScopedDeviceFolder_t folder;
    std::unique_ptr<gpssim::SerialUnit_t> serial;
};

TEST_F(DvxGpsImages, AnImageReceivedAndSentBackIsTheUnitsOwnAgain) {
    for (const bool onSerial : {false, true}) {
        SCOPED_TRACE(onSerial ? "serial" : "usb");
        Plug(48);
        const std::unique_ptr<dvx::Gps_t> unit = Open(onSerial);
        const gpssim::SimImage_t original = UnitImage(3, "Logo", 10, 9);
        const bio::ImageList_t list = Put(*unit, {original});
        ASSERT_EQ(list.size(), 1u);
        const fs::path file = Out() / "Logo.bmp";
        User_t user;

        unit->ReceiveImage(list[0], file.wstring());
        const Bytes bitmap = ReadFile(file);
        // A bitmap file starts with a 14-byte file header and a 40-byte info header, so more than
        // 54 bytes means that something follows them. The assertion also guards the index below.
        ASSERT_GT(bitmap.size(), 54u);
        EXPECT_EQ(bitmap[0], 'B');

        // The unit's pixels are cleared between the two transfers. Without this the comparison
        // below would hold even if SendImage did nothing.
        gpssim::SimImage_t blank = original;
        std::fill(blank.pixels.begin(), blank.pixels.end(), 0);
        gpssim::PutImage(gpssim::EntryPath("unit"), blank);
        unit->SendImage(list[0], file.wstring());
        EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 3), original);
        EXPECT_TRUE(user.texts.empty());
        if (onSerial) {
            EXPECT_EQ(serial->GetRate(), 9600u);
        }
    }
}

TEST_F(DvxGpsImages, AListIsReceivedWholeAndSentOnlyWhenEveryFileFits) {
    const std::unique_ptr<dvx::Gps_t> unit = Open(false);
    const std::vector<gpssim::SimImage_t> originals{UnitImage(1, "One", 4, 4), UnitImage(2, "Two", 5, 4)};
    bio::ImageList_t list = Put(*unit, originals);
    User_t user;
    unit->ReceiveImages(list, Out().wstring());
    EXPECT_TRUE(fs::exists(Out() / "One.bmp"));
    EXPECT_TRUE(fs::exists(Out() / "Two.bmp"));

    // Both images are blanked first, so finding the originals again proves that SendImages wrote
    // them.
    for (const auto& original : originals) {
        gpssim::SimImage_t blank = original;
        std::fill(blank.pixels.begin(), blank.pixels.end(), 0);
        gpssim::PutImage(gpssim::EntryPath("unit"), blank);
    }
    unit->SendImages(list, Out().wstring());
    for (const auto& original : originals) {
        EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), original.id), original);
    }
    EXPECT_TRUE(user.texts.empty());

    // A missing file: the worker says which, nothing is sent, and the caller
    // hears of an incomplete transfer.
    fs::remove(Out() / "Two.bmp");
    EXPECT_THROW(unit->SendImages(list, Out().wstring()), dvx::IncompleteTransfer_t);
    ASSERT_EQ(user.texts.size(), 1u);
    EXPECT_NE(user.texts[0].find((Out() / "Two.bmp").wstring()), std::wstring::npos);
}

TEST_F(DvxGpsImages, AbortEndsTheTransferIncompleteWithoutAWordAndKeepsTheOldFile) {
    // The slowed unit and the large image, 200 rows of 100 bytes, keep the transfer running long
    // enough for the user to reach the 20th tick and press Abort.
    Plug(48, [](gpssim::UnitEntry_t& e) { e.faults.slow = 20; });
    const std::unique_ptr<dvx::Gps_t> unit = Open(false);
    const bio::ImageList_t list = Put(*unit, {UnitImage(3, "Logo", 200, 200)});
    const fs::path file = Out() / "Logo.bmp";
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the receive starts.
    std::ofstream(file) << "old";
    User_t user(true);
    EXPECT_THROW(unit->ReceiveImage(list[0], file.wstring()), dvx::IncompleteTransfer_t);
    EXPECT_TRUE(user.texts.empty());
    EXPECT_EQ(ReadFile(file), (Bytes{'o', 'l', 'd'}));
}

TEST_F(DvxGpsImages, AScreenShotFillsTheCallersBlocksOnlyWhenItCompletes) {
    gpssim::SimScreen_t screen;
    // 16 pixels of 2 bits fill the 4 bytes of a row, 3 rows make the 12 raw bytes, and pieces of 4
    // split them into three. The fill byte 0xE4 is 11 10 01 00 in binary, so all four pixel values
    // occur.
    screen.bytesPerRow = 4;
    screen.bitsPerPixel = 2;
    screen.pixelsPerRow = 16;
    screen.rows = 3;
    screen.raw.assign(12, 0xE4);
    screen.pieceSize = 4;
    for (const bool onSerial : {false, true}) {
        SCOPED_TRACE(onSerial ? "serial" : "usb");
        Plug(48);
        gpssim::PutScreen(gpssim::EntryPath("unit"), screen);
        const std::unique_ptr<dvx::Gps_t> unit = Open(onSerial);
        User_t user;
        Bytes header;
        Bytes bits;
        unit->GetScreenShot(header, bits);
        // 40 bytes are the bitmap info header and 16 are four colours of 4 bytes, as many as 2
        // bits can select.
        EXPECT_EQ(header.size(), 40u + 16u);
        // Each row takes 8 bytes, twice the unit's 4, which is the size of 16 pixels at 4 bits
        // each.
        EXPECT_EQ(bits.size(), 8u * 3u);
        EXPECT_TRUE(user.texts.empty());
    }

    // A unit without screen download: the worker says so and closes.
    Plug(1);
    const std::unique_ptr<dvx::Gps_t> unit = Open(false);
    User_t user;
    // Both blocks start with recognisable bytes, so the checks after the throw show that a failed
    // screen shot leaves the caller's data alone.
    Bytes header{1, 2};
    Bytes bits{3};
    EXPECT_THROW(unit->GetScreenShot(header, bits), dvx::IncompleteTransfer_t);
    EXPECT_EQ(header, (Bytes{1, 2}));
    EXPECT_EQ(bits, Bytes{3});
    ASSERT_EQ(user.texts.size(), 1u);
    EXPECT_EQ(user.texts[0], win::ResourceText(bio::text::NoScreenDownload));
}

}  // namespace
