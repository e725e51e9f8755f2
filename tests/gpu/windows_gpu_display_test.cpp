/*
 * Tests WindowsGpuDisplay, a handle that owns one heap AnyWindowsGpuDisplay and gives it value
 * semantics. Copies clone the held object, moves hand the same object over, assignment deletes the
 * object being replaced, and an empty handle answers with defaults. The AMD-like and NVIDIA-like
 * fakes count their live instances. The fixture's TearDown requires both counts to be zero, so any
 * test that leaks or double-deletes an object fails.
 */
#include "gpu/windows_gpu_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "tests/support/fake_gpu_display.h"

namespace TAV {
namespace {

using AmdLike = test::FakeGpuDisplay;
using NvidiaLike = test::FakeNvidiaDisplay;

class GpuDisplayModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(AmdLike::live, 0) << "AMD-like displays leaked or freed twice";
    EXPECT_EQ(NvidiaLike::live, 0) << "NVIDIA-like displays leaked or freed twice";
  }
  // The handle takes ownership of the raw pointer. first becomes the object's id(), which is what
  // tells two AMD-like displays apart.
  static WindowsGpuDisplay amd(const char* name, int first = 1) {
    return WindowsGpuDisplay(new AmdLike(Text(name), Bytes{0, 0xFF}, first));
  }
  static WindowsGpuDisplay nvidia(const char* name) {
    return WindowsGpuDisplay(new NvidiaLike(Text(name), Bytes{1, 2, 3}, 9));
  }
};

TEST_F(GpuDisplayModelTest, EmptyHandleAnswersWithDefaults) {
  WindowsGpuDisplay empty;
  EXPECT_EQ(empty.type(), WindowsGpuTypeEnum::NONE);
  // A named empty handle and a temporary one both return the same emptyNamedEdid object.
  EXPECT_EQ(&std::as_const(empty).info(), &emptyNamedEdid());
  EXPECT_EQ(&WindowsGpuDisplay().info(), &emptyNamedEdid()) << "one shared empty NamedEdid";
  EXPECT_TRUE(empty.info().name.empty());
  EXPECT_TRUE(empty.info().edid.empty());
  EXPECT_EQ(empty.clone(), nullptr);
  // When nothing is held, get() returns the handle itself.
  EXPECT_EQ(&empty.get(), &empty);
  // An empty handle equals nothing, not even itself, and != is the negation of ==.
  EXPECT_FALSE(empty == empty);
  EXPECT_TRUE(empty != empty);
  std::uint8_t buffer[4] = {};
  EXPECT_FALSE(empty.readI2c(0x37, buffer, 4));
  EXPECT_FALSE(empty.writeI2c(buffer, 4));
}

TEST_F(GpuDisplayModelTest, TypeAndInfoForwardToTheHeldDisplay) {
  WindowsGpuDisplay a = amd("\\\\.\\DISPLAY1");
  WindowsGpuDisplay n = nvidia("\\\\.\\DISPLAY2");
  EXPECT_EQ(a.type(), WindowsGpuTypeEnum::AMD);
  EXPECT_EQ(n.type(), WindowsGpuTypeEnum::NVIDIA);
  EXPECT_EQ(a.info().name, Text("\\\\.\\DISPLAY1"));
  EXPECT_EQ(n.info().edid, (Bytes{1, 2, 3}));
  std::uint8_t buffer[1] = {};
  EXPECT_TRUE(a.readI2c(0x50, buffer, 1));
  EXPECT_EQ(buffer[0], 0x6E);
  // The handle passes the read straight to the held object, which records the address it was asked
  // for.
  EXPECT_EQ(static_cast<const AmdLike&>(a.get()).lastAddress, 0x50);
}

TEST_F(GpuDisplayModelTest, CopiesHoldDistinctObjects) {
  WindowsGpuDisplay original = amd("A");
  {
    WindowsGpuDisplay copy = original;
    EXPECT_EQ(AmdLike::live, 2);
    // The copy owns a clone: a second object that is equal by value yet changes on its own.
    EXPECT_NE(&copy.get(), &original.get());
    EXPECT_TRUE(copy == original);
    copy.info().name = Text("changed");
    EXPECT_EQ(original.info().name, Text("A"));
  }
  // Leaving the block destroyed only the copy's clone.
  EXPECT_EQ(AmdLike::live, 1);
  EXPECT_EQ(original.info().name, Text("A")) << "destroying a copy leaves the original intact";
}

TEST_F(GpuDisplayModelTest, MoveHandsTheObjectOver) {
  WindowsGpuDisplay source = nvidia("N");
  const AnyWindowsGpuDisplay* object = &source.get();
  WindowsGpuDisplay target(std::move(source));
  // A move leaves the source empty and passes on the same object, so no clone is made and one
  // instance stays live.
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(&target.get(), object);
  WindowsGpuDisplay other;
  other = std::move(target);
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(&other.get(), object);
  EXPECT_EQ(NvidiaLike::live, 1);
}

