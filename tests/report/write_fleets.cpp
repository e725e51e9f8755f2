// Writes every fleet of tests/report/fleets.txt for the Wine checks (tests/e2e/report_checks.sh):
// DIR/<fleet, spaces as ->/ with its dump files, and "arguments" there with the command line's
// arguments, one to a line.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/report/fleets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_fleets DIR\n");
    return 2;
  }
  for (const TAV::test::Fleet& fleet : TAV::test::readFleets()) {
    std::string name = fleet.name;
    for (char& c : name) c = c == ' ' ? '-' : c;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / name;
    TAV::test::writeFleet(fleet, folder);
    std::ofstream arguments(folder / "arguments");
    for (const std::string& argument : fleet.arguments) arguments << argument << "\n";
  }
  return 0;
}
