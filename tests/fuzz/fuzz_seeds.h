// Seeds from the real EDIDs: a fuzz target started as `TARGET --write-seeds DIR FILE...` writes
// into DIR the inputs that its seed maker builds from each EDID file, then exits. scripts/fuzz does
// this before each run, so the corpus starts from tests/data/edids without seeds in the tree.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"

namespace TAV::fuzz {

using SeedMaker = std::vector<Input> (*)(const std::vector<std::uint8_t>& edid);

// Called from LLVMFuzzerInitialize, which libFuzzer runs before it reads its own flags.
inline void writeSeedsIfAsked(int argc, char** argv, SeedMaker make) {
  if (argc < 3 || std::strcmp(argv[1], "--write-seeds") != 0) return;
  const std::string dir = argv[2];
  int written = 0;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> edid{std::istreambuf_iterator<char>(in), {}};
    std::string base = argv[i];
    base = base.substr(base.find_last_of('/') + 1);
    const std::vector<Input> seeds = make(edid);
    for (std::size_t n = 0; n < seeds.size(); ++n) {
      std::ofstream out(dir + "/seed-" + base + "-" + std::to_string(n), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[n].data()),
                static_cast<std::streamsize>(seeds[n].size()));
      if (!out) {
        std::fprintf(stderr, "cannot write a seed into %s\n", dir.c_str());
        std::exit(1);
      }
      ++written;
    }
  }
  std::printf("%d seeds written into %s\n", written, dir.c_str());
  std::exit(0);
}

}  // namespace TAV::fuzz
