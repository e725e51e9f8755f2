/*
 * Builds the two sides of a field-by-field comparison with edid-decode. runEdidDecode writes the
 * EDID to a scratch file and captures the tool's stdout and stderr, and parseEdidDecodeOutput
 * turns that text into one string per Field. fieldsOf formats an EdidIdentity into strings of the
 * same form, so the two sides can be compared as text, and it must therefore copy edid-decode's
 * spelling, such as "47 cm x 30 cm" or "week 26 of 2008". fieldName gives each Field the heading
 * edid-decode uses, indexed by the enum's order.
 */
#include "tests/edid/identity_fields.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TAV::test {

namespace {

std::optional<std::string> afterPrefix(const std::string& line, const std::string& prefix) {
  // rfind from position 0 only tests for a prefix and never scans the rest of the line.
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  return line.substr(prefix.size());
}

// The quoted text of a descriptor line, without edid-decode's quotes.
std::string unquoted(const std::string& value) {
  // Only a value quoted at both ends loses its quotes; a lone "'" of one character is kept as it
  // is.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string timingText(int width, int height, bool interlaced, double refreshHz) {
  // Six decimals as edid-decode prints them: 1680, 1050, not interlaced, 59.95425 gives "1680x1050
  // 59.954250 Hz". snprintf truncates at 64 bytes rather than overrun the buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d%s %.6f Hz", width, height, interlaced ? "i" : "",
                refreshHz);
  return text;
}

// "DTD 1:  1920x1080i  60.000000 Hz ..." (any indent, any spaces) as "1920x1080i 60.000000 Hz".
std::optional<std::string> dtdOneTiming(const std::string& line) {
  std::istringstream words(line);
  std::string dtd, number, size, refresh, unit;
  // Reading word by word drops any indent and runs of spaces, and a line of fewer than five words
  // fails here.
  if (!(words >> dtd >> number >> size >> refresh >> unit)) return std::nullopt;
  // Only the first detailed timing is wanted, so "DTD 2:" and lines in any other form are
  // rejected.
  if (dtd != "DTD" || number != "1:" || unit != "Hz") return std::nullopt;
  return size + " " + refresh + " Hz";
}

}  // namespace

const char* fieldName(Field field) {
  // The order must follow Field's enumerators, because the enum value is the index, and
  // kFieldCount fixes the array size.
  static const char* const names[kFieldCount] = {
      "Manufacturer",
      "Model",
      "Serial Number",
      "Made in / Model year",
      "EDID Structure Version & Revision",
      "Maximum image size",
      "Display Product Name",
      "Display Product Serial Number",
      "Preferred Video Timing if only Block 0 is parsed",
      "Extension blocks",
      "Checksum verdicts",
  };
  return names[static_cast<std::size_t>(field)];
}

std::string runEdidDecode(const Bytes& edid, const std::string& scratchFile) {
  {
    // The stream closes at the end of this scope, so the file is complete before the child reads
    // it.
    std::ofstream out(scratchFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(edid.data()),
              static_cast<std::streamsize>(edid.size()));
    if (!out) throw std::runtime_error("cannot write " + scratchFile);
  }
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child sends both stdout and stderr into the pipe and closes its copy of the read end, so
  // error text lands in the output too.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string file = scratchFile;
  // posix_spawnp takes non-const char* arguments, so each one lives in a local string and is
  // passed by data().
  std::string name = "edid-decode", skipHex = "-s", skipSha = "--skip-sha", preferred = "-p";
  char* argv[] = {name.data(),      skipHex.data(), skipSha.data(),
                  preferred.data(), file.data(),    nullptr};
  pid_t child = 0;
  // Spawned directly rather than through a shell: 2,500 runs, and no quoting of the path.
  const int spawned = posix_spawnp(&child, "edid-decode", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read returns 0 once the child exits; while it stays
  // open the loop would not end.
  close(pipeEnds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    // A result of 0 is end of file. A read interrupted by a signal is retried, and any other error
    // stops reading with what was collected so far.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0)
        output.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR)
        break;
    }
  }
  close(pipeEnds[0]);
  // A missing reference decoder is a failure, never a pass: scripts/setup installs it.
  if (spawned != 0)
    throw std::runtime_error("edid-decode did not start (scripts/setup installs it)");
  int status = 0;
  // waitpid is retried on EINTR. Any normal exit, whatever its status, returns the output, and
  // only a child that did not exit normally throws.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) throw std::runtime_error("edid-decode did not exit normally");
  return output;
}

