// Windows command lines: splitting one into arguments, quoting arguments
// into one, and the calling program's own (GetCommandLineA).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a Windows command line into arguments as the C runtime does: the
// first item ends at the first blank outside double quotes and takes no
// escapes; later items honour quotes, 2n backslashes + quote -> n
// backslashes and a quote toggle, 2n+1 backslashes + quote -> n backslashes
// and a literal quote, "" inside quotes -> a literal quote.
std::vector<std::string> CommandLineToArgv(std::string_view command_line);
// Quotes one argument so that CommandLineToArgv gives it back unchanged.
std::string QuoteArgument(std::string_view argument);
// The command line of `args`, each quoted as needed, joined by blanks.
std::string ArgvToCommandLine(const std::vector<std::string>& args);

// The parameters part of a command line, as a Windows program receives it
// beside its name (WinMain's lpCmdLine): the text after the first item
// (which ends at the first blank outside double quotes), surrounding
// blanks removed, otherwise as written.
std::string CommandLineParameters(std::string_view command_line);

// GetCommandLineA: VX_COMMAND_LINE when the process was started with one,
// else its own arguments joined by ArgvToCommandLine.
std::string GetCommandLine();

}  // namespace platform
