#pragma once
// The image transfers of a unit: its list of images by category, reading one
// as a device-independent bitmap, writing one from such a bitmap.

#include "BIO_Gfx.h"
#include "BIO_Image.h"
#include "IOA_Channel.h"
#include "THR_Progress.h"

#include <cstdint>
#include <vector>

namespace bio {

// One image read or write: opening asks the unit for a transfer handle
// (881, 882), closing gives it back (883). The destructor closes and
// swallows the errors of closing.
class ImageTransfer_t {
public:
    ImageTransfer_t(const Image_t& image, iol::Link_t& link);
    ~ImageTransfer_t();
    ImageTransfer_t(const ImageTransfer_t&) = delete;
    ImageTransfer_t& operator=(const ImageTransfer_t&) = delete;

    std::uint32_t GetHandle() const { return m_handle; }
    void Close();

private:
    iol::Link_t& m_link;
    std::uint32_t m_handle = 0;
    bool m_open = false;
};

class Channel_t : public ioa::Channel_t {
public:
    explicit Channel_t(iol::Link_t& link);
    ~Channel_t() override;

    ImageList_t GetImageList();
    // `info`: the 40-byte header and the colour table; `bits`: the rows.
    void GetImage(const Image_t& image, std::vector<std::uint8_t>& info, std::vector<std::uint8_t>& bits,
                  thr::Progress_t& progress);
    void PutImage(const Image_t& image, const std::vector<std::uint8_t>& info, const std::vector<std::uint8_t>& bits,
                  thr::Progress_t& progress);
    // The size of the bitmap's colour table; bio::ImageMismatch_t or
    // bio::InvalidBitmap_t when the bitmap cannot be written to the image.
    static std::uint32_t CheckImage(const ImageDescription_t& description, const std::vector<std::uint8_t>& info);

    // The most pixel bytes one data packet carries when writing.
    static constexpr std::size_t PieceSize = 496;
};

}  // namespace bio
