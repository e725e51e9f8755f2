/*
 * Checks loadNvidiaDisplays against the simulated NVAPI. There is one list entry per connected
 * display whose EDID can be read, in GPU order, with its GPU handle, output id and a name only
 * when the library provides one. The second test shows how failing calls, odd counts and endless
 * answers change the result and the number of entries. seen() turns each NVIDIA handle back into
 * comparable fields, with the EDID given by its size.
 */
#include <new>
#include <string>
#include <vector>

#include "gpu/nvidia/load_nvidia_displays.h"
#include "gpu/nvidia/windows_nvidia_gpu_display.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using LoadNvidiaDisplaysTest = VendorTest;

vendor::NvDisplay display(std::uint32_t id, std::string name, Bytes edid) {
  vendor::NvDisplay d;
  d.displayId = id;
  d.name = std::move(name);
  d.edid = std::move(edid);
  return d;
}

struct Seen {
  std::string name;
  std::uintptr_t gpu;
  std::uint32_t outputId;
  std::size_t edidSize;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << '{' << s.name << ", " << s.gpu << ", " << s.outputId << ", " << s.edidSize << '}';
  }
};

// Every handle must be NVIDIA for the static_cast to hold. The GPU handle is compared as an
// integer.
std::vector<Seen> seen(const std::vector<WindowsGpuDisplay>& list) {
  std::vector<Seen> out;
  for (const WindowsGpuDisplay& handle : list) {
    EXPECT_EQ(handle.type(), WindowsGpuTypeEnum::NVIDIA);
    const auto& nv = static_cast<const WindowsNvidiaGpuDisplay&>(handle.get());
    std::string name;
    for (char32_t unit : nv.info().name.units()) name += static_cast<char>(unit);
    out.push_back({name, reinterpret_cast<std::uintptr_t>(nv.gpuHandle()), nv.outputId(),
                   nv.info().edid.size()});
  }
  return out;
}

// On GPU 0, the display without a handle is still listed, but with no name, and the display with
// an empty EDID is not listed. On GPU 2, a failed id lookup or name query also leaves the name
// empty. The displays keep the order they are given in.
TEST_F(LoadNvidiaDisplaysTest, ListsConnectedDisplaysGpuByGpuWithTheirNames) {
  const Bytes a = realEdid("0256-d455dd55f5d2");
  const Bytes b = realEdid("0384-9de75b9218a1");
  const Bytes c = realEdid("0768-6551b7671718");
  vendor::NvDisplay unnamed = display(0x300, "\\\\.\\DISPLAY9", b);
  unnamed.hasHandle = false;
  vendor::NvDisplay noIdByName = display(0x400, "\\\\.\\DISPLAY4", a);
  noIdByName.idLookupFails = true;
  vendor::NvDisplay nameless = display(0x500, "", c);
  nameless.nameFails = true;
  vendor::NvDisplay unreadable = display(0x600, "\\\\.\\DISPLAY6", {});
  vendor::Scenario scenario;
  scenario.nv.gpus = {
      {{display(0x100, "\\\\.\\DISPLAY1", a), unnamed, unreadable}, {}, {}},
      {{}, {}, {}},  // no displays: one count query only
      {{noIdByName, nameless, display(0x200, "\\\\.\\DISPLAY2", c)}, {}, {}},
  };
  vendor::reset(scenario);
  vendor::installNvapi();

  std::vector<WindowsGpuDisplay> list;
  ASSERT_TRUE(loadNvidiaDisplays(list));
  const auto g0 = vendor::nvGpuHandle(0);
  const auto g2 = vendor::nvGpuHandle(2);
  EXPECT_THAT(seen(list), ::testing::ElementsAre(Seen{"\\\\.\\DISPLAY1", g0, 0x100, 256},
                                                 Seen{"", g0, 0x300, 384}, Seen{"", g2, 0x400, 256},
                                                 Seen{"", g2, 0x500, 768},
                                                 Seen{"\\\\.\\DISPLAY2", g2, 0x200, 768}));
  // Five calls: two each for GPUs 0 and 2 (count, then ids), and one count query for the empty GPU
  // 1.
  EXPECT_EQ(calls("NvAPI_GPU_GetConnectedDisplayIds"), 5)
      << "two per GPU with displays, one for the empty GPU";
  EXPECT_EQ(loaded(u"nvapi.dll"), 1);
  list.clear();
  EXPECT_EQ(loaded(u"nvapi.dll"), 0);
}

