// toHexText over the largest EDID a monitor can announce (256 blocks, 32 KiB), in the layout the
// dump writes, and over a single base block for scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "text/hex_text.h"

namespace {

void BM_ToHexText(benchmark::State& state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  for (std::int32_t i = 0; i < size; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
  const TAV::Text none;
  const TAV::Text space(" ");
  for (auto _ : state) {
    TAV::Text text = TAV::toHexText(bytes.data(), size, none, none, none, space);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ToHexText)->Arg(128)->Arg(32 * 1024);

}  // namespace
