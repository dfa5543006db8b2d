/*
 * Lists a unit's images and moves them to and from bitmaps over an iol::Link_t, one request and
 * one reply at a time. GetImage and PutImage open an ImageTransfer_t, exchange the palette, pass
 * the pixel data in pieces and close the transfer. The pieces form a chain: the handle in one
 * reply has to go into the next request. Pixel conversion is left to the bio_ functions, and the
 * image description is checked before a transfer is opened.
 */
#include "BIO_Channel.h"

#include "BIO_Exception.h"
#include "BIO_Packets.h"
#include "GLO_String.h"
#include "IOL_Exception.h"

#include <algorithm>
#include <map>

namespace bio {

namespace {

std::wstring FromUnit(const std::string& text) { return glo::NarrowToWide(text, glo::DefaultCodePage(), true); }

// Least significant byte first. The caller must have made sure of four bytes.
std::uint32_t Read32(const std::vector<std::uint8_t>& b)
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

ImageTransfer_t::ImageTransfer_t(const Image_t& image, iol::Link_t& link) : m_link(link)
{
    m_link.SendPacket(TransferRqst_t(image.imageId), m_link.GetTimeout());
    TransferHandle_t handle;
    m_link.GetPacket(handle, m_link.GetTimeout());
    m_handle = handle.GetValue();
    // Set last: if a packet fails before this, the constructor throws, the destructor does not run
    // and no end is sent for a handle that never came.
    m_open = true;
}

ImageTransfer_t::~ImageTransfer_t()
{
    // The destructor also runs while an exception from the transfer is unwinding; a second one
    // leaving it would end the program.
    try {
        Close();
    } catch (...) {
        // The transfer failed already; that failure is the one to report.
    }
}

void ImageTransfer_t::Close()
{
    if (m_open) {
        // Cleared before sending, so that a failed send is not repeated by the destructor.
        m_open = false;
        m_link.SendPacket(TransferEnd_t(m_handle), m_link.GetTimeout());
    }
}

Channel_t::Channel_t(iol::Link_t& link) : ioa::Channel_t(link) {}

Channel_t::~Channel_t() = default;

// Asks for the category ids, one name per category, the image ids, then a name and a definition
// per image. Two categories and five images take 1 + 2 + 1 + 10 = 14 exchanges. A failure in one
// of them throws, and no partial list is returned.
ImageList_t Channel_t::GetImageList()
{
    iol::Link_t& link = GetLink();
    const std::uint32_t timeout = link.GetTimeout();
    link.SendPacket(iol::EmptyPacket_t(packet::CategoryListRqst), timeout);
    RawPacket_t categories(packet::CategoryList);
    link.GetPacket(categories, timeout);
    std::map<std::uint8_t, std::wstring> names;
    // The reply is a plain row of one-byte ids.
    for (const std::uint8_t id : categories.GetBytes()) {
        link.SendPacket(CategoryNameRqst_t(id), timeout);
        CategoryNamePacket_t name;
        link.GetPacket(name, timeout);
        names[id] = FromUnit(name.GetValue());
    }
    link.SendPacket(iol::EmptyPacket_t(packet::ImageListRqst), timeout);
    ImageListPacket_t list;
    link.GetPacket(list, timeout);
    ImageList_t images;
    for (const ImageListEntry_t& entry : list.entries) {
        Image_t image;
        image.imageId = entry.imageId;
        // The sense is turned round: 0 from the unit becomes true.
        image.flag = entry.flag == 0;
        image.category = entry.category;
        // Looked up with find, so an image whose category was not announced is still listed,
        // without a category name.
        const auto found = names.find(entry.category);
        if (found != names.end()) {
            image.categoryName = found->second;
        }
        link.SendPacket(ImageNameRqst_t(entry.imageId), timeout);
        ImageNamePacket_t name;
        link.GetPacket(name, timeout);
        image.name = FromUnit(name.GetValue());
        link.SendPacket(ImageDefRqst_t(entry.imageId), timeout);
        D908ImgDef_t def;
        link.GetPacket(def, timeout);
        // Byte 2 is the orientation, which ImageDef_t::FromDescription reads from the same place.
        // A single unknown value ends the whole listing.
        if (def.description[2] > 3) {
            throw UnsupportedImage_t(__FILE__, __LINE__);
        }
        image.description = def.description;
        images.push_back(image);
    }
    return images;
}

void Channel_t::GetImage(const Image_t& image, std::vector<std::uint8_t>& info, std::vector<std::uint8_t>& bits,
                         thr::Progress_t& progress)
{
    // The description sizes the buffer: check it before asking for anything.
    BitmapInfoHeader_t header;
    std::uint32_t dataSize = 0;
    bio_GetBitmapHeader(image.description, &header, nullptr, nullptr);
    bio_GetDeviceSizes(image.description, &dataSize, nullptr);

    // Both outputs are first written after the transfer has closed, so a failure on the link
    // leaves the caller's vectors as they were.
    iol::Link_t& link = GetLink();
    const std::uint32_t timeout = link.GetTimeout();
    ImageTransfer_t transfer(image, link);
    link.SendPacket(PaletteRqst_t(transfer.GetHandle()), timeout);
    PalettePacket_t palette(image.description);
    link.GetPacket(palette, timeout);
    // The palette reply also carries the handle of the first data piece.
    std::uint32_t handle = palette.handle;

    std::vector<std::uint8_t> device(dataSize, 0);
    std::size_t position = 0;
    // A reply holds the next handle in four bytes and then pixel bytes; one with the handle alone
    // ends the data. For 1000 bytes, replies of 504, 504 and 4 bytes bring 500, 500 and 0.
    for (;;) {
        link.SendPacket(DataHandle_t(handle), timeout);
        RawPacket_t data(packet::ImageData);
        link.GetPacket(data, timeout);
        const auto& bytes = data.GetBytes();
        if (bytes.size() < 4) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        handle = Read32(bytes);
        if (bytes.size() == 4) {
            break;
        }
        const std::size_t n = bytes.size() - 4;
        // Compared with the room left: position never exceeds the size, so the subtraction cannot
        // wrap, and the copy below stays inside the buffer.
        if (n > device.size() - position) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        std::copy(bytes.begin() + 4, bytes.end(), device.begin() + static_cast<std::ptrdiff_t>(position));
        position += n;
        progress.Advance(static_cast<std::uint32_t>(n));
    }
    // An image the unit ended early is no image: its missing rows would be
    // taken for black ones.
    if (position != device.size()) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    // Closed by hand so that an error in closing reaches the caller; the destructor would swallow
    // it.
    transfer.Close();

    std::vector<std::uint8_t> table;
    bio_DeviceToBitmap(image.description, device, palette.entries, header, bits, table);
    const auto head = header.ToBytes();
    // The header comes first and the table directly behind it: 40 + 1024 = 1064 bytes for an 8-bit
    // image, 40 alone for a 24-bit bitmap.
    info.assign(head.begin(), head.end());
    info.insert(info.end(), table.begin(), table.end());
}

void Channel_t::PutImage(const Image_t& image, const std::vector<std::uint8_t>& info,
                         const std::vector<std::uint8_t>& bits, thr::Progress_t& progress)
{
    // Must come first: it proves that the header is complete and that biSize lies within info, on
    // which the next two lines rely.
    CheckImage(image.description, info);
    const BitmapInfoHeader_t header = BitmapInfoHeader_t::FromBytes(info.data(), info.size());
    const std::vector<std::uint8_t> table(info.begin() + header.biSize, info.end());
    std::uint32_t dataSize = 0;
    bio_GetDeviceSizes(image.description, &dataSize, nullptr);

    iol::Link_t& link = GetLink();
    const std::uint32_t timeout = link.GetTimeout();
    ImageTransfer_t transfer(image, link);
    link.SendPacket(PaletteRqst_t(transfer.GetHandle()), timeout);
    // The unit's own palette is needed before converting, because above 8 bits its entries are the
    // masks that say where the colour bits go.
    PalettePacket_t palette(image.description);
    link.GetPacket(palette, timeout);

    std::vector<std::uint8_t> device;
    // Replaces palette.entries with the bitmap's colours, or with zeros above 8 bits, and the
    // result is sent back. If it throws, the transfer's destructor still returns the handle.
    bio_BitmapToDevice(image.description, device, palette.entries, header, bits, table);
    link.SendPacket(palette, timeout);
    // The answer to the palette is a packet of the request's type, whose value is the handle for
    // the first piece.
    PaletteRqst_t first;
    link.GetPacket(first, timeout);
    std::uint32_t handle = first.GetValue();

    for (std::size_t at = 0; at < device.size();) {
        // 1000 bytes go out as 496, 496 and 8, each piece behind the four bytes of its handle,
        // lowest byte first, as Read32 expects them on the way in.
        const std::size_t n = std::min(PieceSize, device.size() - at);
        std::vector<std::uint8_t> piece = {static_cast<std::uint8_t>(handle), static_cast<std::uint8_t>(handle >> 8),
                                           static_cast<std::uint8_t>(handle >> 16),
                                           static_cast<std::uint8_t>(handle >> 24)};
        piece.insert(piece.end(), device.begin() + static_cast<std::ptrdiff_t>(at),
                     device.begin() + static_cast<std::ptrdiff_t>(at + n));
        link.SendPacket(RawPacket_t(packet::ImageData, std::move(piece)), timeout);
        DataHandle_t next;
        link.GetPacket(next, timeout);
        // The handle that answers the last piece goes unused: closing the transfer ends the data,
        // with no empty piece sent.
        handle = next.GetValue();
        at += n;
        progress.Advance(static_cast<std::uint32_t>(n));
    }
    transfer.Close();
}

// Uses no link, so a bitmap can be tested before a transfer is begun. The pixel values are not
// looked at; bio_BitmapToDevice may still refuse an index that is too large.
std::uint32_t Channel_t::CheckImage(const ImageDescription_t& description, const std::vector<std::uint8_t>& info)
{
    if (info.size() < BitmapHeaderSize) {
        throw InvalidBitmap_t(__FILE__, __LINE__);
    }
    const BitmapInfoHeader_t header = BitmapInfoHeader_t::FromBytes(info.data(), info.size());
    // The colour table follows the header, whose own size says where it
    // ends: 40 bytes, or one of the longer headers image editors write, of
    // which the first 40 bytes are the same fields.
    if (!IsKnownHeaderSize(header.biSize) || header.biSize > info.size()) {
        throw InvalidBitmap_t(__FILE__, __LINE__);
    }
    const ImageDef_t def = ImageDef_t::FromDescription(description);
    const unsigned bc = header.biBitCount;
    if (header.biCompression != 0) {
        throw ImageMismatch_t(__FILE__, __LINE__);
    }
    // Images of up to 8 bits take indexed bitmaps, deeper ones only 24 or 32 bits; colours are
    // never reduced to a palette.
    if (def.bitsPerPixel <= 8 && bc > 8) {
        throw ImageMismatch_t(__FILE__, __LINE__);
    }
    if (def.bitsPerPixel > 8 && bc != 24 && bc != 32) {
        throw ImageMismatch_t(__FILE__, __LINE__);
    }
    // Orientations 1 and 3 are quarter turns: 240 rows of 320 columns need a bitmap 240 wide and
    // 320 high. The sign counts too, so a top-down bitmap of height -240 does not match 240.
    const bool swapped = def.orientation == 1 || def.orientation == 3;
    const std::int32_t width = swapped ? def.rows : def.columns;
    const std::int32_t height = swapped ? def.columns : def.rows;
    if (header.biWidth != width || header.biHeight != height) {
        throw ImageMismatch_t(__FILE__, __LINE__);
    }
    const std::size_t tableSize = info.size() - header.biSize;
    // The table must be complete, four bytes for each possible index: 64 bytes at 4 bits, 1024 at
    // 8. biClrUsed is not consulted, so a shortened table is refused.
    const std::size_t expected = bc <= 8 ? (std::size_t{4} << bc) : 0;
    if (tableSize != expected) {
        throw InvalidBitmap_t(__FILE__, __LINE__);
    }
    return static_cast<std::uint32_t>(tableSize);
}

}  // namespace bio
