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

// Each case gives html()'s exact output. Markup characters and the apostrophe become entities,
// while CR, NUL and DEL become numeric references and tab and LF pass through. Valid UTF-8 is
// kept. In these cases every byte of an invalid sequence (Latin-1, overlong, surrogate, truncated)
// becomes its own U+FFFD, EF BF BD.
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
  // The value holds a script end tag, an HTML comment, an ampersand and a byte that is not UTF-8.
  const nlohmann::json value = {{"</script><script>alert(1)</script>", "<!-- & -->"},
                                std::string("\xFF")};
  const std::string text = scriptData(value);
  // With no '<' or '>' anywhere, no "</script" and no "<!--" can close or disturb the data block.
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  EXPECT_EQ(text.find('>'), std::string::npos) << text;
  // parse throws if the escaped text is not valid JSON, so reaching the checks below proves it
  // reads back.
  const nlohmann::json back = nlohmann::json::parse(text);
  EXPECT_EQ(back[0], value[0]);
  EXPECT_EQ(back[1], "\xEF\xBF\xBD");  // not UTF-8: the replacement character
}

TEST(HtmlView, AHostileDumpAddsNoElement) {
  const std::string hostile = "</script><script>alert(1)</script><img src=x onerror=alert(2)>";
  StringSink out;
  HtmlView view(out);
  // The hostile text is used as the file name, as the monitor's instance id, and as both arguments
  // of the unreadable dump.
  view.add(readDump(hostile + ".txt", "DISPLAY\\" + hostile + ":\n\n"));
  view.add(unreadableDump(hostile, hostile));
  view.finish();
  const std::string& page = out.text();
  // The page's own script and its data block, nothing more.
  std::size_t scripts = 0;
  // Counts every "<script" opening. Escaped hostile ones read "&lt;script", so exactly two means
  // the page's own script and its data block.
  for (std::size_t at = page.find("<script"); at != std::string::npos;
       at = page.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 2u);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // The hostile text must still appear, escaped, so that the absence of elements is not down to
  // the text being dropped.
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
}

// The text between `open` and the next `close`, from `from` on; empty when there is none.
std::string between(const std::string& page, std::string_view open, std::string_view close,
                    std::size_t from = 0) {
  const std::size_t start = page.find(open, from);
  if (start == std::string::npos) return {};
  // The search for close starts after open. For example, between(x, "data-field=\"", "\"") returns
  // the field name. An empty result stands both for "not found" and for an empty span.
  const std::size_t end = page.find(close, start + open.size());
  return end == std::string::npos ? std::string()
                                  : page.substr(start + open.size(), end - start - open.size());
}

