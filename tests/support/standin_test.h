// StandinTest: a fixture for tests that run platform paths on the stand-in machine. Each case
// starts on a fresh, empty machine and ends by asserting the machine's ledger: nothing leaked,
// nothing released twice, nothing unknown released.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/standin/machine.h"

namespace TAV::test {

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override { standin::resetMachine(); }
  void TearDown() override {
    EXPECT_THAT(standin::machine().ledger.problems(), ::testing::IsEmpty());
  }

  static standin::Machine& machine() { return standin::machine(); }
};

}  // namespace TAV::test
