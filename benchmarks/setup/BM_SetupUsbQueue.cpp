// Setup's USB link receive queue: 100,000 packets through dispatch, queue and
// pop (as a reader thread and the queries hand them over) beside the same
// copies through a plain std::deque, and the drain of 20,000 queued packets
// (peek and pop until the queue is empty).
#include <benchmark/benchmark.h>

#include "UsbLink.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// An application packet of the size of a typical answer (product data).
std::vector<std::uint8_t> AnswerPacket(std::uint16_t id, std::size_t dataSize) {
    std::vector<std::uint8_t> packet(setupusb::HeaderSize + dataSize, 0x5A);
    packet[0] = setupusb::ApplicationLayer;
    packet[1] = packet[2] = packet[3] = 0;
    packet[4] = static_cast<std::uint8_t>(id);
    packet[5] = static_cast<std::uint8_t>(id >> 8);
    packet[6] = packet[7] = 0;
    for (int i = 0; i < 4; ++i) {
        packet[8 + i] = static_cast<std::uint8_t>(dataSize >> (8 * i));
    }
    return packet;
}

void Pop(std::vector<std::uint8_t>& buffer) {
    bool present = false;
    std::uint32_t length = 0;
    setupusb::PeekUsbPacket(present, length);
    if (!present || !setupusb::PopUsbPacket(buffer.data(), buffer.size())) {
        std::abort();
    }
}

void BM_DispatchQueuePop(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> packet = AnswerPacket(255, 40);
    std::vector<std::uint8_t> buffer(setupusb::PopBufferSize);
    setupusb::SetSessionForTest(true);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            setupusb::DispatchUsbPacket(packet.data(), packet.size());
            Pop(buffer);
        }
    }
    setupusb::SetSessionForTest(false);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_DispatchQueuePop)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same copies in and out of a plain deque, without the
// header walk or the lock.
void BM_PlainDeque(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> packet = AnswerPacket(255, 40);
    std::vector<std::uint8_t> buffer(setupusb::PopBufferSize);
    std::deque<std::vector<std::uint8_t>> queue;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            queue.emplace_back(packet.begin(), packet.end());
            const std::vector<std::uint8_t> front = std::move(queue.front());
            queue.pop_front();
            std::memcpy(buffer.data(), front.data(), front.size());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_PlainDeque)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Drain(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> packet = AnswerPacket(253, 60);
    std::vector<std::uint8_t> buffer(setupusb::PopBufferSize);
    setupusb::SetSessionForTest(true);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < count; ++i) {
            setupusb::DispatchUsbPacket(packet.data(), packet.size());
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < count; ++i) {
            Pop(buffer);
        }
    }
    setupusb::SetSessionForTest(false);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_Drain)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
