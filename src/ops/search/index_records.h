// The records of the index file, CR LF "#%6i:%8X =%9i": the ordinal, then
// the offset in hexadecimal and in decimal, each right-aligned in its field
// (wider where the number needs more). Dense matches write a record every
// few bytes: the ordinal is a counter kept as text, and offsets below 10^9
// (the common fields) are turned into digits eight at a time in a register.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/writer.h"

namespace bytewarp {

class IndexRecords {
 public:
  // The first record is numbered one after `before`.
  explicit IndexRecords(Writer& index, int64_t before = 0) : index_(index) {
    char digits[24];
    int n = 0;
    auto v = static_cast<uint64_t>(before);
    do digits[n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    ordinalWidth_ = n > 6 ? n : 6;
    std::memcpy(record_, "\r\n#", 3);
    std::memset(record_ + 3, ' ', static_cast<size_t>(ordinalWidth_ - n));
    for (int i = 0; i < n; ++i) record_[3 + ordinalWidth_ - 1 - i] = digits[i];
    record_[3 + ordinalWidth_] = ':';
  }

  // The records of the next n occurrences, in order.
  void addAll(const int64_t* positions, size_t n) {
    for (size_t i = 0; i < n; ++i) add(positions[i]);
  }

  // The record of the next occurrence, found at `position`.
  [[gnu::always_inline]] void add(int64_t position) {
    countOne();
    const auto v = static_cast<uint64_t>(position);
    char* tail = record_ + 4 + ordinalWidth_;  // after the ':'
    size_t length;
    if (v < 1000000000) {
      // "%8X =%9i" with both numbers in their fields: 19 characters.
      const uint64_t hex = blankLeading(hexDigits(v), hexDigitCount(v));
      std::memcpy(tail, &hex, 8);
      std::memcpy(tail + 8, " =", 2);
      tail[10] = v >= 100000000 ? static_cast<char>('0' + v / 100000000) : ' ';
      const uint64_t low = v % 100000000;
      const uint64_t dec = v >= 100000000 ? decimalDigits(low) : blankLeading(decimalDigits(low), decimalDigitCount(low));
      std::memcpy(tail + 11, &dec, 8);
      length = static_cast<size_t>(tail + 19 - record_);
    } else {
      length = static_cast<size_t>(renderWide(tail, v) - record_);
    }
    auto room = index_.reserve(sizeof record_);
    if (room.size() >= sizeof record_) {
      std::memcpy(room.data(), record_, sizeof record_);  // a fixed move, of which `length` counts
      index_.commit(length);
    } else {  // a buffer smaller than a record
      index_.write(record_, length);
    }
  }

 private:
  // The eight hexadecimal digits of v < 2^32, the first in the lowest byte.
  static uint64_t hexDigits(uint64_t v) {
    uint64_t x = (v & 0xFFFF) << 32 | (v >> 16 & 0xFFFF);  // the high half first
    x = (x & 0x000000FF000000FF) << 16 | (x >> 8 & 0x000000FF000000FF);
    x = (x & 0x000F000F000F000F) << 8 | (x >> 4 & 0x000F000F000F000F);
    const uint64_t letters = ((x + 0x0606060606060606) >> 4) & 0x0101010101010101;  // nibbles above 9
    return x + 0x3030303030303030 + letters * 7;
  }

  // The eight decimal digits of v < 10^8, the first in the lowest byte.
  static uint64_t decimalDigits(uint64_t v) {
    const uint64_t halves = v / 10000 | (v % 10000) << 32;
    const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
    const uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
    return (tens | (pairs - tens * 10) << 8) + 0x3030303030303030;
  }

  static int hexDigitCount(uint64_t v) { return v == 0 ? 1 : (67 - __builtin_clzll(v)) / 4; }
  // Digits of v < 10^8: from its bit length, less one where it is below the
  // power of ten that the bit length suggests.
  static int decimalDigitCount(uint64_t v) {
    static constexpr uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    const int bits = 64 - __builtin_clzll(v | 1);
    const int guess = (bits * 1233) >> 12;  // about bits * log10(2)
    return guess + 1 - ((v | 1) < kPowers[guess]);  // 0 has one digit
  }

  // Eight digits with all but the last `keep` turned into blanks.
  static uint64_t blankLeading(uint64_t text, int keep) {
    if (keep >= 8) return text;
    const uint64_t blanks = ~uint64_t{0} >> (8 * keep);  // the low 8 - keep bytes
    return (text & ~blanks) | (0x2020202020202020 & blanks);
  }

  // Adds one to the ordinal's text; a new digit widens the field once it is full.
  void countOne() {
    char* end = record_ + 3 + ordinalWidth_;
    char* p = end - 1;
    while (*p == '9') *p-- = '0';
    if (*p == '#') {
      // Every digit was a nine: one more place, the tail moves on by one.
      std::memmove(p + 2, p + 1, static_cast<size_t>(end - p));
      p[1] = '1';
      ++ordinalWidth_;
      return;
    }
    *p = *p == ' ' ? '1' : static_cast<char>(*p + 1);
  }

  // "%8X =%9i" for a position whose numbers may outgrow their fields.
  static char* renderWide(char* d, uint64_t v) {
    auto field = [&](unsigned base, int least) {
      char digits[24];
      int n = 0;
      uint64_t x = v;
      do digits[n++] = "0123456789ABCDEF"[x % base];
      while ((x /= base) != 0);
      for (int i = n; i < least; ++i) *d++ = ' ';
      while (n > 0) *d++ = digits[--n];
    };
    field(16, 8);
    *d++ = ' ';
    *d++ = '=';
    field(10, 9);
    return d;
  }

  Writer& index_;
  // CR LF # ordinal (up to 20 digits) : then the offsets (at most 16 and 20
  // characters): 62 at most.
  char record_[64] = {};
  int ordinalWidth_ = 6;
};

}  // namespace bytewarp
