// loadDisplays over a stand-in machine of many monitor devices, each on its own adapter output and
// reported by a graphics library (half AMD, half NVIDIA), so every source and every matching pass
// does real work. The machine is rebuilt outside the timed part of each iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inventory/load_displays.h"
#include "platform/standin/machine.h"
#include "tests/vendor/standin_libraries.h"
#include "tests/vendor/vendor_scenario.h"

namespace {

namespace vendor = standin::vendor;

std::u16string u16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A 256-byte EDID that differs per monitor in its serial number bytes and announces one extension.
std::vector<std::uint8_t> edidOf(int monitor) {
  std::vector<std::uint8_t> edid(256, 0x20);
  const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), edid.begin());
  edid[12] = static_cast<std::uint8_t>(monitor);
  edid[13] = static_cast<std::uint8_t>(monitor >> 8);
  edid[126] = 1;
  edid[128] = 0x02;
  return edid;
}

void buildMachine(int monitors) {
  standin::resetMachine();
  vendor::Scenario scenario;
  vendor::NvGpu gpu;
  for (int i = 0; i < monitors; ++i) {
    const std::string index = std::to_string(i);
    const std::string key = "{4d36e96e-e325-11ce-bfc1-08002be10318}\\" + index;
    const std::string adapter = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    const std::vector<std::uint8_t> edid = edidOf(i);

    standin::Monitor& device =
        standin::machine().devices.addMonitor(u16("DISPLAY\\BENCH\\" + index));
    device.setEdid(std::vector<std::uint8_t>(edid.begin(), edid.begin() + 128));
    device.setDriverKey(u16(key));
    standin::machine()
        .devices.addAdapter(u16(adapter))
        .addMonitor(u16(adapter + "\\Monitor0"), u16("MONITOR\\BENCH\\" + key));
    if (i % 2 == 0) {
      vendor::AdlDisplay display;
      display.edid = edid;
      scenario.adl.adapters.push_back({i, adapter, "card" + index, true, {display}, {}, {}, false});
    } else {
      vendor::NvDisplay display;
      display.displayId = 0x80000000u + static_cast<std::uint32_t>(i);
      display.name = adapter;
      display.edid = edid;
      gpu.displays.push_back(display);
    }
  }
  scenario.nv.gpus.push_back(gpu);
  vendor::reset(scenario);
  vendor::installAdl();
  vendor::installNvapi();
}

void BM_LoadDisplays(benchmark::State& state) {
  const int monitors = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    buildMachine(monitors);
    std::vector<TAV::WindowsDisplay> displays;
    state.ResumeTiming();

    const bool loaded = TAV::loadDisplays(displays);
    benchmark::DoNotOptimize(loaded);

    state.PauseTiming();
    if (displays.size() != static_cast<std::size_t>(monitors) ||
        displays.back().edid.size() != 256) {
      state.SkipWithError("the machine was not loaded as built");
    }
    displays.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * monitors);
  state.SetComplexityN(monitors);
}
BENCHMARK(BM_LoadDisplays)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
