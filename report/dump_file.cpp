#include "report/dump_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "report/dump_text.h"

namespace TAV {

namespace {

constexpr std::string_view kFailedToLoad = "Failed to load displays.";
constexpr std::string_view kNoDisplays = "No displays found.";
constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kFullLineChars = kBytesPerLine * 3 - 1;

// The value of each byte as a hex digit, or -1.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::int8_t>(10 + i);
    table['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}();

// edid-dump writes each unit of an instance ID as one byte, its low 8 bits: for every unit up to
// U+00FF that is Latin-1.
std::string latin1ToUtf8(std::string_view bytes) {
  bool ascii = true;
  for (const char c : bytes) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);  // as instance IDs nearly always are
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string describeByte(unsigned char c) {
  char text[48];
  if (c >= 0x20 && c < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "byte 0x%02X", c);
  }
  return text;
}

// A line without its line end (CR of CR LF) and without the spaces and tabs that editors leave at
// its end.
std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the text from `at` on holds nothing but line ends, spaces and tabs.
bool restIsBlank(std::string_view text, std::size_t at) {
  for (std::size_t i = at; i < text.size(); ++i) {
    if (!isBlank(text[i])) return false;
  }
  return true;
}

// The number of the first line from `at` (which starts line `number`) that is not blank.
int firstContentLine(std::string_view text, std::size_t at, int number) {
  for (std::size_t i = at; i < text.size() && isBlank(text[i]); ++i) number += text[i] == '\n';
  return number;
}

// Hex digits and spaces only: a hex line, whatever is wrong with it.
bool looksLikeHex(std::string_view line) {
  for (const char c : line) {
    if (c != ' ' && kHexValue[static_cast<unsigned char>(c)] < 0) return false;
  }
  return true;
}

class DumpReader {
 public:
  DumpReader(std::string name, std::string_view bytes) : bytes_(bytes), text_(bytes) {
    dump_.computer = computerName(name);
    dump_.name = std::move(name);
  }

  DumpFile read() {
    const std::string_view text = text_.text();
    const std::optional<TextFault>& fault = text_.fault();
    if (!fault && restIsBlank(text, 0)) {
      return fail(1, text.empty() ? "the file is empty" : "the file holds only blank lines");
    }
    std::size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
      if (fault && number == fault->line) return fail(number, fault->what);
      std::size_t end = text.find('\n', at);
      const bool ended = end != std::string_view::npos;
      if (!ended) end = text.size();  // a last line without its line end is read all the same
      const std::string_view line = withoutLineEnd(text.substr(at, end - at));
      at = ended ? end + 1 : end;
      lastLineCut_ = !ended;
      if (line.empty() && state_ != State::FirstEdidLine && state_ != State::Start &&
          restIsBlank(text, at)) {
        break;  // blank lines after the last record: nothing more
      }
      if (!readLine(number, line, text, at)) return std::move(dump_);
      if (state_ == State::Message) break;
      lastLine_ = number;
    }
    if (fault) return fail(fault->line, fault->what);
    if (state_ == State::FirstEdidLine) {
      return fail(lastLine_, "an instance ID with no EDID line after it: the file is cut off");
    }
    if (state_ == State::MoreEdid) finishRecord();
    return std::move(dump_);
  }

 private:
  // What the next line may be.
  enum class State {
    Start,          // the first line: an instance ID or a message
    FirstEdidLine,  // after an ID: hex, or an empty line for no EDID
    MoreEdid,       // after 16 bytes: more hex, or the next ID
    NextId,         // after a shorter line or an empty one: the next ID
    Message,        // after a message line, with nothing but blank lines after it
  };

  void markMalformed(int number, const std::string& what) {
    dump_.status = DumpStatus::Malformed;
    dump_.error = "line " + std::to_string(number) + ": " + what;
    // The likely cause, where the fault itself does not say it.
    if (number == lastLine_ + 1 && lastLineCut_ && !text_.fault()) {
      dump_.error += " (the file ends inside this line: cut off?)";
    }
    if (text_.encoding() == DumpEncoding::Bytes) {
      if (const std::string_view other = likelyOtherEncoding(bytes_); !other.empty()) {
        dump_.error += " (" + std::string(other) + ")";
      }
    }
  }

  DumpFile fail(int number, const std::string& what) {
    markMalformed(number, what);
    return std::move(dump_);
  }

  bool failLine(int number, const std::string& what) {
    markMalformed(number, what);
    return false;
  }