// The "count query" case fails call 1, GPU 0's count, and the "id list" case fails call 2, GPU 0's
// id list. In both, only GPU 1's display is listed.
TEST_F(LoadNvidiaDisplaysTest, OutcomesOfFailuresAndOddAnswers) {
  const Bytes e = realEdid("0256-9f1fcac586ce");
  auto gpus = [&](std::size_t count) {
    std::vector<vendor::NvGpu> out;
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back(
          {{display(0x1000 + static_cast<std::uint32_t>(i), "D" + std::to_string(i), e)}, {}, {}});
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<vendor::NvGpu> gpus;
    std::optional<std::uint32_t> gpuCount;
    std::map<std::string, std::map<int, std::int32_t>> failures;
    bool endlessHandles;
    bool result;
    std::size_t listed;
    std::string firstName = {};  // checked when not empty
  };
  // With one entry asked for and 40 claimed filled, only the single entry in the array is read, so
  // one display is listed.
  auto growing = gpus(1);
  growing[0].displays.push_back(display(0x2000, "E", e));
  growing[0].reportedCount = 1;  // asks for one entry, then claims more were filled
  growing[0].filledCount = 40;
  auto longName = gpus(1);
  longName[0].displays[0].name = std::string(80, 'L');
  // With a count of 0, the first GPU lists nothing and the second GPU's display is the one entry.
  auto countZero = gpus(2);
  countZero[0].reportedCount = 0;
  // With 70 GPUs reported, only 64 are read, and the 80-character name is cut to 64 characters.
  const Case cases[] = {
      {"two GPUs", gpus(2), {}, {}, false, true, 2},
      {"no GPU enumeration", gpus(2), {}, {{"NvAPI_EnumPhysicalGPUs", {{1, -1}}}}, false, false, 0},
      {"count query fails for one GPU",
       gpus(2),
       {},
       {{"NvAPI_GPU_GetConnectedDisplayIds", {{1, -1}}}},
       false,
       true,
       1},
      {"id list fails for one GPU",
       gpus(2),
       {},
       {{"NvAPI_GPU_GetConnectedDisplayIds", {{2, -1}}}},
       false,
       true,
       1},
      {"a GPU with count 0", countZero, {}, {}, false, true, 1},
      {"every EDID fails", gpus(2), {}, {{"NvAPI_GPU_GetEDID", {{0, -1}}}}, false, true, 0},
      {"more than 64 GPUs", gpus(70), 70u, {}, false, true, 64},
      {"a count that grows is read only within the array", growing, {}, {}, false, true, 1},
      {"a display enumeration that never ends", gpus(1), {}, {}, true, true, 1},
      {"a 64-byte name without terminator", longName, {}, {}, false, true, 1, std::string(64, 'L')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vendor::Scenario scenario;
    scenario.nv.gpus = c.gpus;
    scenario.nv.reportedGpuCount = c.gpuCount;
    scenario.nv.endlessHandles = c.endlessHandles;
    scenario.failures = c.failures;
    vendor::reset(scenario);
    vendor::installNvapi();
    std::vector<WindowsGpuDisplay> list;
    EXPECT_EQ(loadNvidiaDisplays(list), c.result);
    EXPECT_EQ(list.size(), c.listed);
    EXPECT_EQ(loaded(u"nvapi.dll"), list.empty() ? 0 : 1);
    if (!c.firstName.empty() && !list.empty()) {
      EXPECT_EQ(seen(list)[0].name, c.firstName);
    }
    list.clear();
  }
}

}  // namespace
}  // namespace TAV::test
