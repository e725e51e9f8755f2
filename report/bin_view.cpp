#include "report/bin_view.h"

#include <array>

#include "platform/files.h"

namespace TAV {

namespace {

constexpr std::size_t kMaxStemBytes = 120;

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

bool isReservedDeviceName(std::string_view stem) {
  // Windows takes the part before the first dot, trailing spaces dropped, as the device.
  std::string base(stem.substr(0, stem.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = lowerAscii(base);
  static const std::array<std::string_view, 6> kNames = {"con", "prn",    "aux",
                                                         "nul", "conin$", "conout$"};
  for (const std::string_view name : kNames) {
    if (base == name) return true;
  }
  // COM and LPT with a digit, also the superscripts 1, 2, 3 that Windows counts as digits there.
  if (base.size() >= 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0)) {
    const std::string tail = base.substr(3);
    if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
    if (tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3") return true;
  }
  return false;
}

}  // namespace

std::string binFileStem(std::string_view dumpName, std::string_view instanceId) {
  std::string stem = computerName(dumpName) + "_" + std::string(instanceId);
  for (char& c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F ||
        std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  if (stem.size() > kMaxStemBytes) {
    std::size_t cut = kMaxStemBytes;
    // Not inside a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  if (isReservedDeviceName(stem)) stem = "_" + stem;
  return stem;
}

BinView::BinView(std::string folder, bool replace, OutputSink& out, OutputSink& err)
    : folder_(std::move(folder)), replace_(replace), out_(out), err_(err) {}

std::string BinNames::next(std::string_view dumpName, std::string_view instanceId) {
  const std::string stem = binFileStem(dumpName, instanceId);
  // Each stem remembers the next number to try, so that the n-th record of one name costs one
  // look-up, not n. A number is skipped only when another stem's name took it ("a~2" given as a
  // stem of its own), which each name can do once.
  const std::string folded = lowerAscii(stem);
  int& next = nextNumber_[folded];
  for (;; ++next) {
    std::string suffix;
    if (next >= 2) suffix.append("~").append(std::to_string(next));
    if (used_.insert(folded + suffix).second) {
      ++next;
      return stem + suffix + ".bin";
    }
  }
}

void BinView::add(const DumpFile& dump) {
  if (dump.status == DumpStatus::FailedToLoadDisplays ||
      dump.status == DumpStatus::NoDisplaysFound) {
    out_.write(dump.name + ": " + statusName(dump.status) + ", no file\n");
  }
  for (const DumpRecord& record : dump.monitors) {
    const std::string who = dump.name + ": " + record.instanceId;
    if (record.edid.empty()) {
      out_.write("no EDID, no file: " + who + "\n");
      continue;
    }
    if (!folderReady_) {
      std::string error;
      if (!makeFolder(folder_, error)) {
        err_.write("edid-report: cannot make the folder " + folder_ + ": " + error + "\n");
        succeeded_ = false;
        return;
      }
      folderReady_ = true;
    }
    const std::string path = joinPath(folder_, names_.next(dump.name, record.instanceId));
    const std::string bytes(record.edid.begin(), record.edid.end());
    std::string error;
    switch (writeNewFile(path, bytes, replace_, error)) {
      case WriteResult::Written:
        out_.write(path + " <- " + who + "\n");
        break;
      case WriteResult::Exists:
        err_.write("edid-report: " + path + " exists; not replaced (--force replaces it): " + who +
                   "\n");
        succeeded_ = false;
        break;
      case WriteResult::Failed:
        err_.write("edid-report: cannot write " + path + ": " + error + "\n");
        succeeded_ = false;
        break;
    }
  }
}

}  // namespace TAV
