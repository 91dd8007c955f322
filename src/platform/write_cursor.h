// Writing into a writer's buffer through a pointer that the engine keeps in
// a register instead of the writer's position in memory: short pieces are
// stored with fixed moves of 32 bytes while the room has them, everything
// else goes through the writer. While a cursor lives the writer is its own;
// a Handover lends the writer out for a while, and the cursor's end hands
// over what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/writer.h"

namespace bytewarp {

class WriteCursor {
 public:
  explicit WriteCursor(Writer& out) : out_(out) { take(); }
  ~WriteCursor() { done(); }
  WriteCursor(const WriteCursor&) = delete;
  WriteCursor& operator=(const WriteCursor&) = delete;

  // The n bytes at p, where 32 bytes may be read from p when n <= 32
  // (`readable` is the end of what may be read).
  void write(const uint8_t* p, size_t n, const uint8_t* readable) {
    const auto room = static_cast<size_t>(end_ - d_);
    if (n <= 32 && readable - p >= 32 && room >= 32) {
      std::memcpy(d_, p, 32);
    } else if (n <= 256 && static_cast<size_t>(readable - p) >= n + 32 && room >= n + 32) {
      for (size_t i = 0; i < n; i += 32) std::memcpy(d_ + i, p + i, 32);
    } else if (room >= n && n < kLong) {
      std::memcpy(d_, p, n);
    } else {
      slow(p, n);
      return;
    }
    d_ += n;
  }
  // For a loop that keeps the position in a register of its own: where the
  // cursor is and where its room ends; moveTo() hands back where the loop
  // left it, before any other use of the cursor.
  uint8_t* position() const { return d_; }
  const uint8_t* roomEnd() const { return end_; }
  void moveTo(uint8_t* d) { d_ = d; }
  // Writes out what is buffered where fewer than n bytes of room are left;
  // false where the buffer is smaller than n.
  bool makeRoom(size_t n) {
    if (static_cast<size_t>(end_ - d_) >= n) return true;
    done();
    auto room = out_.reserve(n);
    start_ = d_ = room.data();
    end_ = d_ + room.size();
    return room.size() >= n;
  }
  // makeRoom() for a loop whose position is `d`, which follows the cursor.
  bool makeRoom(uint8_t*& d, size_t n) {
    if (static_cast<size_t>(end_ - d) >= n) return true;
    d_ = d;
    const bool room = makeRoom(n);
    d = d_;
    return room;
  }
  // For an engine that stores its bytes itself: `store(d)` stores no more
  // than `most` bytes from d on (scratch included) and returns the end of
  // what it wrote. False, with nothing stored, where the writer's buffer
  // cannot give that much room.
  template <class Store>
  bool storeDirect(size_t most, Store&& store) {
    if (!makeRoom(most)) return false;
    d_ = store(d_);
    return true;
  }

  // The writer, lent out while this lives: what the cursor wrote is handed
  // over first, and the cursor goes on after what was written through it.
  class Handover {
   public:
    explicit Handover(WriteCursor& cursor) : cursor_(cursor) { cursor_.done(); }
    ~Handover() { cursor_.take(); }
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;
    Writer* operator->() const { return &cursor_.out_; }

   private:
    WriteCursor& cursor_;
  };
  Handover handOver() { return Handover(*this); }

 private:
  void done() {
    out_.commit(static_cast<size_t>(d_ - start_));
    start_ = d_;
  }
  void slow(const uint8_t* p, size_t n) {
    done();
    out_.write(p, n);
    take();
  }
  // Room for the fixed moves, where the buffer is large enough to give it.
  void take() {
    auto room = out_.reserve(64);
    start_ = d_ = room.data();
    end_ = d_ + room.size();
  }

  // Longer pieces go through the writer, which writes large ones to the
  // file straight from where they are.
  static constexpr size_t kLong = 4096;

  Writer& out_;
  uint8_t* start_;
  uint8_t* d_;
  uint8_t* end_;
};

}  // namespace bytewarp