TEST_F(GpuDisplayModelTest, AssignmentsReplaceAndDeleteThePreviousObject) {
  WindowsGpuDisplay h = amd("first");
  WindowsGpuDisplay n = nvidia("second");
  h = n;  // across vendors: the handle simply holds a clone of the other's object
  EXPECT_EQ(h.type(), WindowsGpuTypeEnum::NVIDIA);
  // Assigning the NVIDIA handle deleted the AMD object and cloned the NVIDIA one.
  EXPECT_EQ(AmdLike::live, 0);
  EXPECT_EQ(NvidiaLike::live, 2);
  WindowsGpuDisplay empty;
  // Assigning an empty handle deletes the held object and leaves h empty.
  h = empty;
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(NvidiaLike::live, 1);
  h = amd("third");
  EXPECT_EQ(h.info().name, Text("third"));
  EXPECT_EQ(AmdLike::live, 1);
}

TEST_F(GpuDisplayModelTest, SelfAssignmentKeepsAnEqualObject) {
  WindowsGpuDisplay h = amd("self");
  WindowsGpuDisplay& alias = h;
  h = alias;
  EXPECT_EQ(h.info().name, Text("self"));
  EXPECT_EQ(AmdLike::live, 1);
  const AnyWindowsGpuDisplay* object = &h.get();
  h = std::move(alias);
  EXPECT_EQ(&h.get(), object) << "self move leaves the handle unchanged";
  // assign() with the handle itself returns true and keeps the single object.
  EXPECT_TRUE(h.assign(h));
  EXPECT_EQ(h.info().name, Text("self"));
  EXPECT_EQ(AmdLike::live, 1);
}

TEST_F(GpuDisplayModelTest, HandleAssignFromEmptyEmptiesIt) {
  WindowsGpuDisplay h = nvidia("n");
  EXPECT_TRUE(h.assign(WindowsGpuDisplay()));
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(NvidiaLike::live, 0);
}

TEST_F(GpuDisplayModelTest, ConcreteAssignOnlyAcceptsItsOwnVendor) {
  AmdLike target(Text("t"), Bytes{9}, 1);
  WindowsGpuDisplay nv = nvidia("n");
  // A concrete display refuses another vendor's display and an empty handle. It returns false and
  // keeps its own fields.
  EXPECT_FALSE(target.assign(nv));
  EXPECT_EQ(target.info().name, Text("t"));
  EXPECT_FALSE(target.assign(WindowsGpuDisplay()));

  WindowsGpuDisplay source = amd("s", 42);
  EXPECT_TRUE(target.assign(source));  // through a handle: assign reads what it holds
  EXPECT_EQ(target.info().name, Text("s"));
  EXPECT_EQ(target.id(), 42);
  EXPECT_TRUE(target == source);
}

TEST_F(GpuDisplayModelTest, EqualityNeedsTheSameVendorNameEdidAndIdentifiers) {
  WindowsGpuDisplay a = amd("x", 1);
  EXPECT_TRUE(a == amd("x", 1));
  EXPECT_FALSE(a == amd("x", 2));
  EXPECT_FALSE(a == amd("y", 1));
  EXPECT_TRUE(a != amd("y", 1));
  EXPECT_FALSE(a == nvidia("x"));
  EXPECT_FALSE(a == WindowsGpuDisplay());
  const AmdLike& concrete = static_cast<const AmdLike&>(a.get());
  // A concrete display compares equal to a handle that holds it, and its get() returns itself.
  EXPECT_TRUE(concrete == a);
  EXPECT_EQ(&concrete.get(), &concrete);
}

TEST_F(GpuDisplayModelTest, ClonesOfConcreteDisplaysAreOwnedByTheCaller) {
  NvidiaLike local(Text("l"), Bytes{});
  // clone() returns a new object owned by the caller. unique_ptr deletes it at the end of the test
  // body, before TearDown checks the count.
  std::unique_ptr<AnyWindowsGpuDisplay> copy(local.clone());
  EXPECT_EQ(NvidiaLike::live, 2);
  EXPECT_TRUE(*copy == local);
  EXPECT_EQ(copy->type(), WindowsGpuTypeEnum::NVIDIA);
}

TEST_F(GpuDisplayModelTest, ListsOfHandlesGrowByMoving) {
  std::vector<WindowsGpuDisplay> list;
  for (int i = 0; i < 33; ++i) list.push_back(amd("d", i));
  EXPECT_EQ(AmdLike::live, 33) << "growing the list moved, not cloned";
  // erase shifts the later handles down, so index 3 now holds id 4. The erased object is
  // destroyed.
  list.erase(list.begin() + 3);
  EXPECT_EQ(AmdLike::live, 32);
  EXPECT_EQ(static_cast<const AmdLike&>(list[3].get()).id(), 4);
}

}  // namespace
}  // namespace TAV
