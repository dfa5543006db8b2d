#include "TRF_Trimmer.h"

#include "MPL_MdbHooks.h"
#include "TRF_Reader.h"
#include "WIN_HostPath.h"

#include <algorithm>
#include <cmath>

namespace trf {

Trimmer_t::Trimmer_t(MDB_trf_type& trf) : m_trf(&trf) {
    if (!mpl::MdbFileIsOpen(trf.file)) {
        TRF_RAISE("TRF file pointer is NULL in trf::Trimmer_t constructor");
    }
}

std::uint32_t Trimmer_t::Estimate(const std::vector<std::uint32_t>& selection) {
    const MDB_trf_type& trf = *m_trf;
    MDB_bit_buffer_type bits;
    if (MDB_bitbuf_open(trf.file, trf.map_table_offset, 0, &bits) != MDB_OK) {
        TRF_RAISE("Failed to initialize bit buffer while estimating size");
    }
    // Each record: its info offset (the record's bytes but the last four)
    // and its map id.
    const std::uint32_t offsetBytes = trf.map_record_size >= 4 ? trf.map_record_size - 4u : 0u;
    std::vector<std::uint64_t> offsets(trf.map_count);
    std::vector<bool> counts(trf.map_count);
    for (std::uint32_t i = 0; i < trf.map_count; ++i) {
        std::uint64_t offset = 0;
        for (std::uint32_t b = 0; b < offsetBytes; ++b) {
            std::uint32_t byte = 0;
            if (MDB_bitbuf_read_bits(&bits, &byte, 8) != MDB_OK) {
                TRF_RAISE("Failed to read in info byte offset for map record.");
            }
            if (b < 4) {
                offset |= std::uint64_t(byte) << (8 * b);
            }
        }
        std::uint32_t id = 0;
        if (MDB_bitbuf_read_bits(&bits, &id, 32) != MDB_OK) {
            TRF_RAISE("Failed to read in map id for map record.");
        }
        offsets[i] = offset;
        counts[i] = id == 0 || std::find(selection.begin(), selection.end(), id) != selection.end();
    }
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < trf.map_count; ++i) {
        const std::uint64_t end = i + 1 < trf.map_count ? offsets[i + 1] : trf.info_size;
        // Offsets that go back (a damaged table) count nothing.
        if (counts[i] && end > offsets[i]) {
            sum += end - offsets[i];
        }
    }
    if (trf.info_size == 0) {
        return 0;
    }
    const std::int32_t end = mpl::MdbFileSeek(trf.file, 0, 2);
    const std::int32_t fileSize = end < 0 ? 0 : mpl::MdbFileTell(trf.file);
    const double share = std::trunc(double(sum) / double(trf.info_size) * double(fileSize));
    // The share is below 2^64 (sum is at most 2^32 runs of 2^32 bytes over
    // a file below 2^31 bytes); the 32-bit steps keep the low bits.
    const auto first = static_cast<std::uint32_t>(static_cast<std::uint64_t>(share));
    const double estimate = std::trunc(double(first) * double(1.1f));
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(estimate));
}

void Trimmer_t::Run(const std::wstring& path, const std::vector<std::uint32_t>& selection, Progress_t progress,
                    int user) {
    std::vector<std::uint32_t> chosen = selection;
    std::sort(chosen.begin(), chosen.end());
    // A repeated id would make a second map record of the same map, and map
    // id 0 is no map: its record is written for the points off the chosen
    // maps.
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    if (!chosen.empty() && chosen.front() == 0) {
        chosen.erase(chosen.begin());
    }
    TRF_TrimmerBackEnd_t backEnd(*m_trf);
    m_emptyResult = true;
    backEnd.Run(win::HostPath(path), std::move(chosen), std::move(progress), user);
    m_emptyResult = backEnd.IsEmptyResult();
}

}  // namespace trf
