/*
 * Tests SharedHandle, a shared holder of a policy-defined handle, using CountingPolicy, whose
 * release only counts calls per value in the global map releases, which SetUp clears. The tests
 * copy, move, reseat and assign holders and check useCount along the way. They then check releases
 * to confirm that a valid handle is released exactly once, when its last holder lets go, and that
 * the empty value 0 is never released.
 */
#include "platform/shared_handle.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace TAV {
namespace {

// A handle space of small integers: 0 is invalid; every release is recorded per handle.
std::map<int, int> releases;

// The policy supplies the value type, the empty value, the test for emptiness and the release
// operation; SharedHandle works only through these four.
struct CountingPolicy {
  using Value = int;
  static Value empty() noexcept { return 0; }
  static bool isEmpty(const Value& value) noexcept { return value == 0; }
  // Release closes nothing and only counts, so the map is the only evidence of when, and how
  // often, each value was released.
  static void release(Value& value) noexcept { ++releases[value]; }
};

using Holder = SharedHandle<CountingPolicy>;

class SharedHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { releases.clear(); }
};

TEST_F(SharedHandleTest, LastOfSeveralCopiesReleasesOnce) {
  {
    Holder a(7);
    EXPECT_EQ(a.useCount(), 1);
    {
      // Copy-initialisation and direct copy construction both join the same share, so the count
      // reaches 3.
      Holder b = a;
      Holder c(b);
      EXPECT_EQ(a.useCount(), 3);
      EXPECT_EQ(c.get(), 7);
    }
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_TRUE(releases.empty()) << "released while a holder remained";
  }
  EXPECT_EQ(releases, (std::map<int, int>{{7, 1}}));
}

TEST_F(SharedHandleTest, MoveHandsTheShareOver) {
  {
    Holder a(3);
    Holder b(std::move(a));
    // A moved-from holder is left empty with a count of 0, not 1, and gives up nothing to release.
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.useCount(), 0);
    EXPECT_EQ(b.useCount(), 1);
    Holder c;
    c = std::move(b);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(c.get(), 3);
    EXPECT_TRUE(releases.empty());
  }
  EXPECT_EQ(releases, (std::map<int, int>{{3, 1}}));
}

TEST_F(SharedHandleTest, SelfAssignmentKeepsTheHandle) {
  {
    Holder a(5);
    Holder& alias = a;
    // Neither self copy-assignment nor self move-assignment may drop the share; either one would
    // release 5 early and leave the holder empty.
    a = alias;
    EXPECT_EQ(a.useCount(), 1);
    a = std::move(alias);
    EXPECT_EQ(a.get(), 5);
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_TRUE(releases.empty());
  }
  EXPECT_EQ(releases, (std::map<int, int>{{5, 1}}));
}

TEST_F(SharedHandleTest, ReseatingLetsGoOfTheOldHandleFirst) {
  Holder a(1);
  Holder shared = a;
  a.reset(2);  // another holder still shares 1: nothing is released yet
  EXPECT_TRUE(releases.empty());
  EXPECT_EQ(a.useCount(), 1);
  EXPECT_EQ(shared.useCount(), 1);
  // Shared was the last holder of 1, so reseating it releases 1 before it takes on 3.
  shared.reset(3);
  EXPECT_EQ(releases, (std::map<int, int>{{1, 1}}));
  // Reset with no argument empties the holder and releases 2, its sole holder. Handle 3 is
  // released later, when shared is destroyed.
  a.reset();
  EXPECT_EQ(releases, (std::map<int, int>{{1, 1}, {2, 1}}));
  EXPECT_TRUE(a.isEmpty());
}

TEST_F(SharedHandleTest, AssignmentReleasesTheOverwrittenHandle) {
  Holder a(1);
  Holder b(2);
  // A was the sole holder of 1, so 1 is released, and a and b now share 2.
  a = b;
  EXPECT_EQ(releases, (std::map<int, int>{{1, 1}}));
  EXPECT_EQ(b.useCount(), 2);
  Holder empty;
  b = empty;  // assigning an empty holder lets go of 2's share, 2 lives on in a
  // Now a is the last holder of 2, so this assignment releases it.
  a = empty;
  EXPECT_EQ(releases, (std::map<int, int>{{1, 1}, {2, 1}}));
}

TEST_F(SharedHandleTest, InvalidHandlesAreNeverReleased) {
  {
    Holder none;
    // Constructing with the empty value 0 holds nothing, so the copy also has a count of 0.
    Holder invalid(0);
    Holder copy = invalid;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(static_cast<bool>(invalid));
    EXPECT_EQ(copy.useCount(), 0);
    invalid.reset(0);
    none = copy;
  }
  EXPECT_TRUE(releases.empty());
}

TEST_F(SharedHandleTest, HoldersInAGrowingArraySurviveReallocation) {
  {
    std::vector<Holder> holders;
    // Forty emplace_back calls make the vector reallocate several times; moving holders during
    // that must neither release a handle nor change its count.
    for (int i = 1; i <= 40; ++i) holders.emplace_back(i);
    std::vector<Holder> copies = holders;
    holders.clear();
    EXPECT_TRUE(releases.empty());
  }
  // Each of the 40 values is released exactly once, when copies goes out of scope.
  EXPECT_EQ(releases.size(), 40u);
  for (const auto& [handle, count] : releases) EXPECT_EQ(count, 1) << "handle " << handle;
}

}  // namespace
}  // namespace TAV
