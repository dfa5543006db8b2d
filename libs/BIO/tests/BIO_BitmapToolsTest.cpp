// Bitmaps checked with readers that share no code with ours: every .bmp
// written from a unit image is read by identify, by bmptopnm and pnmfile, and
// by PIL (size, depth, palette, every pixel), against what the unit's pixels
// and the orientation table say; bitmaps that convert made are sent to the
// unit and land there as the table says. The unit images are packed here,
// from the unit's pixel layout, not with the conversions under test.
#include "BIO_Channel.h"
#include "BIO_ImageTransfers.h"
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<int, 3>;

std::string RunTool(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(("(" + command + ") 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) {
        output.append(buffer, n);
    }
    ::pclose(pipe);
    return output;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A unit image as the unit keeps it: rows of bytesPerRow bytes, pixel (i, j)
// at bit j * bpp of its row counted upward from the lowest bit of the row's
// first byte; colour entries red, green, blue, 0, or three 32-bit masks.
struct UnitPicture_t {
    unsigned bpp = 4;
    unsigned orientation = 0;
    int rows = 0;
    int columns = 0;

    unsigned BytesPerRow() const { return 4 * ((columns * bpp + 31) / 32); }
    std::uint32_t Value(int i, int j) const
    {
        if (bpp == 16) {
            return static_cast<std::uint32_t>(i * 4099 + j * 257 + 1) & 0xFFFF;
        }
        return static_cast<std::uint32_t>(i * 5 + j * 3 + 1) % (1u << bpp);
    }
    static Rgb PaletteColour(std::uint32_t k)
    {
        return {static_cast<int>((k * 37) & 0xFF), static_cast<int>((255 - k * 11) & 0xFF),
                static_cast<int>((k * 73 + 5) & 0xFF)};
    }
    // The colour the bitmap shows for a value: the palette's, or the 5-6-5
    // masks' components moved to the top of a byte.
    Rgb Colour(std::uint32_t v) const
    {
        if (bpp == 16) {
            return {static_cast<int>(((v >> 11) & 31) << 3), static_cast<int>(((v >> 5) & 63) << 2),
                    static_cast<int>((v & 31) << 3)};
        }
        return PaletteColour(v);
    }
    // The bitmap's size and where (i, j) lands: column x, row y from the bottom.
    int Width() const { return orientation % 2 == 0 ? columns : rows; }
    int Height() const { return orientation % 2 == 0 ? rows : columns; }
    void Place(int i, int j, int& x, int& y) const
    {
        switch (orientation) {
        case 0: x = j; y = rows - 1 - i; break;
        case 1: x = i; y = j; break;
        case 2: x = columns - 1 - j; y = i; break;
        default: x = rows - 1 - i; y = columns - 1 - j; break;
        }
    }
    unsigned BitCount() const { return bpp < 4 ? 4 : bpp > 8 ? 24 : bpp; }

    gpssim::SimImage_t Image(std::uint16_t id, const std::string& name, bool blank = false) const
    {
        gpssim::SimImage_t image;
        image.id = id;
        image.name = name;
        image.category = 1;
        const unsigned bpr = BytesPerRow();
        image.description = {0, static_cast<std::uint8_t>(bpp), static_cast<std::uint8_t>(orientation), 0,
                             static_cast<std::uint8_t>(rows), 0, static_cast<std::uint8_t>(columns), 0,
                             static_cast<std::uint8_t>(bpr), static_cast<std::uint8_t>(bpr >> 8)};
        if (bpp == 16) {
            for (const std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) {
                image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8), 0, 0});
            }
        } else {
            for (std::uint32_t k = 0; k < (1u << bpp); ++k) {
                const Rgb c = PaletteColour(k);
                image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                                           static_cast<std::uint8_t>(c[2]), 0});
            }
        }
        image.pixels.assign(static_cast<std::size_t>(rows) * bpr, 0);
        for (int i = 0; i < rows && !blank; ++i) {
            for (int j = 0; j < columns; ++j) {
                const std::uint32_t v = Value(i, j);
                for (unsigned b = 0; b < bpp; ++b) {
                    const std::size_t bit = static_cast<std::size_t>(j) * bpp + b;
                    if ((v >> b) & 1u) {
                        image.pixels[static_cast<std::size_t>(i) * bpr + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
                    }
                }
            }
        }
        return image;
    }
    std::uint32_t ValueIn(const Bytes& pixels, int i, int j) const
    {
        std::uint32_t v = 0;
        for (unsigned b = 0; b < bpp; ++b) {
            const std::size_t bit = static_cast<std::size_t>(j) * bpp + b;
            v |= static_cast<std::uint32_t>((pixels[static_cast<std::size_t>(i) * BytesPerRow() + bit / 8] >> (bit % 8)) & 1u) << b;
        }
        return v;
    }
};

