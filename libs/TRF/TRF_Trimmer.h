#pragma once
// What the device's map set build sees of the traffic trimmer: over an open
// traffic handle, the size a trimmed subfile for the chosen maps will have,
// and the run that writes it with progress and cancel.

#include "TRF_Assert.h"
#include "TRF_TrimmerBackEnd.h"

#include "MDB_pub_lib_eplt.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trf {

class Trimmer_t {
public:
    // The handle stays the caller's and must stay open while the trimmer
    // is used; trf::Assert_t when its file is not open.
    explicit Trimmer_t(MDB_trf_type& trf);
    virtual ~Trimmer_t() = default;
    Trimmer_t(const Trimmer_t&) = delete;
    Trimmer_t& operator=(const Trimmer_t&) = delete;

    // The bytes the trimmed subfile is expected to take: the share of the
    // info section that the chosen maps' runs (and map id 0's) take, of the
    // whole file, with a tenth more.
    std::uint32_t Estimate(const std::vector<std::uint32_t>& selection);

    // Writes the subfile of the chosen maps to the path, or nothing when no
    // point location lies on them (IsEmptyResult). trf::Assert_t on damaged
    // input or a failed write, trf::Abort_t when the progress answers
    // false; either way nothing is left at the path.
    void Run(const std::wstring& path, const std::vector<std::uint32_t>& selection, Progress_t progress = nullptr,
             int user = 0);

    bool IsEmptyResult() const { return m_emptyResult; }

private:
    MDB_trf_type* m_trf;
    bool m_emptyResult = false;
};

}  // namespace trf
