#include "report/html_text.h"

#include "report/dump_text.h"

namespace TAV {

namespace {

// `text` is UTF-8: escapes the characters that HTML reads as markup, and the control characters.
void appendEscapedUtf8(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if ((u < 0x20 && c != '\t' && c != '\n') || u == 0x7F) {
          out += "&#" + std::to_string(u) + ";";
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

void appendHtml(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t bad = firstInvalidUtf8(text);
    appendEscapedUtf8(out, text.substr(0, bad));
    if (bad == std::string_view::npos) return;
    out += "\xEF\xBF\xBD";  // U+FFFD for each byte that starts no UTF-8 sequence
    text.remove_prefix(bad + 1);
  }
}

std::string html(std::string_view text) {
  std::string out;
  appendHtml(out, text);
  return out;
}

std::string scriptData(const nlohmann::json& value) {
  const std::string json = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(json.size());
  // Outside strings JSON holds none of these characters, so every one is inside a string, where
  // the escape means the same character.
  for (const char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace TAV