TEST(HtmlView, ShowsTheComparisonAsJsonNamesItEscaped) {
  const std::string hostile = "<b>&\"'";
  SnapshotComparison comparison;
  MonitorChange moved;
  moved.kind = ChangeKind::Moved;
  moved.computer = "DESK" + hostile;
  moved.previousComputer = "LAPTOP1";
  moved.instanceId = "DISPLAY\\DEL41F4\\5&3b";
  moved.previousInstanceId = "DISPLAY\\DEL41F4\\5&2a";
  // Product code 0x41F4 must appear in its cell as decimal 16884, and the shared serial's 0x3CA9
  // as 15529.
  moved.identity = MonitorIdentityFields{"DEL", 0x41F4, 12345u, "40R24P3", "DELL S2421HS"};
  MonitorChange appeared;  // a monitor without identity: its identity cells are empty
  appeared.computer = "PC2";
  appeared.instanceId = "DISPLAY\\DEFAULT_MONITOR\\1";
  comparison.changes = {moved, appeared};
  comparison.sharedSerials.push_back(
      {"before", MonitorKey{"MSI", 0x3CA9, 1u, std::nullopt}, {"PC1", "PC" + hostile}, 3});

  StringSink out;
  HtmlView view(out);
  view.add(readDump("pc.txt", "DISPLAY\\M\\1:\n\n"));
  view.addComparison(comparison);
  view.finish();
  const std::string& page = out.text();

  const std::string changes = between(page, "<table id=\"changes\" data-sortable>", "</table>");
  ASSERT_FALSE(changes.empty()) << page;
  std::string headings;
  for (std::size_t at = changes.find("<th "); at != std::string::npos;
       at = changes.find("<th ", at + 1)) {
    // Passing at as from makes between read the data-field of this heading, so headings lists the
    // columns in page order.
    headings += between(changes, "data-field=\"", "\"", at) + " ";
  }
  EXPECT_EQ(headings,
            "change computer previousComputer instanceId previousInstanceId manufacturer "
            "manufacturerName productCode serialNumber serialText name ");
  const std::string rows = between(changes, "<tbody>", "</tbody>");
  EXPECT_NE(rows.find("<td data-field=\"change\">moved<td data-field=\"computer\">"
                      "DESK&lt;b&gt;&amp;&quot;&#39;<td data-field=\"previousComputer\">LAPTOP1"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("<td data-field=\"productCode\">16884<td data-field=\"serialNumber\">12345"
                      "<td data-field=\"serialText\">40R24P3<td data-field=\"name\">DELL S2421HS"),
            std::string::npos)
      << rows;
  // The appeared change has no previous computer and no identity, so those cells are present but
  // empty.
  EXPECT_NE(rows.find("<td data-field=\"change\">appeared<td data-field=\"computer\">PC2"
                      "<td data-field=\"previousComputer\"><td data-field=\"instanceId\">"),
            std::string::npos)
      << rows;

  const std::string shared = between(page, "<section id=\"shared-serials\">", "</section>");
  // The computers are joined with ", " and escaped cell by cell, and the missing serialText leaves
  // its cell empty.
  EXPECT_NE(shared.find("<td data-field=\"snapshot\">before<td data-field=\"manufacturer\">MSI"
                        "<td data-field=\"productCode\">15529<td data-field=\"serialNumber\">1"
                        "<td data-field=\"serialText\"><td data-field=\"computers\">"
                        "PC1, PC&lt;b&gt;&amp;&quot;&#39;<td data-field=\"records\">3"),
            std::string::npos)
      << shared;
  // No raw "<b>" anywhere shows that every hostile string, wherever it landed, was escaped.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST(HtmlView, WithoutSinceNoComparisonAndSharedSerialRowsMarked) {
  DumpFile dump = readDump("pc.txt", "DISPLAY\\M\\1:\n\nDISPLAY\\M\\2:\n\n");
  ASSERT_EQ(dump.monitors.size(), 2u);
  // Only the second monitor is marked, so the two rows must differ.
  dump.monitors[1].serialShared = true;
  StringSink out;
  HtmlView view(out);
  view.add(dump);
  view.finish();
  const std::string& page = out.text();
  // Without addComparison, neither the changes table nor the shared-serials section is written.
  EXPECT_EQ(page.find("id=\"changes\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"shared-serials\""), std::string::npos);
  const std::string rows = between(page, "<table id=\"monitors\" data-sortable>", "</table>");
  const std::size_t first = rows.find("DISPLAY\\M\\1");
  const std::size_t second = rows.find("DISPLAY\\M\\2");
  ASSERT_NE(second, std::string::npos) << rows;
  // The nearest row opening before the first monitor is a plain "<tr>", so its row carries no
  // class.
  EXPECT_EQ(rows.rfind("<tr", first), rows.rfind("<tr>", first)) << rows;
  EXPECT_EQ(rows.rfind("<tr", second), rows.rfind("<tr class=\"shared-serial\">", second)) << rows;
  // The first marked row in the table is the second monitor's, so no earlier row carries the
  // class.
  EXPECT_EQ(rows.find("<tr class=\"shared-serial\">"),
            rows.rfind("<tr class=\"shared-serial\">", second));
}

}  // namespace
}  // namespace TAV
