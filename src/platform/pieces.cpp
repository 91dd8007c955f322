#include "platform/pieces.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "platform/progress.h"

namespace bytewarp {
namespace {

// A piece's output is held until the pieces before it are written: room for
// one and a half times its input keeps a thread from waiting on the one
// before it, in all but edits that grow their input more than that; its
// records get room for as many bytes as it reads.
constexpr size_t kMostHeld = 8 << 20;
// What the threads' streams may hold together: with the run's own streams
// and the program, a run stays under 16 MiB however many threads are asked
// for. Threads past it would add memory, not speed.
constexpr size_t kPieceMemory = 12 << 20;
// How far past the place first wanted a cut is looked for before the rest
// is left to one thread (a file without line ends, say).
constexpr int64_t kCutSearch = 16 << 20;
constexpr size_t kCutWindow = 64 << 10;
// A piece is read in blocks of at most this: the block and what the edit
// makes of it stay in the processor's cache while two threads copy.
constexpr size_t kPieceBlock = 64 << 10;
// How long a thread spins for its turn before it sleeps: longer than the
// write of a piece.
constexpr std::chrono::microseconds kSpin{2000};

struct Piece {
  int64_t index = 0, begin = 0, end = 0;
};

enum class Side { In, Out, Records };

// The plan of the pieces: each cut where the rule allows, as the threads
// ask for the next piece.
class PieceCutter {
 public:
  PieceCutter(int fd, int64_t origin, int64_t start, int64_t length, int64_t pieceSize, const CutRule& rule)
      : fd_(fd), origin_(origin), start_(start), length_(length), pieceSize_(pieceSize), rule_(rule),
        window_(std::max(kCutWindow, 4 * rule.lookBack + 1)), next_(start) {}

  // The next piece, while there is one to cut off before the last.
  bool next(Piece& p) {
    if (planned_) return false;
    const int64_t begin = next_;
    const int64_t cut = length_ - begin > pieceSize_ ? findCut(begin + pieceSize_) : -1;
    if (cut < 0) {
      planned_ = true;
      return false;
    }
    p = {pieces_++, begin, cut};
    next_ = cut;
    return true;
  }
  // Where the rest, the last piece, begins.
  int64_t rest() const { return next_; }

 private:
  // The first place at or after `from` where the rule allows a cut, not
  // beyond the length; -1 where none is found.
  int64_t findCut(int64_t from) {
    const int64_t limit = std::min(length_, from + kCutSearch);
    while (from <= limit) {
      const int64_t windowAt = std::max(start_, from - static_cast<int64_t>(rule_.lookBack));
      const auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(window_.size()), length_ - windowAt));
      const ssize_t got = fileops::readAt(fd_, window_.data(), want, origin_ + windowAt);
      if (got <= 0) return -1;  // the edit of the rest meets what went wrong
      const size_t c = rule_.find({window_.data(), static_cast<size_t>(got)}, static_cast<size_t>(from - windowAt),
                                  windowAt - start_);
      if (c != CutRule::kNone) {
        const int64_t cut = windowAt + static_cast<int64_t>(c);
        return cut <= length_ ? cut : -1;
      }
      if (windowAt + got >= length_) return -1;
      from = std::max(from + 1, windowAt + got - static_cast<int64_t>(rule_.lookBack) + 1);
    }
    return -1;
  }

  const int fd_;
  const int64_t origin_, start_, length_, pieceSize_;
  const CutRule& rule_;
  std::vector<uint8_t> window_;
  bool planned_ = false;
  int64_t next_, pieces_ = 0;
};

// What the threads of one edit share: the plan of the pieces, whose turn it
// is to write, and the first failure.
class PieceRun {
 public:
  PieceRun(PieceCutter cutter, int64_t outAt, int64_t recordsAt, bool spins)
      : cutter_(std::move(cutter)), spins_(spins), outAt_(outAt), recordsAt_(recordsAt) {}

  // The next piece, while there is one to cut off before the last.
  bool claim(Piece& p) {
    std::lock_guard lock(m_);
    return !stopped_.load(std::memory_order_relaxed) && cutter_.next(p);
  }

  bool awaitOut(int64_t index, int64_t& at) {
    const bool go = awaitTurn(outTurn_, index);
    at = outAt_;
    return go;
  }
  void passOut(int64_t index, int64_t end, int64_t inputEnd) {
    outAt_ = end;
    doneUpTo_.store(inputEnd, std::memory_order_relaxed);
    passTurn(outTurn_, index + 1);
  }
  bool awaitRecords(int64_t index, int64_t& at) {
    const bool go = awaitTurn(recordsTurn_, index);
    at = recordsAt_;
    return go;
  }
  void passRecords(int64_t index, int64_t end) {
    recordsAt_ = end;
    passTurn(recordsTurn_, index + 1);
  }
  // The count of the pieces before, once they have all settled theirs.
  int64_t awaitCount(int64_t index) {
    awaitTurn(countTurn_, index);
    return count_;
  }
  void passCount(int64_t index, int64_t count) {
    count_ += count;
    passTurn(countTurn_, index + 1);
  }
  // The first failure stops every thread; those it cancels are not failures.
  void fail(Side side, int err) {
    {
      std::lock_guard lock(m_);
      if (stopped_.load(std::memory_order_relaxed)) return;
      failedSide_ = side;
      error_ = err;
      stopped_.store(true, std::memory_order_release);
    }
    turn_.notify_all();
  }

