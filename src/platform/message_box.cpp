/*
 * Sends text for the user either to an installed sink or to the standard streams. showPlain writes
 * the whole text to standard output and closes it, returning an error number or 0. showPlainError
 * goes to standard error. showBox sends an information box to standard output unless that is kept
 * for data, and anything else to standard error. A status line drawn on standard error is erased
 * before each box, so that a box does not run into it.
 */
#include "platform/message_box.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "platform/file_ops.h"

namespace bytewarp {
namespace {

BoxSink& sink() {
  // A function-local static, so the sink exists on first use whatever the order of start-up.
  static BoxSink s;
  return s;
}

bool dataOnStandardOutput = false;
bool statusShown = false;

void writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t r = ::write(fd, s.data() + done, s.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;  // nobody is told that a box could not be shown
    done += static_cast<size_t>(r);
  }
}

}  // namespace

int showPlain(std::string_view text) {
  if (sink()) {
    sink()(text, "", BoxIcon::Information);
    return 0;
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t r = fileops::writeAt(STDOUT_FILENO, text.data() + done, text.size() - done, -1);
    if (r < 0) return fileops::lastError();
    if (r == 0) return EIO;  // a write that makes no progress
    done += static_cast<size_t>(r);
  }
  // A failure reported when standard output is closed is returned like a failed write.
  return fileops::closeStandardOutput() ? 0 : fileops::lastError();
}

void showPlainError(std::string_view text) {
  if (sink()) {
    sink()(text, "", BoxIcon::Warning);
    return;
  }
  writeAll(STDERR_FILENO, std::string(text));
}

void setBoxSink(BoxSink s) { sink() = std::move(s); }

void keepStandardOutputForData() { dataOnStandardOutput = true; }

void showStatus(std::string_view line) {
  // Back to the start of the line, the new text, and the rest of the old cleared.
  std::string out;
  out.reserve(line.size() + 4);
  out.append("\r").append(line).append("\x1b[K");
  writeAll(STDERR_FILENO, out);
  statusShown = true;
}

void eraseStatus() {
  // With no status line drawn, nothing is written, so no stray escape sequence appears.
  if (!statusShown) return;
  writeAll(STDERR_FILENO, "\r\x1b[K");
  statusShown = false;
}

void showBox(std::string_view text, std::string_view caption, BoxIcon icon) {
  eraseStatus();
  if (sink()) {
    sink()(text, caption, icon);
    return;
  }
  std::string out;
  out.reserve(caption.size() + text.size() + 2);
  out.append(caption).append("\n").append(text);
  // The output always ends with a newline: caption "C" and text "done" become "C\ndone\n".
  if (text.empty() || text.back() != '\n') out += '\n';
  // While standard output carries data, information also goes to standard error, so that it does
  // not mix into the data.
  writeAll(icon == BoxIcon::Information && !dataOnStandardOutput ? STDOUT_FILENO : STDERR_FILENO, out);
}

}  // namespace bytewarp
