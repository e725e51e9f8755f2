// The WMI reader's box shows only where someone can see it. On a window station nobody sees (a
// service's, a scheduled task's with nobody logged on) the modal box would wait for ever for its
// click: there the reader shows nothing and goes on exactly as after a dismissed box. Where it
// cannot learn whether the station is visible, it shows the box as it always has.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/standin/machine.h"
#include "platform/win32.h"
#include "tests/support/standin_test.h"
#include "tests/support/test_data.h"
#include "wmi/wmi_edid_reader.h"

namespace TAV {
namespace {

using ::testing::IsEmpty;

// The station as a row sets it up.
struct Station {
  const char* name;
  DWORD flags = WSF_VISIBLE;
  DWORD reportedLength = sizeof(USEROBJECTFLAGS);
  const char* failing = nullptr;  // the question that fails
  bool boxShows = true;
};

const Station kStations[] = {
    {.name = "a visible station"},
    {.name = "a station nobody sees", .flags = 0, .boxShows = false},
    {.name = "no station", .flags = 0, .failing = "GetProcessWindowStation"},
    {.name = "no flags", .flags = 0, .failing = "GetUserObjectInformationW"},
    // The flags word lies beyond what the answer says it wrote.
    {.name = "a short answer", .flags = 0, .reportedLength = 8},
};

// Failing steps early, in the middle and in the third of three instances: the second and third
// hold everything the reader acquires by then.
const struct Step {
  const char* function;
  int nth;
  HRESULT code;
  const char16_t* message;
} kSteps[] = {
    {"CoInitializeEx", 1, E_FAIL, u"CoInitializeEx failed."},
    {"IWbemServices::GetObject", 1, WBEM_E_NOT_FOUND,
     u"IWbemServices::GetObjectW(\"WmiMonitorDescriptorMethods\") failed."},
    {"IWbemClassObject::Get(BlockContent)", 6, WBEM_E_NOT_FOUND,
     u"WmiGetMonitorRawEEdidV1Block::Get(\"BlockContent\") failed."},
};

class WmiBoxStationTest : public test::StandinTest {
 protected:
  // A machine with three monitors in WMI, on `station`, with `step` failing.
  static void build(const Station& station, const Step* step) {
    standin::resetMachine();
    for (const char* edid : {"0256-a1dd6637ff89", "0384-8a327ba0ac64", "0512-12f774a02387"}) {
      machine().wmi.addMonitor(u"DISPLAY\\MON" + std::u16string(1, edid[2]) + u"\\1_0",
                               test::realEdid(edid));
    }
    machine().station.flags = station.flags;
    machine().station.reportedLength = station.reportedLength;
    if (station.failing != nullptr)
      machine().failures.failCall(station.failing, 1, ERROR_ACCESS_DENIED);
    if (step != nullptr) machine().failures.failCall(step->function, step->nth, step->code);
  }

  // Every COM and WMI call and release of the read, but for the box.
  static std::vector<std::string> callsBesideTheBox() {
    std::vector<std::string> calls;
    for (const std::string& call : machine().wmi.calls) {
      if (call.rfind("MessageBoxW(", 0) != 0) calls.push_back(call);
    }
    return calls;
  }
};

TEST_F(WmiBoxStationTest, TheBoxShowsWhereTheStationIsVisibleOrUnknownAndTheReadEndsAlike) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.function);
    build(kStations[0], &step);
    std::vector<NamedEdid> list;
    ASSERT_FALSE(loadWmiEdids(list));
    const std::vector<std::string> dismissed = callsBesideTheBox();
    const std::size_t entries = list.size();

    for (const Station& station : kStations) {
      SCOPED_TRACE(station.name);
      build(station, &step);
      EXPECT_FALSE(loadWmiEdids(list));
      if (station.boxShows) {
        ASSERT_EQ(machine().wmi.messageBoxes.size(), 1u);
        EXPECT_EQ(machine().wmi.messageBoxes[0].text, std::u16string(step.message));
        EXPECT_EQ(machine().wmi.messageBoxes[0].style, MB_OK | MB_ICONERROR);
      } else {
        EXPECT_THAT(machine().wmi.messageBoxes, IsEmpty());
      }
      EXPECT_EQ(machine().failures.calls("GetProcessWindowStation"), 1) << "asked once, first";
      EXPECT_EQ(callsBesideTheBox(), dismissed) << "the same calls and releases as after a box";
      EXPECT_EQ(list.size(), entries);
      EXPECT_THAT(machine().ledger.problems(), IsEmpty());
      EXPECT_THAT(machine().wmi.misuse, IsEmpty());
    }
  }
}

TEST_F(WmiBoxStationTest, AReadWithoutFailureNeverAsksAboutTheStation) {
  for (const Station& station : kStations) {
    SCOPED_TRACE(station.name);
    build(station, nullptr);
    std::vector<NamedEdid> list;
    EXPECT_TRUE(loadWmiEdids(list));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(machine().failures.calls("GetProcessWindowStation"), 0);
    EXPECT_EQ(machine().failures.calls("GetUserObjectInformationW"), 0);
    EXPECT_THAT(machine().wmi.messageBoxes, IsEmpty());
  }
}

// The stand-in answers as the documentation says: the flags of the process's own station only,
// to a buffer that holds them.
TEST_F(WmiBoxStationTest, TheStandInStationAnswersOnlyWhatIsAskedOfIt) {
  machine().station.flags = 0;
  HWINSTA station = GetProcessWindowStation();
  ASSERT_NE(station, nullptr);
  USEROBJECTFLAGS flags{TRUE, TRUE, WSF_VISIBLE};
  DWORD length = 0;
  EXPECT_TRUE(GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &length));
  EXPECT_EQ(length, sizeof flags);
  EXPECT_EQ(flags.dwFlags, 0u);
  EXPECT_EQ(flags.fInherit, FALSE);

  EXPECT_FALSE(GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags - 1, &length));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, sizeof flags);
  EXPECT_FALSE(GetUserObjectInformationW(station, 2, &flags, sizeof flags, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  int other = 0;
  EXPECT_FALSE(GetUserObjectInformationW(&other, UOI_FLAGS, &flags, sizeof flags, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  machine().failures.failCall("GetProcessWindowStation", 2, ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetProcessWindowStation(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace TAV
