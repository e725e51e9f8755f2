/*
 * Tests dumpDisplays, which writes each display's instance ID and EDID hex to a file, using a fake
 * loader in place of the system's display enumeration. The global fake holds what the loader
 * returns and counts its calls; SetUp resets it and gives each test a fresh folder. The tests
 * check the file's exact bytes for displays, failure messages, replacement on a second run, and
 * name narrowing. They also check exit code 1 when the file cannot be created or written.
 */
#include "app/dump_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace TAV {
namespace {

// What the fake loader hands the driver.
struct Machine {
  // What fakeLoad returns; false stands for an enumeration failure.
  bool result = true;
  std::vector<WindowsDisplay> displays;
  // How many times dumpDisplays called the loader.
  int loads = 0;
} fake;

bool fakeLoad(std::vector<WindowsDisplay>& displays) {
  // Copies the displays, so a test can reuse or change fake.displays between runs.
  ++fake.loads;
  displays = fake.displays;
  return fake.result;
}

WindowsDisplay display(Text instanceId, Bytes edid) {
  WindowsDisplay d;
  d.instanceId = std::move(instanceId);
  d.edid = std::move(edid);
  return d;
}

class DumpDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is global, so it is reset before each test to keep earlier tests from leaking into
    // this one.
    fake = Machine{};
    // The random seed and test name make the folder distinct for each test, and remove_all clears
    // any leftovers before use.
    dir_ = std::filesystem::temp_directory_path() /
           ("edid-dump-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / kDumpFileName).string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string fileContents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(DumpDriverTest, WritesEachDisplaysNameAndHexLines) {
  fake.displays = {
      display(Text("DISPLAY\\DEL4184\\5&2A0E5F1&0&UID4352"), test::realEdid("0128-25a65a325132")),
      display(Text("DISPLAY\\GSM774B\\1&8713BCA&0&UID0"), test::realEdid("0384-8a327ba0ac64")),
      display(Text("DISPLAY\\NOEDID\\0"), Bytes()),
      display(Text("DISPLAY\\SEVENTEEN\\0"), Bytes(17, 0xAB)),
  };
  EXPECT_EQ(dumpDisplays(path_.c_str(), &fakeLoad), 0);
  // Each display is its name and a colon, then its hex. An empty EDID gives one blank line; 17
  // bytes give a 16-byte line and a 1-byte line.
  const std::string expected =
      "DISPLAY\\DEL4184\\5&2A0E5F1&0&UID4352:\n" + test::independentHex("0128-25a65a325132") +
      "DISPLAY\\GSM774B\\1&8713BCA&0&UID0:\n" + test::independentHex("0384-8a327ba0ac64") +
      "DISPLAY\\NOEDID\\0:\n"
      "\n"
      "DISPLAY\\SEVENTEEN\\0:\n"
      "AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB\n"
      "AB\n";
  EXPECT_EQ(fileContents(), expected);
}

TEST_F(DumpDriverTest, MessagesReplaceTheDump) {
  struct Case {
    const char* name;
    bool result;
    std::vector<WindowsDisplay> displays;
    std::string expected;
  } cases[] = {
      {"enumeration failed", false, {}, "Failed to load displays.\n"},
      {"enumeration failed, whatever the list holds",
       false,
       {display(Text("X"), Bytes(128, 1))},
       "Failed to load displays.\n"},
      {"nothing kept", true, {}, "No displays found.\n"},
  };
  for (const Case& c : cases) {
    fake.result = c.result;
    fake.displays = c.displays;
    EXPECT_EQ(dumpDisplays(path_.c_str(), &fakeLoad), 0) << c.name;
    EXPECT_EQ(fileContents(), c.expected) << c.name;
  }
}

TEST_F(DumpDriverTest, ASecondRunReplacesTheFile) {
  fake.displays = {display(Text("A"), Bytes(300, 0x11)), display(Text("B"), Bytes(128, 0x22))};
  ASSERT_EQ(dumpDisplays(path_.c_str(), &fakeLoad), 0);
  fake.displays = {display(Text("C"), Bytes{0x01})};
  ASSERT_EQ(dumpDisplays(path_.c_str(), &fakeLoad), 0);
  // Only the second run's display remains, so the file is replaced rather than appended to.
  EXPECT_EQ(fileContents(), "C:\n01\n");
}

TEST_F(DumpDriverTest, NamesKeepTheLowEightBitsOfEachUnit) {
  // 0x141 keeps 0x41, 0x1FF keeps 0xFF, and 0xE9 stays as it is; the name's own ':' comes before
  // the separator's ':'.
  fake.displays = {display(Text(std::u32string{U'D', 0x141, 0x1FF, 0xE9, U':'}), Bytes())};
  ASSERT_EQ(dumpDisplays(path_.c_str(), &fakeLoad), 0);
  EXPECT_EQ(fileContents(), std::string("D\x41\xFF\xE9::\n\n"));
}

TEST_F(DumpDriverTest, AnUnwritableFileStillRunsTheSourcesAndExitsWithOne) {
  fake.displays = {display(Text("A"), Bytes(128, 0))};
  const std::string missingDir = (dir_ / "missing" / kDumpFileName).string();
  // The loader still runs once even though the file's folder does not exist, and no file appears.
  EXPECT_EQ(dumpDisplays(missingDir.c_str(), &fakeLoad), 1);
  EXPECT_EQ(fake.loads, 1);
  EXPECT_FALSE(std::filesystem::exists(missingDir));

  fake.result = false;  // the message path reports a failed file the same way
  EXPECT_EQ(dumpDisplays(missingDir.c_str(), &fakeLoad), 1);
  EXPECT_EQ(fake.loads, 2);
}

TEST_F(DumpDriverTest, AFailedWriteExitsWithOne) {
  // /dev/full accepts opening but fails every write, so it exercises the write-failure path where
  // it exists.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fake.displays = {display(Text("A"), Bytes(128, 0))};
  EXPECT_EQ(dumpDisplays("/dev/full", &fakeLoad), 1);
}

}  // namespace
}  // namespace TAV
