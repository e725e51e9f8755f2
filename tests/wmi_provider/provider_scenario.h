// What the stand-in WMI provider reports and where it fails, read from the scenario file that
// EDID_DUMP_WMI_SCENARIO names (the format is in README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wmiprov {

using Bytes = std::vector<std::uint8_t>;

// One WmiMonitorDescriptorMethods instance: its InstanceName (UTF-8) and the EDID its method
// answers from, 128 bytes a block.
struct Instance {
  std::string name;
  Bytes edid;
};

// A planned failure: the call of `step` that matches every given key returns `status` and does
// nothing else. Keys left at 0 (instance, call) or -1 (block) match any.
struct Failure {
  std::string step;
  int instance = 0;  // 1-based, in enumeration order
  int block = -1;
  int call = 0;  // 1-based count of that step's calls
  std::int32_t status = 0;
};

// How "BlockContent" comes out for the matching blocks instead of the 128 bytes of the block.
enum class ContentKind {
  Block,        // the block's bytes, VT_ARRAY | VT_UI1, lower bound 0
  Short,        // the first `size` bytes of the block
  Long,         // `size` bytes of the EDID from the block's start, zeros past its end
  Empty,        // an array of no element
  LowerBound1,  // the block's bytes in an array whose lower bound is 1
  Int32,        // VT_ARRAY | VT_I4: one element per byte of the block
  Null,         // VT_NULL
  String,       // VT_BSTR
};

struct Content {
  int instance = 0;  // 1-based; 0 = any
  int block = -1;    // -1 = any
  ContentKind kind = ContentKind::Block;
  int size = 0;
};

struct Scenario {
  std::vector<Instance> instances;
  std::vector<Failure> failures;
  std::vector<Content> contents;
};

// Parses `text`; relative EDID file names are taken from `folder`. On failure `error` names the
// line and what is wrong.
bool parseScenario(const std::string& text, const std::string& folder, Scenario& out,
                   std::string& error);

bool loadScenarioFile(const std::string& path, Scenario& out, std::string& error);

}  // namespace wmiprov
