// The maker-name generator keeps every character of a name that C++ or CMake's lists would read
// otherwise (quotes, backslashes, semicolons, brackets, UTF-8): tables made from
// tests/report/pnp_lists/escapes.ids.
#include <gtest/gtest.h>

#include "report/maker_names.h"

namespace TAV {
namespace {

TEST(MakerNameGenerator, KeepsEveryCharacterOfAName) {
  ASSERT_EQ(pnpIdsNames().size(), 2u);
  EXPECT_EQ(pnpIdsNames()[0].code, "ABC");
  EXPECT_EQ(pnpIdsNames()[0].name, R"(Alpha "A" [x]; \back)");
  EXPECT_EQ(pnpIdsNames()[1].name, "B\xC3\xA9ta ]] [[");
  EXPECT_EQ(makerName("ABD")->name, "B\xC3\xA9ta ]] [[");
}

}  // namespace
}  // namespace TAV
