/*
 * Times the conversion of a 16-bit device image to a bitmap and back, for orientations 0 to 3, and
 * a raw conversion of a separate buffer. Both directions build the same description and fill the
 * bitmap header from it before converting. The way back takes its input from one untimed forward
 * conversion.
 */
#include "BIO_Gfx.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int Rows = 240;
constexpr int Columns = 320;
constexpr unsigned BytesPerRow = Columns * 2;

bio::ImageDescription_t Description(unsigned orientation)
{
    // Sizes go in low byte first: 320 columns become 0x40, 0x01 and the 640 bytes of a row 0x80,
    // 0x02.
    return {0, 16, static_cast<std::uint8_t>(orientation), 0, Rows & 0xFF, Rows >> 8, Columns & 0xFF, Columns >> 8,
            BytesPerRow & 0xFF, BytesPerRow >> 8};
}

// Three 32-bit little-endian masks, 0xF800, 0x07E0 and 0x001F: 5, 6 and 5 bits of a pixel.
const std::vector<std::uint8_t> Masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};

std::vector<std::uint8_t> UnitPixels()
{
    std::vector<std::uint8_t> data(static_cast<std::size_t>(Rows) * BytesPerRow);
    for (std::size_t k = 0; k < data.size(); ++k) {
        // The cast keeps the value modulo 256, so the pattern repeats every 256 bytes.
        data[k] = static_cast<std::uint8_t>(k * 31 + 7);
    }
    return data;
}

void DeviceToBitmap(benchmark::State& state)
{
    const auto description = Description(static_cast<unsigned>(state.range(0)));
    const auto data = UnitPixels();
    bio::BitmapInfoHeader_t header;
    bio_GetBitmapHeader(description, &header, nullptr, nullptr);
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> table;
    for (auto _ : state) {
        bio_DeviceToBitmap(description, data, Masks, header, pixels, table);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(DeviceToBitmap)->DenseRange(0, 3);

void BitmapToDevice(benchmark::State& state)
{
    const auto description = Description(static_cast<unsigned>(state.range(0)));
    bio::BitmapInfoHeader_t header;
    bio_GetBitmapHeader(description, &header, nullptr, nullptr);
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> table;
    bio_DeviceToBitmap(description, UnitPixels(), Masks, header, pixels, table);
    std::vector<std::uint8_t> data;
    for (auto _ : state) {
        // Copied anew so that each pass starts from the same masks; the copy is timed too.
        std::vector<std::uint8_t> entries = Masks;
        bio_BitmapToDevice(description, data, entries, header, pixels, table);
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BitmapToDevice)->DenseRange(0, 3);

void CropConversion(benchmark::State& state)
{
    std::vector<std::uint8_t> screen(256 * 204);
    for (std::size_t k = 0; k < screen.size(); ++k) {
        screen[k] = static_cast<std::uint8_t>(k);
    }
    for (auto _ : state) {
        // Each pass converts the original bytes, not the previous result, at the cost of timing a
        // 52,224-byte copy.
        std::vector<std::uint8_t> buffer = screen;
        bio::RawConvert(4, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(CropConversion);

}  // namespace

BENCHMARK_MAIN();
