/*
 * Converts between a Windows command-line string and its argument vector, and builds the process's
 * own command line. CommandLineToArgv splits text with the C runtime's quoting rules, while
 * QuoteArgument and ArgvToCommandLine produce text that splits back into the same vector.
 * CommandLineParameters cuts the program name off a line. GetCommandLine reads the real arguments
 * from /proc through ProcArguments. It then lets ChooseCommandLine keep the environment's line
 * only when splitting that line reproduces those arguments exactly.
 */
#include "platform/command_line.h"

#include <cstdlib>

#include "platform/internal/process_internal.h"
#include "platform/process.h"

namespace platform {

std::vector<std::string> CommandLineToArgv(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // An empty line gives no arguments at all, not even an empty program name.
  if (n == 0) return args;
  // The program name: quotes group, backslashes are plain characters.
  {
    std::string arg;
    bool quoted = false;
    for (; i < n; ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && blank(c)) {
        break;
      } else {
        arg += c;
      }
    }
    // The name is pushed even when empty: a line starting with a blank, such as " a", gives "" and
    // then "a".
    args.push_back(std::move(arg));
  }
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        // Backslashes are special only before a quote. Four backslashes then a quote give two
        // backslashes, and the quote toggles quoting in the next pass. Three give one backslash
        // and a literal quote, which is consumed here.
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes a doubled quote gives one literal quote and quoting stays on. Outside
        // quotes, "" toggles twice and leaves an empty argument.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && blank(c)) break;
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteArgument(std::string_view arg) {
  // Only an empty argument or one holding a blank or quote needs quoting. Backslashes elsewhere
  // pass through as written because they escape nothing unless a quote follows.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, plus one more to escape the quote: a\"b becomes
      // "a\\\"b".
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes sit right before the closing quote, so they are doubled; otherwise the
  // last one would escape it.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string ArgvToCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ' ';
    // The program name takes no escapes: it is quoted when it holds blanks.
    if (i == 0 && args[0].find('"') == std::string::npos) {
      bool plain = !args[0].empty() && args[0].find_first_of(" \t") == std::string::npos;
      line += plain ? args[0] : "\"" + args[0] + "\"";
    } else {
      line += QuoteArgument(args[i]);
    }
  }
  return line;
}

namespace {

}  // namespace

std::vector<std::string> internal::ProcArguments(const std::string& pid) {
  std::string block;
  std::vector<std::string> args;
  // An unreadable cmdline file gives an empty vector.
  if (!internal::ReadProcFile("/proc/" + pid + "/cmdline", &block)) return args;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find('\0', pos);
    if (end == std::string::npos) end = block.size();
    args.emplace_back(block.substr(pos, end - pos));
    // Each argument ends in NUL; stepping past the final NUL ends the loop without adding an empty
    // trailing argument.
    pos = end + 1;
  }
  return args;
}

std::string internal::ChooseCommandLine(const char* given, const std::vector<std::string>& args) {
  // VX_COMMAND_LINE is trusted only when it still describes the process's
  // arguments: a program started by other means inherits its parent's.
  if (given && CommandLineToArgv(given) == args) return given;
  // With no variable, or one that splits differently, the line is rebuilt from the real arguments.
  return ArgvToCommandLine(args);
}

std::string CommandLineParameters(std::string_view command_line) {
  size_t i = 0;
  while (i < command_line.size() && (command_line[i] == ' ' || command_line[i] == '\t')) ++i;
  bool quoted = false;
  for (; i < command_line.size(); ++i) {
    char c = command_line[i];
    // Quotes only group blanks into the name here; they are kept in the skipped text, not removed.
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ' ' || c == '\t')) break;
  }
  // Blanks before the name, between it and the parameters, and at the end are dropped: `  "a b" x
  // y  ` gives `x y`.
  size_t end = command_line.size();
  while (i < end && (command_line[i] == ' ' || command_line[i] == '\t')) ++i;
  while (end > i && (command_line[end - 1] == ' ' || command_line[end - 1] == '\t')) --end;
  return std::string(command_line.substr(i, end - i));
}

std::string GetCommandLine() {
  // getenv returns null when the variable is unset, which ChooseCommandLine treats as no given
  // line.
  return internal::ChooseCommandLine(std::getenv(kEnvCommandLine), internal::ProcArguments("self"));
}

}  // namespace platform