ReferenceDecoding parseEdidDecodeOutput(const std::string& output) {
  ReferenceDecoding ref;
  auto& f = ref.fields;
  auto set = [&f](Field field, std::string value) {
    auto& slot = f[static_cast<std::size_t>(field)];
    if (!slot) slot = std::move(value);  // the first of a kind, as the decoder takes it
  };

  // The section decides which lines count. Block0 fields are read only until that block's Checksum
  // line, and CTA name and serial only inside a CTA-861 block. Of the preferred-timing part, only
  // the single line after its heading is read. After and Done read no fields but still count
  // checksums.
  enum class Section { Before, Block0, After, Cta, Preferred, Done } section = Section::Before;
  FieldValues extension;  // the CTA-861 blocks' name and serial text, the first of each
  auto setExtension = [&extension](Field field, std::string value) {
    auto& slot = extension[static_cast<std::size_t>(field)];
    if (!slot) slot = std::move(value);
  };
  // Every block checksum line is counted, and any one containing "should be" makes the verdict
  // invalid.
  int checksums = 0;
  bool allValid = true;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // Block checksums stand at the start of a line; DisplayID's own section checksums are
    // indented and are not block checksums.
    if (line.rfind("Checksum:", 0) == 0) {
      ++checksums;
      if (line.find("should be") != std::string::npos) allValid = false;
      if (section == Section::Block0 || section == Section::Cta) section = Section::After;
      continue;
    }
    if (line.rfind("Block ", 0) == 0 &&
        line.find(", CTA-861 Extension Block:") != std::string::npos) {
      section = Section::Cta;
      continue;
    }
    // Inside a CTA block the extension lines are handled before the Block 0 tests, and continue
    // keeps them out of the base fields.
    if (section == Section::Cta) {
      if (auto v = afterPrefix(line, "    Display Product Name: "))
        setExtension(Field::ProductName, unquoted(*v));
      else if (auto v = afterPrefix(line, "    Display Product Serial Number: "))
        setExtension(Field::ProductSerial, unquoted(*v));
      continue;
    }
    if (line == "Block 0, Base EDID:") {
      section = Section::Block0;
      ref.hasBaseBlock = true;
      continue;
    }
    if (line == "Preferred Video Timing if only Block 0 is parsed:") {
      section = Section::Preferred;
      continue;
    }
    // Only the line right after the heading is read; if it is not a DTD 1 line, the field stays
    // empty.
    if (section == Section::Preferred) {
      if (const auto t = dtdOneTiming(line)) set(Field::PreferredTiming, *t);
      section = Section::Done;
      continue;
    }
    if (section != Section::Block0) continue;

    // Made in and Model year share one field, the model year tagged the way fieldsOf tags it. Any
    // other Block 0 line is tried as DTD 1 until one matches, since a non-matching line assigns an
    // empty optional.
    if (auto v = afterPrefix(line, "  EDID Structure Version & Revision: "))
      set(Field::Version, *v);
    else if (auto v = afterPrefix(line, "    Manufacturer: "))
      set(Field::Manufacturer, *v);
    else if (auto v = afterPrefix(line, "    Model: "))
      set(Field::Model, *v);
    else if (auto v = afterPrefix(line, "    Serial Number: "))
      set(Field::SerialNumber, *v);
    else if (auto v = afterPrefix(line, "    Made in: "))
      set(Field::MadeIn, *v);
    else if (auto v = afterPrefix(line, "    Model year: "))
      set(Field::MadeIn, "model year " + *v);
    else if (auto v = afterPrefix(line, "    Maximum image size: "))
      set(Field::ImageSize, *v);
    else if (auto v = afterPrefix(line, "    Display Product Name: "))
      set(Field::ProductName, unquoted(*v));
    else if (auto v = afterPrefix(line, "    Display Product Serial Number: "))
      set(Field::ProductSerial, unquoted(*v));
    else if (auto v = afterPrefix(line, "  Extension blocks: "))
      set(Field::ExtensionBlocks, *v);
    else if (!ref.firstDetailedTiming)
      ref.firstDetailedTiming = dtdOneTiming(line);
  }
  // Defaults are added only when a base block was seen, so output without one leaves the count and
  // checksum fields empty.
  if (ref.hasBaseBlock) {
    // edid-decode prints the count only when it is not zero.
    if (!f[static_cast<std::size_t>(Field::ExtensionBlocks)]) set(Field::ExtensionBlocks, "0");
    set(Field::Checksums, checksums > 0 && allValid ? "valid" : "invalid");
    // Name and serial text from a CTA block fill in only where Block 0 gave none, and
    // fromExtension marks each field filled that way.
    for (const Field field : {Field::ProductName, Field::ProductSerial}) {
      const auto i = static_cast<std::size_t>(field);
      if (!f[i] && extension[i]) {
        f[i] = extension[i];
        ref.fromExtension[i] = true;
      }
    }
  }
  return ref;
}

// Manufacturer, model, version, extension count and checksum verdict are always set. The other
// fields are set only when the identity holds them, matching edid-decode printing nothing for
// them.
FieldValues fieldsOf(const EdidIdentity& id) {
  FieldValues f;
  auto set = [&f](Field field, std::string value) {
    f[static_cast<std::size_t>(field)] = std::move(value);
  };
  set(Field::Manufacturer, id.manufacturer);
  set(Field::Model, std::to_string(id.productCode));
  if (id.serialNumber) set(Field::SerialNumber, std::to_string(*id.serialNumber));
  // edid-decode prints one of "model year Y", "week W of Y", "Y"; every value the identity holds
  // goes in, so that one carrying a model year beside a week or year never matches.
  std::string made;
  // Week 26 and year 2008 give "week 26 of 2008", a year alone gives "2020" and a week alone "week
  // 60". Model year 2020 beside year 2020 gives "model year 2020; 2020".
  if (id.modelYear) made = "model year " + std::to_string(*id.modelYear);
  if (id.week || id.year) {
    if (!made.empty()) made += "; ";
    if (id.week) made += "week " + std::to_string(*id.week) + (id.year ? " of " : "");
    if (id.year) made += std::to_string(*id.year);
  }
  if (!made.empty()) set(Field::MadeIn, made);
  set(Field::Version, std::to_string(id.version) + "." + std::to_string(id.revision));
  if (id.imageSizeCm) {
    set(Field::ImageSize, std::to_string(id.imageSizeCm->first) + " cm x " +
                              std::to_string(id.imageSizeCm->second) + " cm");
  }
  if (id.name) set(Field::ProductName, *id.name);
  if (id.serialText) set(Field::ProductSerial, *id.serialText);
  if (id.preferred) {
    set(Field::PreferredTiming, timingText(id.preferred->width, id.preferred->height,
                                           id.preferred->interlaced, id.preferred->refreshHz));
  }
  set(Field::ExtensionBlocks, std::to_string(id.extensionBlocks));
  set(Field::Checksums, id.checksumsValid ? "valid" : "invalid");
  return f;
}

}  // namespace TAV::test
