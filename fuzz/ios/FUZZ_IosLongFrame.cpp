// A long frame from a serial unit: the input is a run of frames (id byte,
// size byte, data cut to what is left); the first is read as the start 123,
// the rest come as the following data frames. A damaged long frame may only
// be refused (iol::BadFrame_t) or wait for more (glo::Timeout_t when the
// input ends); one that is taken has exactly its stated size.
#include "FUZZ_Support.h"

#include "IOL_Exception.h"
#include "IOS_LongFrame.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace {

class Io_t : public ios::LongFrameIo_t {
public:
    std::deque<iol::Frame_t> frames;
    iol::Frame_t NextFrame() override {
        if (frames.empty()) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        iol::Frame_t frame = frames.front();
        frames.pop_front();
        return frame;
    }
    void Answer(const iol::Frame_t& answer) override {
        if (answer.GetSize() != 5 || (answer.GetId() != 125 && answer.GetId() != 126)) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Io_t io;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t id = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        io.frames.emplace_back(id, data + at + 2, length);
        at += 2 + length;
    }
    if (io.frames.empty()) {
        return 0;
    }
    const iol::Frame_t start(ios::LongStartId, io.frames.front().GetData());
    io.frames.pop_front();
    try {
        const iol::Frame_t whole = ios::ReceiveLongFrame(start, io);
        const std::vector<std::uint8_t>& head = start.GetData();
        const std::uint32_t total = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
        if (whole.GetSize() != total) {
            std::abort();
        }
    } catch (const iol::BadFrame_t&) {
    } catch (const glo::Timeout_t&) {
    }
    return 0;
}
