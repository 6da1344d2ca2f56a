// The markup pieces every HTML report is made of (docs/formats/html-reports.md
// shows a whole report). Texts taken from the store pass through HtmlEscape;
// the pieces themselves are fixed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vxadmin::reports {

// "<", ">", "&", '"' and "'" as character references; every other byte as
// it stands.
std::string HtmlEscape(std::string_view text);

// Row backgrounds.
inline constexpr char kFirstRowColor[] = "#C7D3F1";
inline constexpr char kOtherRowColor[] = "#E3EAF9";

// The page head up to and including the heading row: title, the frame, the
// banner "TopBanner.gif" and the heading. `range` (already escaped) follows
// the heading inside its bold text when not empty.
std::string HeadMarkup(std::string_view title, std::string_view heading, std::string_view range);
// The heading's date range: five non-breaking spaces, "From:", the From
// date, two non-breaking spaces, "To:", the To date (both escaped here).
std::string RangeMarkup(std::string_view from, std::string_view to);

struct Column {
  std::string title;   // fixed markup (may hold "<br>")
  std::string width;   // "20", "70%", ...; empty: none
  bool centred = false;
};

// The opening of a data table, its header row (`header_height` empty: no
// height) and the black separator row spanning every column.
std::string DataTableOpening(const std::vector<Column>& columns, std::string_view header_height);

// The bold "Machine Name:" row before a machine's table (name escaped here).
std::string MachineBlock(std::string_view machine);

struct Cell {
  std::string text;    // already escaped
  std::string width;
  bool centred = false;
};
// One data row ending in a line break.
std::string DataRow(std::string_view background, const std::vector<Cell>& cells, std::string_view height = "");

// Closes a machine's data table.
inline constexpr char kMachineTableClose[] = "</table></td></tr></table>\n";
// Ends a report whose rows form one report-wide table.
inline constexpr char kReportTableEnd[] =
    "</table></td></tr></table></td></tr></table></td></tr></table></body></html>";
// Ends a report made of machine blocks.
inline constexpr char kMachineBlocksEnd[] = "</td></tr></table></td></tr></table></body></html>";

}  // namespace vxadmin::reports
