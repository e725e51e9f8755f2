/*
 * Turns a dump file's bytes into the text that the dump reader parses. The constructor looks at
 * the byte order mark. With a UTF-8 mark it strips the mark and checks the rest. With a UTF-16
 * mark it converts the units to UTF-8 in converted_, and text_ views that. With no mark, text_ is
 * the bytes as they are. A fault keeps the line where the text goes wrong and why, and the reader
 * stops at that line. For unmarked files, likelyOtherEncoding suggests a cause for the reader's
 * error message.
 */
#include "report/dump_text.h"

#include <cstdint>
#include <cstdio>

namespace TAV {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// A UTF-32 LE mark starts like the UTF-16 LE one: told apart by the two zero bytes after it.
constexpr std::string_view kUtf32LeMark("\xFF\xFE\x00\x00", 4);
constexpr std::string_view kUtf32BeMark("\x00\x00\xFE\xFF", 4);

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

// Returns the offset of the first byte that does not start a valid sequence, or npos when every
// sequence is valid.
std::size_t firstInvalidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    // 0xC0 and 0xC1 are never allowed. For three- and four-byte leads, overlong forms are caught
    // below by `least`.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, code = c & 0x07, least = 0x10000;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is invalid at its lead byte.
    if (s.size() - i < length) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      code = code << 6 | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 decodes to 0xD800, a
    // surrogate, so it is refused too.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return std::string_view::npos;
}

namespace {

// The line (1-based) and the column in characters (1-based) of offset `at` of UTF-8 text.
std::pair<int, std::size_t> placeOf(std::string_view text, std::size_t at) {
  int line = 1;
  std::size_t lineStart = 0;
  // Counts the line ends before `at`. lineStart ends up just after the last one.
  for (std::size_t i = text.find('\n'); i < at; i = text.find('\n', i + 1)) {
    ++line;
    lineStart = i + 1;
  }
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < at; ++i) {
    // Continuation bytes add nothing, so a multi-byte character is one column. In "é=", the '=' at
    // offset 2 is column 2.
    column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return {line, column};
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string hexNumber(unsigned value, int digits) {
  char text[16];
  // With 2 digits, the value 10 becomes 0x0A.
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

DumpText::DumpText(std::string_view bytes) : text_(bytes) {
  // The UTF-32 check comes first, since FF FE 00 00 also starts with the UTF-16 LE mark.
  if (startsWith(bytes, kUtf32LeMark) || startsWith(bytes, kUtf32BeMark)) {
    // Never written by the tools people use on dumps; said plainly rather than read as UTF-16
    // full of NUL characters.
    text_ = {};
    fault_ = TextFault{1, "a UTF-32 byte order mark: save the file as UTF-8 or UTF-16"};
  } else if (startsWith(bytes, kUtf8Mark)) {
    encoding_ = DumpEncoding::Utf8;
    text_ = bytes.substr(kUtf8Mark.size());
    if (const std::size_t bad = firstInvalidUtf8(text_); bad != std::string_view::npos) {
      // text_ keeps the whole text, bad byte included. The reader stops at the fault's line.
      const auto [line, column] = placeOf(text_, bad);
      fault_ = TextFault{line, "byte " + hexNumber(static_cast<unsigned char>(text_[bad]), 2) +
                                   " at column " + std::to_string(column) +
                                   " is not UTF-8, which the file's byte order mark announces"};
    }
  } else if (startsWith(bytes, kUtf16LeMark) || startsWith(bytes, kUtf16BeMark)) {
    const bool bigEndian = startsWith(bytes, kUtf16BeMark);
    encoding_ = bigEndian ? DumpEncoding::Utf16Be : DumpEncoding::Utf16Le;
    convertUtf16(bytes.substr(2), bigEndian);
    // text_ views converted_, so converted_ is filled before this view is taken.
    text_ = converted_;
  }
}

void DumpText::convertUtf16(std::string_view units, bool bigEndian) {
  // An odd last byte is left out of count here and reported after the loop.
  const std::size_t count = units.size() / 2;
  converted_.reserve(count);  // exact for the ASCII that dumps hold
  const auto unit = [&](std::size_t k) -> std::uint32_t {
    const auto first = static_cast<unsigned char>(units[2 * k]);
    const auto second = static_cast<unsigned char>(units[2 * k + 1]);
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
  };
  int line = 1;
  std::size_t column = 1;
  for (std::size_t k = 0; k < count; ++k, ++column) {
    std::uint32_t code = unit(k);
    if (code == '\n') {
      ++line;
      // Set to 0 because the loop's increment makes the next unit column 1. A surrogate pair
      // counts as one column.
      column = 0;
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
      const std::uint32_t low = k + 1 < count ? unit(k + 1) : 0;
      // Only a high surrogate (D800 to DBFF) followed by a low one (DC00 to DFFF) is accepted. A
      // lone half of either kind ends the conversion.
      if (code >= 0xDC00 || low < 0xDC00 || low > 0xDFFF) {
        // The text stops here: the lines before are whole, the reader stops at this one.
        fault_ = TextFault{line, "UTF-16 unit " + hexNumber(code, 4) + " at column " +
                                     std::to_string(column) +
                                     " is half of a surrogate pair: not UTF-16 text"};
        return;
      }
      // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    }
    appendUtf8(converted_, code);
  }
  if (units.size() % 2 != 0) {
    // The text converted so far is kept, and the fault lies on the last line.
    fault_ =
        TextFault{line, "the file ends inside a UTF-16 unit (an odd number of bytes): cut off?"};
  }
}

std::string_view likelyOtherEncoding(std::string_view bytes) {
  // UTF-16 of ASCII text has a zero in every other byte: the high bytes, odd offsets for
  // little-endian, even for big-endian.
  const std::string_view sample = bytes.substr(0, 512);
  std::size_t zeros[2] = {0, 0};
  for (std::size_t i = 0; i < sample.size(); ++i) zeros[i % 2] += sample[i] == '\0';
  const std::size_t pairs = sample.size() / 2;
  for (int parity = 0; parity < 2; ++parity) {
    // Requires at least half the pairs to have a zero at one parity, and at most a quarter as many
    // zeros at the other. For 41 00 42 00 0D 00 0A 00, that is 4 zeros at odd offsets out of 4
    // pairs and none at even ones, so it hints at UTF-16.
    if (pairs > 0 && zeros[parity] * 2 >= pairs && zeros[1 - parity] * 4 <= zeros[parity]) {
      return "UTF-16 without a byte order mark?";
    }
  }
  return {};
}

}  // namespace TAV