  int64_t doneUpTo() const { return doneUpTo_.load(std::memory_order_relaxed); }
  // After every thread has ended:
  bool failed(Side side, int& err) const {
    err = error_;
    return stopped_.load() && failedSide_ == side;
  }
  int64_t rest() const { return cutter_.rest(); }
  int64_t count() const { return count_; }
  int64_t outAt() const { return outAt_; }
  int64_t recordsAt() const { return recordsAt_; }

 private:
  // Waits until it is the turn of piece `index` in `turn` (false when the
  // edit stopped instead). What the pieces before it left is then seen. The
  // wait is mostly a write of the piece before: a thread that has a
  // processor of its own spins for a while first, since waking a sleeping
  // processor of a virtual machine may take milliseconds, each time.
  bool awaitTurn(const std::atomic<int64_t>& turn, int64_t index) {
    auto ready = [&] {
      return stopped_.load(std::memory_order_acquire) || turn.load(std::memory_order_acquire) == index;
    };
    if (!ready() && spins_) {
      const auto until = std::chrono::steady_clock::now() + kSpin;
      for (unsigned i = 1; !ready(); ++i) {
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until) break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
    }
    if (!ready()) {
      std::unique_lock lock(m_);
      turn_.wait(lock, ready);
    }
    return !stopped_.load(std::memory_order_acquire);
  }
  // The values of the turn are set before: whoever sees the turn sees them.
  void passTurn(std::atomic<int64_t>& turn, int64_t next) {
    {
      std::lock_guard lock(m_);  // no waiter misses the change between its test and its sleep
      turn.store(next, std::memory_order_release);
    }
    turn_.notify_all();
  }

  PieceCutter cutter_;  // under m_
  const bool spins_;

  std::mutex m_;  // the plan, the first failure, and sleeping for a turn
  std::condition_variable turn_;
  std::atomic<bool> stopped_{false};
  Side failedSide_ = Side::In;
  int error_ = 0;
  std::atomic<int64_t> doneUpTo_{0};
  // Each turn's values belong to the piece whose turn it is.
  std::atomic<int64_t> outTurn_{0}, recordsTurn_{0}, countTurn_{0};
  int64_t outAt_, recordsAt_, count_ = 0;
};

// One thread's streams over the edit's files, used for piece after piece.
class PieceWorker {
 public:
  PieceWorker(PieceRun& run, const Reader& in, const Writer& out, const Writer* records, const PiecePlan& plan)
      : run_(run),
        in_(in.fd(), pieceOptions(in, std::min(in.options().blockSize, kPieceBlock)), false),
        out_(out.fd(), pieceOptions(out, heldOutput(out.options(), plan, 3)), false) {
    in_.startAt(in.origin());
    out_.endsOnFailure(in_);
    out_.placeWith([this](int64_t& at) { return run_.awaitOut(piece_.index, at); });
    if (records) {
      records_ = std::make_unique<Writer>(records->fd(),
                                          pieceOptions(*records, heldOutput(records->options(), plan, 2)), false);
      records_->endsOnFailure(in_);
      records_->placeWith([this](int64_t& at) { return run_.awaitRecords(piece_.index, at); });
    }
  }

  // The bytes one worker's streams hold.
  static size_t memory(const Reader& in, const Writer& out, const Writer* records, const PiecePlan& plan) {
    return std::min(in.options().blockSize, kPieceBlock) + heldOutput(out.options(), plan, 3) +
           (records ? heldOutput(records->options(), plan, 2) : 0);
  }

  void work(const PieceEdit& edit, Progress* progress) {
    while (run_.claim(piece_)) {
      (void)in_.seekTo(piece_.begin);  // a file read at offsets takes any position
      in_.limitTo(piece_.end);
      out_.startPiece();
      if (records_) records_->startPiece();
      settled_ = false;
      PieceStreams streams{in_, out_, records_.get(), false, piece_.end,
                           [this] { return run_.awaitCount(piece_.index); },
                           [this](int64_t count) { return settle(count); }};
      const int64_t count = edit(streams);
      if (!settled_) settle(count);
      if (in_.failed()) return run_.fail(Side::In, in_.error());
      if (!out_.flush()) return run_.fail(Side::Out, out_.error());
      run_.passOut(piece_.index, out_.written(), piece_.end);
      if (records_) {
        if (!records_->flush()) return run_.fail(Side::Records, records_->error());
        run_.passRecords(piece_.index, records_->written());
      }
      if (progress) progress->advance(run_.doneUpTo());
    }
  }