  // A byte that no text line holds (hex lines find theirs as they are parsed).
  bool checkText(int number, std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c < 0x20 || c == 0x7F) return notText(number, c, i);
    }
    return true;
  }

  bool notText(int number, unsigned char c, std::size_t i) {
    return failLine(number,
                    describeByte(c) + " at column " + std::to_string(i + 1) + ": not a text line");
  }

  // `text` is the whole text; this line's successor starts at `at`.
  bool readLine(int number, std::string_view line, std::string_view text, std::size_t at) {
    const bool message = line == kFailedToLoad || line == kNoDisplays;
    if (state_ == State::Start && message) {
      if (!restIsBlank(text, at)) {
        return failLine(firstContentLine(text, at, number + 1), "a line after the message line");
      }
      dump_.status =
          line == kFailedToLoad ? DumpStatus::FailedToLoadDisplays : DumpStatus::NoDisplaysFound;
      state_ = State::Message;
      return true;
    }
    if (message) {
      return failLine(number, "the message \"" + std::string(line) +
                                  "\" after records: a dump holds it alone, in place of records");
    }
    if (!line.empty() && line.back() == ':') return checkText(number, line) && readId(number, line);
    if (line.empty()) {
      if (state_ != State::FirstEdidLine) {
        return failLine(number, "an empty line that is not a record's only EDID line");
      }
      finishRecord();
      state_ = State::NextId;
      return true;
    }
    return readHex(number, line);
  }

  bool readId(int number, std::string_view line) {
    if (state_ == State::FirstEdidLine) {
      return failLine(number, "an instance ID where the EDID of the record on line " +
                                  std::to_string(number - 1) +
                                  " was due (an empty line when it has none)");
    }
    if (state_ == State::MoreEdid) finishRecord();
    record_ = DumpRecord{};
    const std::string_view id = line.substr(0, line.size() - 1);
    // A file with a byte order mark is UTF-8 by now; one without holds a byte per character.
    record_.instanceId =
        text_.encoding() == DumpEncoding::Bytes ? latin1ToUtf8(id) : std::string(id);
    record_.edid.reserve(256);  // most EDIDs are one or two blocks
    state_ = State::FirstEdidLine;
    return true;
  }

  bool readHex(int number, std::string_view line) {
    if (state_ == State::Start) {
      return checkText(number, line) &&
             failLine(number, "hex or text before any instance ID line (one ending in ':')");
    }
    if (state_ == State::NextId) {
      if (!looksLikeHex(line)) {
        return checkText(number, line) &&
               failLine(number,
                        "text after the record's last EDID line, where an instance ID line (one "
                        "ending in ':') or the end of the file was due");
      }
      return failLine(number,
                      "hex after the record's last EDID line (a line of fewer than 16 bytes ends "
                      "it)");
    }
    if (readWholeHexLine(line)) {
      if (line.size() == kFullLineChars) {
        state_ = State::MoreEdid;
      } else {
        finishRecord();
        state_ = State::NextId;
      }
      return true;
    }
    return explainHexLine(number, line);
  }

  // The common case at one pass: a line of n pairs one space apart, n from 1 to 16. Appends its
  // bytes and returns true; otherwise appends nothing and returns false.
  bool readWholeHexLine(std::string_view line) {
    if (line.size() > kFullLineChars || (line.size() + 1) % 3 != 0) return false;
    const std::size_t n = (line.size() + 1) / 3;
    const std::size_t start = record_.edid.size();
    record_.edid.resize(start + n);
    int bad = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const int high = kHexValue[static_cast<unsigned char>(line[3 * k])];
      const int low = kHexValue[static_cast<unsigned char>(line[3 * k + 1])];
      bad |= high | low;  // negative when either is no digit
      if (k + 1 < n && line[3 * k + 2] != ' ') bad = -1;
      record_.edid[start + k] = static_cast<std::uint8_t>((high & 15) << 4 | (low & 15));
    }
    if (bad >= 0) return true;
    record_.edid.resize(start);
    return false;
  }

  // A hex line that is not as it should be: says why, at the first fault.
  bool explainHexLine(int number, std::string_view line) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (true) {
      const int high = kHexValue[static_cast<unsigned char>(line[i])];
      if (high < 0) return badDigit(number, line, i);
      if (i + 1 == line.size() || line[i + 1] == ' ') {
        return failLine(
            number, "an odd number of hex digits: a lone digit at column " + std::to_string(i + 1));
      }
      const int low = kHexValue[static_cast<unsigned char>(line[i + 1])];
      if (low < 0) return badDigit(number, line, i + 1);
      if (++count > kBytesPerLine) return failLine(number, "more than 16 bytes on one line");
      i += 2;
      if (i == line.size()) break;
      if (line[i] != ' ' || i + 1 == line.size()) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) return notText(number, c, i);
        return failLine(number, "bytes are two hex digits one space apart; column " +
                                    std::to_string(i + 1) + " breaks this");
      }
      ++i;
    }
    // Not reached: a line that readWholeHexLine refuses has one of the faults above.
    return failLine(number, "a hex line that could not be read");
  }

  bool badDigit(int number, std::string_view line, std::size_t i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return notText(number, c, i);
    return failLine(number, describeByte(static_cast<unsigned char>(line[i])) + " at column " +
                                std::to_string(i + 1) + " is not a hex digit");
  }

  // Hands the record read so far to the dump, decoded once, here.
  void finishRecord() {
    if (!record_.edid.empty()) record_.identity = decodeEdidIdentity(record_.edid);
    dump_.monitors.push_back(std::move(record_));
  }

  std::string_view bytes_;
  DumpText text_;
  DumpFile dump_;
  DumpRecord record_;
  State state_ = State::Start;
  int lastLine_ = 0;
  bool lastLineCut_ = false;  // the line being read is the last and has no line end
};

}  // namespace

const char* statusName(DumpStatus status) {
  switch (status) {
    case DumpStatus::Ok:
      return "ok";
    case DumpStatus::FailedToLoadDisplays:
      return "failed to load displays";
    case DumpStatus::NoDisplaysFound:
      return "no displays found";
    case DumpStatus::Malformed:
      return "malformed";
    case DumpStatus::Unreadable:
      return "unreadable";
  }
  return "unknown";
}

std::string computerName(std::string_view file) {
  if (file == "-") return "stdin";
  const std::size_t slash = file.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  if (base.size() > 4) {
    std::string ending(base.substr(base.size() - 4));
    for (char& c : ending) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    if (ending == ".txt") base.remove_suffix(4);
  }
  return std::string(base);
}

DumpFile readDump(std::string name, std::string_view bytes) {
  return DumpReader(std::move(name), bytes).read();
}

DumpFile unreadableDump(std::string name, std::string reason) {
  DumpFile dump;
  dump.computer = computerName(name);
  dump.name = std::move(name);
  dump.status = DumpStatus::Unreadable;
  dump.error = std::move(reason);
  return dump;
}

}  // namespace TAV