// PIL's reading: "W H MODE", then one line per row from the top, each pixel
// as "r,g,b" (the palette's colour for a palette image) and, for a palette
// image, its index after a slash.
const char* const kPilReader = R"py(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.size[0], im.size[1], im.mode)
pal = im.getpalette() if im.mode == "P" else None
for t in range(im.size[1]):
    cells = []
    for x in range(im.size[0]):
        p = im.getpixel((x, t))
        if pal is not None:
            cells.append("%d,%d,%d/%d" % (pal[3 * p], pal[3 * p + 1], pal[3 * p + 2], p))
        else:
            cells.append("%d,%d,%d" % p[:3])
    print(" ".join(cells))
)py";

class BioBitmapTools : public ::testing::Test {
protected:
    BioBitmapTools()
    {
        fs::create_directories(Out());
        std::ofstream(Script()) << kPilReader;
    }

    bio::ImageList_t Put(const std::vector<gpssim::SimImage_t>& images)
    {
        for (const auto& image : images) {
            gpssim::PutImage(gpssim::EntryPath("unit"), image);
        }
        return channel.GetImageList();
    }

    fs::path Out() const { return folder.GetPath() / "out"; }
    fs::path Script() const { return folder.GetPath() / "pil_reader.py"; }

    // What PIL sees at bitmap column x, row y counted from the bottom.
    struct Pil_t {
        int width = 0;
        int height = 0;
        std::string mode;
        std::vector<std::vector<std::string>> rows;  // from the top
        std::string At(int x, int y) const { return rows.at(rows.size() - 1 - y).at(x); }
    };
    Pil_t ReadWithPil(const fs::path& file) const
    {
        std::istringstream in(RunTool("/usr/bin/python3 " + Quoted(Script()) + " " + Quoted(file)));
        Pil_t pil;
        in >> pil.width >> pil.height >> pil.mode;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream cells(line);
            pil.rows.emplace_back();
            for (std::string cell; cells >> cell;) {
                pil.rows.back().push_back(cell);
            }
        }
        return pil;
    }

    // The unit is plugged in before the channel's handshake.
    struct Plugged_t {
        Plugged_t() { gpssim::CreateUnit("unit", gpssim::DefaultUnit(), true); }
    };

    devsim::ScopedDeviceFolder_t folder;
    Plugged_t plugged;
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
    bio::Channel_t channel{link};
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    bio::DialogProgress_t progress{dialog};
    bio::TransferUi_t ui{dialog, box, progress};
};

std::string Cell(const Rgb& c) { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]); }

TEST_F(BioBitmapTools, TheToolsToRunAreThere)
{
    for (const char* tool : {"/usr/bin/identify", "/usr/bin/convert", "/usr/bin/bmptopnm", "/usr/bin/pnmfile"}) {
        EXPECT_EQ(::access(tool, X_OK), 0) << tool << ": scripts/setup installs it";
    }
    EXPECT_EQ(RunTool("/usr/bin/python3 -c 'import PIL; print(1)'"), "1\n") << "python3-pil: scripts/setup installs it";
}

