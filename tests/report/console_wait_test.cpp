// When edid-report waits for a key before its console closes: only when started as from Explorer,
// alone on a console of its own that is its input, on a window station someone sees.
#include <gtest/gtest.h>

#include "platform/console.h"

namespace TAV {
namespace {

TEST(ConsoleWait, OnlyAloneOnItsOwnVisibleConsole) {
  const ConsoleAnswers explorer{.processesOnConsole = 1,
                                .inputIsConsole = true,
                                .stationAnswered = true,
                                .stationFlags = kVisibleStation};
  const struct {
    const char* name;
    ConsoleAnswers answers;
    bool waits;
  } cases[] = {
      {"started from Explorer", explorer, true},
      {"other station flags beside the visible one", {1, true, true, 0x0003}, true},
      {"from cmd or PowerShell: two on the console", {2, true, true, kVisibleStation}, false},
      {"a script's chain of processes", {5, true, true, kVisibleStation}, false},
      {"GetConsoleProcessList failed (or no console)", {0, true, true, kVisibleStation}, false},
      {"input piped or redirected", {1, false, true, kVisibleStation}, false},
      {"a station nobody sees (service, agent)", {1, true, true, 0}, false},
      {"the station's flags not answered", {1, true, false, kVisibleStation}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(waitsBeforeClosing(c.answers), c.waits) << c.name;
}

TEST(ConsoleWait, NeverOnThisSystem) { EXPECT_FALSE(waitsBeforeClosing(askAboutConsole())); }

}  // namespace
}  // namespace TAV
