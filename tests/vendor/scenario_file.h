// The scenario of the stand-in vendor libraries as a text file, for the DLL builds (the format is
// in README.md). Relative EDID file names are taken from the scenario file's folder.
#pragma once

#include <string>

#include "tests/vendor/vendor_scenario.h"

namespace standin::vendor {

// Parses `text`; on failure `error` names the line and what is wrong, and `out` is untouched.
bool parseScenario(const std::string& text, const std::string& folder, Scenario& out,
                   std::string& error);

bool loadScenarioFile(const std::string& path, Scenario& out, std::string& error);

}  // namespace standin::vendor
