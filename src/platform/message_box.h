// Messages to the user. A box has a caption, a text and an icon kind; on a
// terminal an information box goes to standard output and a warning box to
// standard error, as the caption, a line feed, the text and a final line
// feed unless the text already ends with one.
#pragma once

#include <functional>
#include <string_view>

namespace bytewarp {

enum class BoxIcon { Information, Warning };

void showBox(std::string_view text, std::string_view caption, BoxIcon icon);

// Text without a caption on standard output, such as the version; standard
// output is then closed, so that a failure to write it out is known too.
// Returns 0, or the error number of the write or close that failed.
int showPlain(std::string_view text);
// Text without a caption on standard error, such as the failure of showPlain.
void showPlainError(std::string_view text);

// Sends every box to standard error, result boxes included, when standard
// output carries data.
void keepStandardOutputForData();

// A status line on standard error (a terminal): replaced by the next one,
// erased by eraseStatus and before any box.
void showStatus(std::string_view line);
void eraseStatus();

// Replaces the terminal as the place boxes go to (an empty function restores
// it); used by tests and by in-process runs that collect the messages.
using BoxSink = std::function<void(std::string_view text, std::string_view caption, BoxIcon icon)>;
void setBoxSink(BoxSink sink);

}  // namespace bytewarp
