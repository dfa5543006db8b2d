// The damaged flash volume of the JFFS fuzz targets: the input is laid
// over the first blocks of a simulated 8 MB NAND chip, whose volume is cut
// down to those blocks. The input is a list of sectors:
//   u16 sector (little-endian, taken modulo the volume's sectors)
//   u8  flags: bit 0 the sector has data
//   16  spare bytes
//   if data: u16 length (at most 512), that many bytes of the sector's
//       data, the rest of it zero
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HWM_devices.h"
#include "HWM_err_rpt.h"
#include "HWM_nand.h"
#include "HWM_nand_sim.h"
#include "HWM_pwrp.h"
#include "TSK_win.h"
#include "UTL_dbg.h"

namespace fuzzjffs {

constexpr uint32_t kChip8 = 0xE600;
constexpr uint32_t kBlocks = 16;  // of 16 sectors each

inline std::string g_root;
inline std::string g_nand;

inline void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Once per process: a work folder with the NAND simulation file of an
// 8 MB chip (the boot sizes and erases it), quiet reports, no defects.
inline void Prepare(const char* tag) {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tag + "-" + std::to_string(getpid());
    g_root = dir + "/image/";
    g_nand = dir + "/nand.bin";
    std::filesystem::create_directories(g_root);
    std::vector<uint8_t> trailer(HWM_NAND_TRAILER, 0);
    PutLe32(trailer, HWM_NAND_TRAILER_ID, kChip8);
    PutLe32(trailer, HWM_NAND_TRAILER_MAGIC, HWM_NAND_MAGIC);
    std::ofstream(g_nand, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
    static const std::string work = dir;
    std::atexit([] { std::filesystem::remove_all(work); });
    UTL_dbg_set_sink(+[](const char*) {});
    HWM_err_set_end(+[](int32_t) {});
    TSK_win_tick_by_hand(1);
    HWM_nand_sim_set_defects(0, 1, 1);
    HWM_nand_sim_set_flush(0);
}

// The board's power-up; the devices (with the simulation file's mapping)
// are set up at the first one only. The chip's volume ends after kBlocks
// blocks.
inline void PowerUp() {
    static bool devices = false;
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    if (!devices)
        HWM_devices_init();
    devices = true;
    HWM_nand_init(0);
    HWM_nand_flash.size = kBlocks << HWM_nand_flash.blk_shift;
}

// The input's sectors over erased blocks.
inline void LayOut(const std::uint8_t* data, std::size_t size) {
    HWM_nand_sim_type& s = HWM_nand_sim;
    const uint32_t pages = kBlocks * s.pages_per_blk;
    std::memset(s.view, 0xFF, size_t{kBlocks} << s.desc->blk_shift);
    std::memset(s.view + s.size, 0xFF, size_t{pages} * 16);
    size_t at = 0;
    while (at + 19 <= size) {
        const uint32_t sector = (data[at] | data[at + 1] << 8) % pages;
        const bool has_data = data[at + 2] & 1;
        std::memcpy(s.view + s.size + size_t{sector} * 16, data + at + 3, 16);
        at += 19;
        if (!has_data)
            continue;
        if (at + 2 > size)
            break;
        const size_t len = std::min<size_t>({size_t{data[at]} | size_t{data[at + 1]} << 8, 512, size - at - 2});
        uint8_t* page = s.view + size_t{sector} * 512;
        std::memset(page, 0, 512);
        std::memcpy(page, data + at + 2, len);
        at += 2 + len;
    }
}

}  // namespace fuzzjffs
