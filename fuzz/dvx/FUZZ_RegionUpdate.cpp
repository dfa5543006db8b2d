// A region update file as the GPS unit's region sender reads it: every region
// is handed to a unit that reads its bytes against what the file holds, and
// every other odd-numbered region is refused, which the sender reports.
#include "FUZZ_Support.h"

#include "BIN_MemStream.h"
#include "DVX_Gps.h"
#include "IOL_Link.h"

#include <cstdint>
#include <string>

namespace {

class Unit_t : public dvx::Gps_t {
public:
    const std::wstring& GetName() override { return m_name; }
    glo::AutoPtr_t<iol::Link_t> OpenLink(win::Event_t&) override { throw glo::Assert_t(__FILE__, __LINE__); }
    bool SendRegion(void*, bin::istream& stream, std::uint16_t region, std::uint32_t size,
                    dvx::TransferProgress_t&) override {
        // In chunks, never more than the stream still holds.
        std::uint8_t chunk[256];
        while (size > 0) {
            const std::uint32_t count = size < sizeof chunk ? size : sizeof chunk;
            stream.read(chunk, count);
            if (stream.fail()) {
                break;
            }
            size -= count;
        }
        return region % 4 != 3;
    }

private:
    std::wstring m_name = L"unit";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bin::imemstream stream(data, static_cast<std::uint32_t>(size));
    Unit_t unit;
    dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
    try {
        unit.SendRegions(stream, progress, nullptr);
    } catch (const dvx::RegionTranferFailure_t&) {
        // A refused region: the reader's own error.
    }
    return 0;
}
