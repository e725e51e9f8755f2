// The scenario file that the stand-in vendor DLLs read under Wine, parsed on the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_data.h"
#include "tests/vendor/scenario_file.h"

namespace TAV::test {
namespace {

namespace vendor = standin::vendor;

TEST(VendorScenarioFile, ReadsAdaptersDisplaysGpusAndFailures) {
  // Lines may end in CRLF or LF, and comment and blank lines are skipped. Each doubled backslash
  // in the C++ literal is a single backslash in the parsed text.
  const std::string text =
      "# a comment\r\n"
      "adl.adapter index=3 name=\\\\.\\DISPLAY1 path=card0 active=0\r\n"
      "adl.display logical=2 logicalAdapter=3 edid=edids/0256-a1dd6637ff89.bin\n"
      "adl.display logical=4 hex=00FFFF\n"
      "\n"
      "nv.gpu\n"
      "nv.display id=0x80061086 name=\\\\.\\DISPLAY2 output=0x4 outputOnly=1 "
      "edid=edids/0512-12f774a02387.bin\n"
      "nv.display id=7\n"
      "fail entry=NvAPI_GPU_GetEDID call=2 status=-5\n"
      "fault entry=ADL_Main_Control_Create call=1\n"
      "hang entry=NvAPI_Initialize\n"
      "late entry=NvAPI_Initialize call=2 ms=21000\n"
      "handled entry=ADL_Display_EdidData_Get call=3\n";
  vendor::Scenario s;
  std::string error;
  // Relative edid= paths are read under the directory given as the second argument.
  ASSERT_TRUE(vendor::parseScenario(text, EDID_TEST_DATA_DIR, s, error)) << error;
  ASSERT_EQ(s.adl.adapters.size(), 1u);
  const auto& adapter = s.adl.adapters[0];
  EXPECT_EQ(adapter.index, 3);
  EXPECT_EQ(adapter.displayName, "\\\\.\\DISPLAY1");
  EXPECT_EQ(adapter.driverPathExt, "card0");
  EXPECT_FALSE(adapter.active);
  ASSERT_EQ(adapter.displays.size(), 2u);
  EXPECT_EQ(adapter.displays[0].logicalAdapterIndex, 3);
  EXPECT_EQ(adapter.displays[0].edid, realEdid("0256-a1dd6637ff89"));
  // An adl.display without logicalAdapter= gets -1. hex= gives the EDID bytes directly, two hex
  // digits per byte.
  EXPECT_EQ(adapter.displays[1].logicalAdapterIndex, -1);
  EXPECT_EQ(adapter.displays[1].edid, (vendor::Bytes{0x00, 0xFF, 0xFF}));
  ASSERT_EQ(s.nv.gpus.size(), 1u);
  ASSERT_EQ(s.nv.gpus[0].displays.size(), 2u);
  const auto& nv = s.nv.gpus[0].displays[0];
  EXPECT_EQ(nv.displayId, 0x80061086u);
  EXPECT_EQ(nv.name, "\\\\.\\DISPLAY2");
  EXPECT_EQ(nv.outputId, 4u);
  // outputOnly=1 sets edidByDisplayIdFails, and output=0x4 is read as hexadecimal into outputId.
  EXPECT_TRUE(nv.edidByDisplayIdFails);
  EXPECT_EQ(nv.edid, realEdid("0512-12f774a02387"));
  // An nv.display line with no name= is marked nameFails.
  EXPECT_TRUE(s.nv.gpus[0].displays[1].nameFails);
  // A fail line stores its status under its entry point and then its call number.
  EXPECT_EQ(s.failures.at("NvAPI_GPU_GetEDID").at(2), -5);
  using Kind = vendor::Misbehaviour::Kind;
  EXPECT_EQ(s.misbehaviours.at("ADL_Main_Control_Create").at(1).kind, Kind::Fault);
  // A misbehaviour line without call= is stored at key 0. A late line also keeps ms= as
  // milliseconds.
  EXPECT_EQ(s.misbehaviours.at("NvAPI_Initialize").at(0).kind, Kind::Hang);
  EXPECT_EQ(s.misbehaviours.at("NvAPI_Initialize").at(2).kind, Kind::Late);
  EXPECT_EQ(s.misbehaviours.at("NvAPI_Initialize").at(2).milliseconds, 21000u);
  EXPECT_EQ(s.misbehaviours.at("ADL_Display_EdidData_Get").at(3).kind, Kind::Handled);
}

// Each error starts with the line where parsing stopped, counted from 1, followed by the reason.
TEST(VendorScenarioFile, RejectsMalformedLinesAndNamesThem) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"adl.display logical=1\n", "line 1: adl.display before any adl.adapter"},
      {"adl.adapter name=x\n", "line 1: index= is missing"},
      {"nv.gpu\nnv.display id=zz\n", "line 2: id= is not a number"},
      {"adl.adapter index=1 oops\n", "line 1: 'oops' is not key=value"},
      {"nv.gpu\nnv.display id=1 hex=ABC\n", "line 2: hex= is not an even number of hex digits"},
      {"adl.adapter index=0\nadl.display logical=0 edid=missing.bin\n",
       "line 2: cannot read EDID file"},
      {"gpu\n", "line 1: unknown line kind 'gpu'"},
      {"hang call=1\n", "line 1: hang needs entry="},
      {"late entry=NvAPI_Initialize ms=soon\n", "line 1: ms= is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vendor::Scenario s;
    // Five GPUs placed in s before parsing show that a failed parse leaves the output as it was,
    // not partly filled.
    s.nv.gpus.resize(5);
    std::string error;
    // A data directory that does not exist makes the edid= case fail when it reads the file.
    EXPECT_FALSE(vendor::parseScenario(c.text, "/nonexistent", s, error));
    EXPECT_THAT(error, ::testing::StartsWith(c.error));
    EXPECT_EQ(s.nv.gpus.size(), 5u) << "untouched on failure";
  }
}

}  // namespace
}  // namespace TAV::test