TEST_F(BioBitmapTools, EveryReceivedImageReadsAsTheUnitsPixelsInItsOrientation)
{
    const std::vector<UnitPicture_t> pictures = {
        {4, 0, 10, 9}, {4, 1, 7, 5}, {1, 2, 6, 11}, {2, 1, 3, 7}, {8, 3, 5, 6}, {16, 0, 4, 5}, {16, 3, 3, 4},
    };
    std::vector<gpssim::SimImage_t> images;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        images.push_back(pictures[k].Image(static_cast<std::uint16_t>(k + 1), "Picture " + std::to_string(k)));
    }
    const bio::ImageList_t list = Put(images);
    bio::TransferImageList(channel, ui, true, list, Out().wstring());

    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const UnitPicture_t& p = pictures[k];
        const fs::path file = Out() / ("Picture " + std::to_string(k) + ".bmp");
        SCOPED_TRACE(file.filename().string());
        const std::string size = std::to_string(p.Width()) + " " + std::to_string(p.Height());
        const bool palette = p.BitCount() <= 8;

        EXPECT_EQ(RunTool("/usr/bin/identify -format '%w %h %z %r' " + Quoted(file)),
                  size + " " + std::to_string(palette ? p.BitCount() : 8) + (palette ? " PseudoClass sRGB " : " DirectClass sRGB "));

        const std::string pnm = RunTool("/usr/bin/bmptopnm " + Quoted(file) + " | /usr/bin/pnmfile");
        EXPECT_NE(pnm.find("BMP, " + std::to_string(p.Width()) + "x" + std::to_string(p.Height()) + "x" +
                           std::to_string(p.BitCount())),
                  std::string::npos)
            << pnm;
        EXPECT_NE(pnm.find("PPM raw, " + std::to_string(p.Width()) + " by " + std::to_string(p.Height())),
                  std::string::npos)
            << pnm;

        const Pil_t pil = ReadWithPil(file);
        EXPECT_EQ(std::to_string(pil.width) + " " + std::to_string(pil.height), size);
        EXPECT_EQ(pil.mode, palette ? "P" : "RGB");
        ASSERT_EQ(pil.rows.size(), static_cast<std::size_t>(p.Height()));
        for (int i = 0; i < p.rows; ++i) {
            for (int j = 0; j < p.columns; ++j) {
                int x = 0;
                int y = 0;
                p.Place(i, j, x, y);
                const std::uint32_t v = p.Value(i, j);
                const std::string expected = Cell(p.Colour(v)) + (palette ? "/" + std::to_string(v) : "");
                ASSERT_EQ(pil.At(x, y), expected) << "unit pixel " << i << "," << j;
            }
        }
    }
}

TEST_F(BioBitmapTools, BitmapsMadeByConvertLandOnTheUnitAsTheTableSays)
{
    // A 4-bit image kept upright and a 5-6-5 image turned by orientation 1;
    // convert writes the 4-bit and the 24-bit file from a picture of the
    // colours the unit should end up showing.
    const std::vector<UnitPicture_t> pictures = {{4, 0, 10, 9}, {16, 1, 6, 5}};
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const UnitPicture_t& p = pictures[k];
        SCOPED_TRACE(p.bpp);
        const auto id = static_cast<std::uint16_t>(k + 1);
        const bio::ImageList_t list = Put({p.Image(id, "Target", true)});

        std::vector<std::vector<Rgb>> picture(static_cast<std::size_t>(p.Height()),
                                              std::vector<Rgb>(static_cast<std::size_t>(p.Width())));
        for (int i = 0; i < p.rows; ++i) {
            for (int j = 0; j < p.columns; ++j) {
                int x = 0;
                int y = 0;
                p.Place(i, j, x, y);
                picture[static_cast<std::size_t>(p.Height() - 1 - y)][static_cast<std::size_t>(x)] = p.Colour(p.Value(i, j));
            }
        }
        const fs::path ppm = Out() / "picture.ppm";
        {
            std::ofstream out(ppm);
            out << "P3\n" << p.Width() << " " << p.Height() << "\n255\n";
            for (const auto& row : picture) {
                for (const Rgb& c : row) {
                    out << c[0] << " " << c[1] << " " << c[2] << "\n";
                }
            }
        }
        const fs::path bmp = Out() / "made.bmp";
        RunTool("/usr/bin/convert " + Quoted(ppm) + (p.bpp == 16 ? " -type TrueColor " : " -type Palette ") + "BMP3:" +
            bmp.string());
        ASSERT_EQ(RunTool("/usr/bin/identify -format '%z' " + Quoted(bmp)), p.bpp == 16 ? "8" : "4");

        const auto target = std::find_if(list.begin(), list.end(), [id](const bio::Image_t& i) { return i.imageId == id; });
        ASSERT_NE(target, list.end());
        bio::TransferSingleImage(channel, ui, false, *target, bmp.wstring());
        const auto kept = gpssim::ReadImage(gpssim::EntryPath("unit"), id);
        ASSERT_TRUE(kept.has_value());
        for (int i = 0; i < p.rows; ++i) {
            for (int j = 0; j < p.columns; ++j) {
                const std::uint32_t v = p.ValueIn(kept->pixels, i, j);
                if (p.bpp == 16) {
                    ASSERT_EQ(v, p.Value(i, j)) << i << "," << j;
                } else {
                    // convert orders the palette its own way: the colour counts.
                    const Rgb shown = {kept->palette.at(4 * v), kept->palette.at(4 * v + 1), kept->palette.at(4 * v + 2)};
                    ASSERT_EQ(shown, p.Colour(p.Value(i, j))) << i << "," << j;
                }
            }
        }
    }
    EXPECT_TRUE(box.GetAsked().empty());
}

}  // namespace
