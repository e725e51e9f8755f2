// The page's escaping, which keeps a hostile dump's text as text (the browser tests of
// tests/browser/ drive the whole page in a real browser).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "report/dump_file.h"
#include "report/html_text.h"
#include "report/html_view.h"

namespace TAV {
namespace {

TEST(HtmlText, ShowsEveryCharacterAsItself) {
  const struct {
    const char* name;
    std::string text;
    std::string html;
  } cases[] = {
      {"plain", "DISPLAY\\DEL4184\\5&1", "DISPLAY\\DEL4184\\5&amp;1"},
      {"markup", "<script>\"x\"</script>", "&lt;script&gt;&quot;x&quot;&lt;/script&gt;"},
      {"an entity stays text", "&amp;'", "&amp;amp;&#39;"},
      {"CR kept, tab and LF as they are", "a\rb\tc\nd", "a&#13;b\tc\nd"},
      {"NUL and DEL", std::string("a\0b\x7F", 4), "a&#0;b&#127;"},
      {"UTF-8 kept", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x96\xA5",
       "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x96\xA5"},
      {"a Latin-1 byte", "M\xFCller", "M\xEF\xBF\xBDller"},
      {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut at the end", "ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(html(c.text), c.html) << c.name;
}

TEST(HtmlText, ScriptDataCannotEndItsBlockAndReadsBackTheSame) {
  const nlohmann::json value = {{"</script><script>alert(1)</script>", "<!-- & -->"},
                                std::string("\xFF")};
  const std::string text = scriptData(value);
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  EXPECT_EQ(text.find('>'), std::string::npos) << text;
  const nlohmann::json back = nlohmann::json::parse(text);
  EXPECT_EQ(back[0], value[0]);
  EXPECT_EQ(back[1], "\xEF\xBF\xBD");  // not UTF-8: the replacement character
}

TEST(HtmlView, AHostileDumpAddsNoElement) {
  const std::string hostile = "</script><script>alert(1)</script><img src=x onerror=alert(2)>";
  StringSink out;
  HtmlView view(out);
  view.add(readDump(hostile + ".txt", "DISPLAY\\" + hostile + ":\n\n"));
  view.add(unreadableDump(hostile, hostile));
  view.finish();
  const std::string& page = out.text();
  // The page's own script and its data block, nothing more.
  std::size_t scripts = 0;
  for (std::size_t at = page.find("<script"); at != std::string::npos;
       at = page.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 2u);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
}

}  // namespace
}  // namespace TAV
