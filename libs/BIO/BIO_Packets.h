#pragma once
// The packets of the image transfers (875 to 891). The one-value packets are
// ioa::Packet_t instances; these are the ones with a shape of their own.

#include "BIO_Gfx.h"
#include "BIO_Image.h"
#include "IOA_Packet.h"
#include "IOL_Packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bio {

namespace packet {
inline constexpr std::uint16_t ImageNameRqst = 875;
inline constexpr std::uint16_t ImageName = 876;
inline constexpr std::uint16_t ImageListRqst = 877;
inline constexpr std::uint16_t ImageList = 878;
inline constexpr std::uint16_t ImageDefRqst = 879;
inline constexpr std::uint16_t ImageDef = 880;
inline constexpr std::uint16_t TransferRqst = 881;
inline constexpr std::uint16_t TransferHandle = 882;
inline constexpr std::uint16_t TransferEnd = 883;
inline constexpr std::uint16_t DataHandle = 884;
inline constexpr std::uint16_t ImageData = 885;
inline constexpr std::uint16_t PaletteRqst = 886;
inline constexpr std::uint16_t Palette = 887;
inline constexpr std::uint16_t CategoryListRqst = 888;
inline constexpr std::uint16_t CategoryList = 889;
inline constexpr std::uint16_t CategoryNameRqst = 890;
inline constexpr std::uint16_t CategoryName = 891;
}  // namespace packet

using ImageNameRqst_t = ioa::Packet_t<packet::ImageNameRqst, std::uint16_t>;
using ImageNamePacket_t = ioa::Packet_t<packet::ImageName, std::string>;
using ImageDefRqst_t = ioa::Packet_t<packet::ImageDefRqst, std::uint16_t>;
using TransferRqst_t = ioa::Packet_t<packet::TransferRqst, std::uint16_t>;
using TransferHandle_t = ioa::Packet_t<packet::TransferHandle, std::uint32_t>;
using TransferEnd_t = ioa::Packet_t<packet::TransferEnd, std::uint32_t>;
using DataHandle_t = ioa::Packet_t<packet::DataHandle, std::uint32_t>;
using PaletteRqst_t = ioa::Packet_t<packet::PaletteRqst, std::uint32_t>;
using CategoryNameRqst_t = ioa::Packet_t<packet::CategoryNameRqst, std::uint8_t>;
using CategoryNamePacket_t = ioa::Packet_t<packet::CategoryName, std::string>;

// The frame's whole data, in both directions.
class RawPacket_t : public iol::Packet_t {
public:
    explicit RawPacket_t(std::uint16_t id, std::vector<std::uint8_t> bytes = {})
        : iol::Packet_t(id), m_bytes(std::move(bytes)) {}
    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;
    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The image description (880), 16 bytes.
class D908ImgDef_t : public iol::Packet_t {
public:
    D908ImgDef_t() : iol::Packet_t(packet::ImageDef) {}
    explicit D908ImgDef_t(const ImageDescription_t& d) : iol::Packet_t(packet::ImageDef), description(d) {}
    // iol::BadFrame_t for fewer than 16 bytes.
    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;
    ImageDescription_t description{};
};

struct ImageListEntry_t {
    std::uint16_t imageId = 0;
    std::uint8_t flag = 0;
    std::uint8_t category = 0;
};

// The image list (878): complete 4-byte entries; a trailing fragment is
// dropped.
class ImageListPacket_t : public iol::Packet_t {
public:
    ImageListPacket_t() : iol::Packet_t(packet::ImageList) {}
    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;
    std::vector<ImageListEntry_t> entries;
};

// The palette (887) of one image: the data handle, then 2^bpp colour entries
// (at most 8 bits per pixel) or three colour masks.
class PalettePacket_t : public iol::Packet_t {
public:
    explicit PalettePacket_t(const ImageDescription_t& d) : iol::Packet_t(packet::Palette), m_description(d) {}
    // iol::BadFrame_t when the frame holds fewer entries than the image has.
    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;
    std::uint32_t handle = 0;
    // Entries as bytes, 4 per entry in wire order.
    std::vector<std::uint8_t> entries;

private:
    ImageDescription_t m_description;
};

}  // namespace bio
