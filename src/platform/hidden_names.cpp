/*
 * Keeps a fixed table of hidden names and their folder descriptors, filled by rememberHidden and
 * cleared by forgetHidden, so that a handler for the run-ending signals can unlink each listed
 * name and then let the signal end the process as usual. The handler is put in place when the
 * first name is remembered. SignalHold blocks the same signals for as long as it lives, and
 * pending tells whether one arrived meanwhile.
 */
#include "platform/hidden_names.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <random>
#include <unistd.h>

namespace bytewarp {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// Fixed slots, so that the handler reads nothing that is being allocated.
struct HiddenSlot {
  std::atomic<int> dirFd{-1};
  char name[288] = {};  // a journal's name holds the input's
};
// The table never grows: a name that finds no free slot, or one too long for a slot, is not
// remembered.
constexpr size_t kSlots = 1100;  // a split parks up to 999 chunks
HiddenSlot slots[kSlots];

void removeHiddenAndDie(int sig) {
  for (auto& slot : slots) {
    // A slot is taken exactly while its dirFd is 0 or more.
    int dir = slot.dirFd.load();
    if (dir >= 0) ::unlinkat(dir, slot.name, 0);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // ignored stays ignored
    struct sigaction act {};
    act.sa_handler = removeHiddenAndDie;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

std::string freshHiddenName() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".bytewarp-";
  // One 64-bit draw gives all ten base-36 letters, one remainder per division by 36.
  for (uint64_t v = random(), i = 0; i < 10; ++i, v /= 36) name += digits[v % 36];
  return name;
}

void rememberHidden(int dirFd, const std::string& name) {
  watchSignals();
  if (name.size() >= sizeof slots[0].name) return;
  for (auto& slot : slots) {
    if (slot.dirFd.load() >= 0) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    // The name is copied before the descriptor is stored, so a handler that sees the descriptor
    // finds the whole name.
    slot.dirFd.store(dirFd);
    return;
  }
}

void forgetHidden(int dirFd, const std::string& name) {
  for (auto& slot : slots)
    if (slot.dirFd.load() == dirFd && name == slot.name) {
      slot.dirFd.store(-1);
      return;
    }
}

SignalHold::SignalHold() {
  const sigset_t set = endingSignals();
  // Where blocking fails, held_ stays false: the destructor then unblocks nothing and pending
  // reports false.
  held_ = ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

SignalHold::~SignalHold() {
  if (!held_) return;
  const sigset_t set = endingSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool SignalHold::pending() const {
  sigset_t waiting;
  if (!held_ || ::sigpending(&waiting) != 0) return false;
  for (int sig : kEndingSignals)
    if (sigismember(&waiting, sig) == 1) return true;
  return false;
}

}  // namespace bytewarp
