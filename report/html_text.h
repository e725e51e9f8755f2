// Text from dumps made safe for the page: as HTML text or attribute value, and as data that the
// page's script reads. Every text from a dump (file names, instance IDs, descriptor texts) goes
// through one of these, since nobody vouches for what a file or a monitor holds.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace TAV {

// Appends `text` as HTML that shows exactly its characters, in text or in a quoted attribute:
// & < > " ' as character references; control characters (but tab and LF) as numeric references,
// so that the parser keeps a CR; bytes that are not UTF-8 (a Linux file name) as U+FFFD.
void appendHtml(std::string& out, std::string_view text);
std::string html(std::string_view text);

// `value` as JSON that can sit inside <script type="application/json">: < > & written as \u
// escapes, so that no "</script>" or "<!--" from a dump can end the block; bytes that are not
// UTF-8 become U+FFFD.
std::string scriptData(const nlohmann::json& value);

}  // namespace TAV