 private:
  template <class ReaderOrWriter>
  static StreamOptions pieceOptions(const ReaderOrWriter& s, size_t blockSize) {
    StreamOptions o = s.options();
    o.blockSize = blockSize;
    o.kernelCopy = false;  // an in-kernel copy would write before the piece is placed
    o.sequential = s.sequential();
    o.holes = false;
    return o;
  }
  // Room for `halves` halves of a piece.
  static size_t heldOutput(const StreamOptions& o, const PiecePlan& plan, size_t halves) {
    return std::max(o.blockSize, std::min(halves * plan.pieceSize / 2, kMostHeld));
  }
  int64_t settle(int64_t count) {
    const int64_t before = run_.awaitCount(piece_.index);
    run_.passCount(piece_.index, count);
    settled_ = true;
    return before;
  }

  PieceRun& run_;
  Reader in_;
  Writer out_;
  std::unique_ptr<Writer> records_;
  Piece piece_;
  bool settled_ = false;
};

}  // namespace

CutRule cutAtLineEnds() {
  return {1, [](std::span<const uint8_t> w, size_t from, int64_t) {
            // The byte before a cut ends a line.
            const uint8_t* const begin = w.data() + (from == 0 ? 0 : from - 1);
            const uint8_t* const end = w.data() + w.size();
            const auto* lf = static_cast<const uint8_t*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
            const uint8_t* const before = lf ? lf : end;
            const auto* cr = static_cast<const uint8_t*>(std::memchr(begin, '\r', static_cast<size_t>(before - begin)));
            const uint8_t* const first = cr ? cr : lf;
            return first ? static_cast<size_t>(first - w.data()) + 1 : CutRule::kNone;
          }};
}

CutRule cutAtBlocks(int64_t block) {
  return {0, [block](std::span<const uint8_t>, size_t from, int64_t offset) {
            const int64_t at = offset + static_cast<int64_t>(from);
            const int64_t next = (at + block - 1) / block * block;
            return static_cast<size_t>(next - offset);
          }};
}

int64_t editInPieces(Reader& in, Writer& out, Writer* records, const CutRule& rule, const PiecePlan& plan,
                     const PieceEdit& edit) {
  auto rest = [&](int64_t countBefore) {
    PieceStreams streams{in, out, records, true, INT64_MAX, [countBefore] { return countBefore; },
                         [countBefore](int64_t) { return countBefore; }};
    return edit(streams);
  };
  const size_t asked = static_cast<size_t>(std::max(plan.threads, 1));
  const int workerCount =
      static_cast<int>(std::clamp<size_t>(kPieceMemory / PieceWorker::memory(in, out, records, plan), 1, asked));
  struct stat st {};
  if (workerCount < 2 || in.sequential() || in.failed() || !fileops::statFile(in.fd(), st)) return rest(0);
  const int64_t start = in.tell();
  const int64_t length = static_cast<int64_t>(st.st_size) - in.origin();
  const auto pieceSize = static_cast<int64_t>(std::max<size_t>(plan.pieceSize, 1));
  // Two pieces at least, and data all the way: holes are passed faster by
  // the edit of the whole.
  if (length - start <= 2 * pieceSize || !in.seekTo(start) || in.dataAhead() < length - start) return rest(0);
  if (!out.flush() || (records && !records->flush())) return rest(0);

  // Spinning for a turn only pays where no thread waits for a processor.
  const bool spins = static_cast<unsigned>(workerCount) <= std::thread::hardware_concurrency();
  PieceRun run(PieceCutter(in.fd(), in.origin(), start, length, pieceSize, rule), out.written(),
               records ? records->written() : 0, spins);
  std::vector<std::unique_ptr<PieceWorker>> workers;
  for (int i = 0; i < workerCount; ++i) workers.push_back(std::make_unique<PieceWorker>(run, in, out, records, plan));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < workers.size(); ++i) {
    try {
      threads.emplace_back([&, i] { workers[i]->work(edit, nullptr); });
    } catch (const std::system_error&) {
      break;  // fewer threads, the same result
    }
  }
  workers[0]->work(edit, in.progress());
  for (auto& t : threads) t.join();

  int err = 0;
  if (run.failed(Side::In, err)) in.fail(err);
  if (run.failed(Side::Out, err)) out.fail(err);
  if (records && run.failed(Side::Records, err)) records->fail(err);
  if (in.failed() || out.failed() || (records && records->failed())) return run.count();
  out.movedOn(run.outAt() - out.written());
  if (records) records->movedOn(run.recordsAt() - records->written());
  (void)in.seekTo(run.rest());  // a file read at offsets takes any position
  return run.count() + rest(run.count());
}

}  // namespace bytewarp
