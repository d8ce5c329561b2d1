#pragma once

// Text from an archive or the file system as it may reach a terminal. A
// name can hold any byte: a line feed would forge a row of a listing, an
// escape sequence could move the cursor or retitle the window. What a
// terminal would act on is spelled out instead, as bsdtar does.

#include <string>

namespace kestova {

// text with every control character written as an escape: "\n", "\r" and
// "\t", "\xHH" for the other C0 controls, DEL and bytes that are not UTF-8,
// "\uHHHH" for the C1 controls and the characters that reorder or hide text
// (bidirectional marks, embeddings, overrides and isolates, the line and
// paragraph separators); a backslash doubles, so that no name reads as
// another's escape. Other characters pass unchanged.
std::string escapedForTerminal(const std::string& text);

}  // namespace kestova
