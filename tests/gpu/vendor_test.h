// VendorTest: a fixture for tests that load the stand-in vendor libraries. Each case starts with
// fresh libraries and an empty machine, and ends by asserting that no binding and no reference is
// left behind (the bindings are process-wide), that the libraries saw no argument they would
// reject, and that every module was freed exactly once.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu/amd/adl_api.h"
#include "gpu/nvidia/nv_api.h"
#include "tests/support/standin_test.h"
#include "tests/vendor/standin_libraries.h"
#include "tests/vendor/vendor_scenario.h"

namespace TAV::test {

namespace vendor = standin::vendor;

class VendorTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    vendor::reset();
  }
  void TearDown() override {
    EXPECT_EQ(adlApi(), nullptr) << "ADL binding left behind";
    EXPECT_EQ(adlApiReferences(), 0) << "ADL references left behind";
    EXPECT_EQ(nvApi(), nullptr) << "NVAPI binding left behind";
    EXPECT_EQ(nvApiReferences(), 0) << "NVAPI references left behind";
    EXPECT_FALSE(vendor::adlInitialised()) << "ADL_Main_Control_Destroy missing";
    EXPECT_FALSE(vendor::nvInitialised()) << "NvAPI_Unload missing";
    EXPECT_THAT(vendor::log().violations, ::testing::IsEmpty());
    StandinTest::TearDown();
  }

  static int loaded(const std::u16string& file) { return machine().modules.loadedCount(file); }
  static int calls(const std::string& entryPoint) { return vendor::log().count(entryPoint); }
};

}  // namespace TAV::test
