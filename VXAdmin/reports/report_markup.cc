/*
 * Builds the HTML fragments every report is assembled from, each as a returned string that the
 * caller concatenates in order: the head, an optional date range inside the heading, a data
 * table's opening and header, per-machine name rows and data rows. Every fragment ends in "\n",
 * and none of them closes the outer tables that HeadMarkup leaves open. Only RangeMarkup and
 * MachineBlock escape their inputs. Column titles, cell texts, the title and the heading go in
 * exactly as given, so callers must escape any store text before passing it.
 */
#include "VXAdmin/reports/report_markup.h"

namespace vxadmin::reports {
namespace {

// The small Verdana font every header and data cell wraps its text in; the callers close it with
// "</font>" before "</td>".
constexpr char kDataFont[] = "<font size=\"2\" face=\"Verdana, Arial, Helvetica, sans-serif\">";

// Adds an attribute only when it is asked for. CellOpen("70%", false) gives <td width="70%">,
// CellOpen("", true) gives <td align="center">, and CellOpen("", false) gives a bare <td>.
std::string CellOpen(std::string_view width, bool centred) {
  std::string out = "<td";
  if (!width.empty()) out += " width=\"" + std::string(width) + "\"";
  if (centred) out += " align=\"center\"";
  return out + ">";
}

}  // namespace

// Works byte by byte, so multi-byte and single-byte non-ASCII text passes unchanged. Existing
// character references are not recognised, so escaping twice turns "&amp;" into "&amp;amp;". The
// reserve is only a lower bound, since each escaped byte grows to four to six bytes.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Title and heading are inserted raw, and range is appended directly after the heading inside the
// same bold font. The two outer tables opened here stay open; kReportTableEnd or kMachineBlocksEnd
// closes them at the end of the report.
std::string HeadMarkup(std::string_view title, std::string_view heading, std::string_view range) {
  std::string out = "<html><head><title>";
  out += title;
  out += "</title></head><body>\n";
  out += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"1\"><tr><td bgcolor=\"#6487D8\">\n";
  out += "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"1\">\n";
  out += "<tr><td bgcolor=\"#F3F6FD\"><img src=\"TopBanner.gif\" width=\"440\" height=\"49\"></td></tr>\n";
  out += "<tr><td height=\"50\" align=\"center\" bgcolor=\"#FFFFFF\"><font color=\"#6487D8\" size=\"4\" "
         "face=\"Geneva, Arial, Helvetica, sans-serif\"><b>";
  out += heading;
  out += range;
  out += "</b></font></td></tr>\n";
  return out;
}

// With from "12/10/2026" and to "12/11/2026" this yields
// "...From:&nbsp;12/10/2026&nbsp;&nbsp;To:&nbsp;12/11/2026</font>", which is the text the tests
// look for.
std::string RangeMarkup(std::string_view from, std::string_view to) {
  return "<font size=\"2\" color=\"#000000\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;From:&nbsp;" + HtmlEscape(from) +
         "&nbsp;&nbsp;To:&nbsp;" + HtmlEscape(to) + "</font>";
}

// Column titles are inserted unescaped so they can hold fixed markup. The separator's colspan
// follows the column count, so two columns give colspan="2".
std::string DataTableOpening(const std::vector<Column>& columns, std::string_view header_height) {
  std::string out = "<tr><td bgcolor=\"#FFFFFF\"> <table width=\"100%\" cellpadding=\"1\"><tr><td bgcolor=\"#FFFFFF\">\n";
  out += "<table width=\"100%\" border=\"0\" cellpadding=\"1\" cellspacing=\"1\" bgcolor=\"#FFFFFF\">\n";
  out += "<tr bgcolor=\"#FB8411\"";
  if (!header_height.empty()) out += " height=\"" + std::string(header_height) + "\"";
  out += ">";
  for (const Column& c : columns) out += CellOpen(c.width, c.centred) + kDataFont + "<b>" + c.title + "</b></font></td>";
  out += "</tr>\n";
  out += "<tr><td colspan=\"" + std::to_string(columns.size()) + "\" height=\"1\" bgcolor=\"#000000\"></td></tr>\n";
  return out;
}

// The name row opens and closes its own small table, so it can sit between machine tables without
// affecting their nesting.
std::string MachineBlock(std::string_view machine) {
  return "<tr><td bgcolor=\"#FFFFFF\"><table width=\"100%\" cellpadding=\"5\"><tr><td><font "
         "face=\"Verdana, Arial, Helvetica, sans-serif\"><b>Machine Name:</b> <b>" +
         HtmlEscape(machine) + "</b></font></td></tr></table></td></tr>\n";
}

// Cell text is inserted raw, so the caller must already have escaped it. An empty height leaves
// the attribute out entirely rather than writing height="".
std::string DataRow(std::string_view background, const std::vector<Cell>& cells, std::string_view height) {
  std::string out = "<tr bgcolor=\"" + std::string(background) + "\"";
  if (!height.empty()) out += " height=\"" + std::string(height) + "\"";
  out += ">";
  for (const Cell& c : cells) out += CellOpen(c.width, c.centred) + kDataFont + c.text + "</font></td>";
  out += "</tr>\n";
  return out;
}

}  // namespace vxadmin::reports
