/*
 * Formats the status line that ProgressLine shows: advance, once its next show time has passed,
 * builds bytes done, the total and percent where one is set, the rate since the phase began and
 * the time left, and hands it to showStatus. restart sets the total and the phase start the rate
 * is measured from; the destructor erases the line.
 */
#include "platform/progress_line.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

#include "platform/message_box.h"

namespace bytewarp {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

int64_t now() {
  // The coarse clock costs no system call and is precise enough for this.
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return t.tv_sec * kSecond + t.tv_nsec;
}

std::string bytes(double n) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int u = 0;
  while (n >= 1024 && u < 6) n /= 1024, ++u;
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", n, units[u]);
  return buf;
}

std::string duration(double seconds) {
  char buf[32];
  // Rounded to whole seconds: 89.6 gives 90, shown as 1 min 30 s.
  auto s = static_cast<int64_t>(seconds + 0.5);
  if (s < 60) std::snprintf(buf, sizeof buf, "%" PRId64 " s", s);
  else if (s < 3600) std::snprintf(buf, sizeof buf, "%" PRId64 " min %" PRId64 " s", s / 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%" PRId64 " h %" PRId64 " min", s / 3600, s / 60 % 60);
  return buf;
}

}  // namespace

// The first line waits a second after the start.
ProgressLine::ProgressLine() : started_(now()), phaseStarted_(started_), nextShow_(started_ + kSecond) {}

std::unique_ptr<ProgressLine> ProgressLine::onTerminal() {
  if (::isatty(STDERR_FILENO) != 1) return nullptr;
  return std::unique_ptr<ProgressLine>(new ProgressLine);
}

ProgressLine::~ProgressLine() { eraseStatus(); }

void ProgressLine::restart(int64_t total) {
  total_ = total;
  phaseStarted_ = now();
}

void ProgressLine::advance(int64_t done) {
  const int64_t t = now();
  if (t < nextShow_) return;
  // Later lines come at most every quarter second.
  nextShow_ = t + kSecond / 4;
  const double seconds = static_cast<double>(t - phaseStarted_) / kSecond;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = bytes(static_cast<double>(done));
  if (total_ > 0) {
    // A done past the total shows 100%.
    const int64_t shown = done < total_ ? done : total_;
    line += " of " + bytes(static_cast<double>(total_)) + "  " +
            std::to_string(static_cast<int>(100.0 * static_cast<double>(shown) / static_cast<double>(total_))) + "%";
  }
  line += "  " + bytes(rate) + "/s";
  if (total_ > 0 && rate > 0 && done < total_)
    line += "  " + duration(static_cast<double>(total_ - done) / rate) + " left";
  showStatus(line);
}

}  // namespace bytewarp
