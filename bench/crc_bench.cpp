#include "transport/modbus_crc.h"

#include <benchmark/benchmark.h>

#include <vector>

// CRC-16 of Modbus RTU over frames of typical sizes: a request, a mid-size
// reply and the largest frame.
static void BM_Crc16(benchmark::State &state)
{
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 31 + 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc16(frame, 0, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(6)->Arg(64)->Arg(254);

BENCHMARK_MAIN();
