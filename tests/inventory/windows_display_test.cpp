/*
 * Checks that WindowsDisplay copies, moves and assigns as a value. Each record owns its own
 * gpuDisplay object, and test::FakeGpuDisplay::live tracks how many of those objects exist at a
 * time. Every test counts on TearDown finding that number back at zero, so each display a record
 * held has been destroyed by the end.
 */
#include "inventory/windows_display.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/fake_gpu_display.h"

namespace TAV {
namespace {

// Every field is set, with a different byte fill for each EDID: 0x11 for the base, 0x22 for the
// override and 0x33 for the GPU display. An assertion on the bytes then shows which source a copy
// carries. Note that edid is set to the override, not the base.
WindowsDisplay filledRecord() {
  WindowsDisplay record;
  record.instanceId = Text("DISPLAY\\ABC1234\\5&1A2B3C4D&0&UID4352");
  record.driverKey = Text("{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001");
  record.baseEdid = Bytes(128, 0x11);
  record.overrideEdid = Bytes(256, 0x22);
  record.edid = record.overrideEdid;
  record.wmiEdid = NamedEdid{record.instanceId, record.baseEdid};
  record.displayDevice = DisplayDeviceEntry{record.driverKey, Text("\\\\.\\DISPLAY1"),
                                            Text("\\\\.\\DISPLAY1\\Monitor0")};
  // This is the one GPU display object a filled record creates, so each call to filledRecord
  // raises live by one.
  record.gpuDisplay = test::fakeGpuDisplay(Text("\\\\.\\DISPLAY1"), Bytes(256, 0x33));
  record.present = true;
  return record;
}

class WindowsDisplayTest : public ::testing::Test {
 protected:
  // A display that no record released still counts in live and fails here, whichever test made it.
  void TearDown() override { EXPECT_EQ(test::FakeGpuDisplay::live, 0); }
};

TEST_F(WindowsDisplayTest, DefaultRecordIsEmpty) {
  WindowsDisplay record;
  EXPECT_TRUE(record.instanceId.empty());
  EXPECT_TRUE(record.driverKey.empty());
  EXPECT_TRUE(record.edid.empty());
  EXPECT_TRUE(record.baseEdid.empty());
  EXPECT_TRUE(record.overrideEdid.empty());
  EXPECT_EQ(record.wmiEdid, NamedEdid{});
  EXPECT_EQ(record.displayDevice, DisplayDeviceEntry{});
  EXPECT_TRUE(record.gpuDisplay.empty());
  EXPECT_FALSE(record.present);
}

TEST_F(WindowsDisplayTest, CopyOutlivesItsSourceWithItsOwnGpuDisplay) {
  // The source lives on the heap so that reset can destroy it partway through the test, while the
  // copy must stay usable.
  auto source = std::make_unique<WindowsDisplay>(filledRecord());
  WindowsDisplay copy = *source;
  EXPECT_EQ(test::FakeGpuDisplay::live, 2) << "the copy holds a clone";
  // Different addresses show that copying cloned the object rather than sharing it.
  EXPECT_NE(&copy.gpuDisplay.get(), &source->gpuDisplay.get());
  source.reset();
  EXPECT_EQ(test::FakeGpuDisplay::live, 1);
  EXPECT_EQ(copy.gpuDisplay.info().edid, Bytes(256, 0x33));
  EXPECT_EQ(copy.gpuDisplay.type(), WindowsGpuTypeEnum::AMD);
  EXPECT_EQ(copy.instanceId, Text("DISPLAY\\ABC1234\\5&1A2B3C4D&0&UID4352"));
  EXPECT_EQ(copy.displayDevice.adapterName, Text("\\\\.\\DISPLAY1"));
  EXPECT_TRUE(copy.present);
}

TEST_F(WindowsDisplayTest, MovedFromRecordHoldsNoGpuDisplay) {
  WindowsDisplay source = filledRecord();
  const AnyWindowsGpuDisplay* object = &source.gpuDisplay.get();
  // A move hands over the very same object, so no clone is made and live stays at 1.
  WindowsDisplay target = std::move(source);
  EXPECT_TRUE(source.gpuDisplay.empty());
  EXPECT_EQ(&target.gpuDisplay.get(), object);
  EXPECT_EQ(test::FakeGpuDisplay::live, 1);
  WindowsDisplay assigned;
  assigned = std::move(target);
  EXPECT_TRUE(target.gpuDisplay.empty());
  EXPECT_EQ(test::FakeGpuDisplay::live, 1);
}

TEST_F(WindowsDisplayTest, CopyAssignmentReplacesTheHeldGpuDisplay) {
  WindowsDisplay a = filledRecord();
  WindowsDisplay b = filledRecord();
  // Renaming b's display marks it, so a's name after the assignment shows whose clone a holds.
  b.gpuDisplay.info().name = Text("other");
  a = b;
  // Worked count: a and b make one display each (2), copying b clones one more (3), and a's old
  // display is deleted (2).
  EXPECT_EQ(test::FakeGpuDisplay::live, 3 - 1) << "a's old display deleted, a holds a clone of b's";
  EXPECT_EQ(a.gpuDisplay.info().name, Text("other"));
  // Assigning an empty record deletes a's clone, so only b's display is left.
  a = WindowsDisplay();
  EXPECT_EQ(test::FakeGpuDisplay::live, 1);
}

}  // namespace
}  // namespace TAV
