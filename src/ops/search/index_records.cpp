#include "ops/search/index_records.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytewarp {
namespace {

// The longest record, and how much of the pattern a fixed move takes: all
// up to the last four decimal digits while the ordinal has 13 digits or
// fewer.
constexpr size_t kLongest = 64;
constexpr size_t kMoved = 32;
constexpr size_t kMovedTail = kMoved - 15;
// Records written into one reservation of the index's buffer.
constexpr size_t kBatch = 256;

// The eight hexadecimal digits of v < 2^32, the first in the lowest byte.
inline uint64_t hexDigits(uint64_t v) {
  uint64_t x = (v & 0xFFFF) << 32 | (v >> 16 & 0xFFFF);  // the high half first
  x = (x & 0x000000FF000000FF) << 16 | (x >> 8 & 0x000000FF000000FF);
  x = (x & 0x000F000F000F000F) << 8 | (x >> 4 & 0x000F000F000F000F);
  const uint64_t letters = ((x + 0x0606060606060606) >> 4) & 0x0101010101010101;  // nibbles above 9
  return x + 0x3030303030303030 + letters * 7;
}

// The eight decimal digits of v < 10^8, the first in the lowest byte.
inline uint64_t decimalDigits(uint64_t v) {
  const uint64_t halves = v / 10000 | (v % 10000) << 32;
  const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  const uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  return (tens | (pairs - tens * 10) << 8) + 0x3030303030303030;
}

#if defined(__SSE2__)
// The same digits turned into text by vector instructions: `base` holds
// what each byte's value is added to ('0', or ' ' - 0 where a leading zero
// is a blank).
inline __m128i hexText(uint32_t v, uint64_t base) {
  const __m128i x = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(v)));  // the highest byte first
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i digits = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(x, 4), nibble), _mm_and_si128(x, nibble));
  const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '9' - 1));
  return _mm_add_epi8(_mm_add_epi8(digits, letters), _mm_cvtsi64_si128(static_cast<int64_t>(base)));
}

// The four decimal digits of v < 10^4: 4v divided by 4000, 400, 40 and 4
// in 16-bit lanes by multiplying; each digit is what its quotient holds
// beyond ten times the one before.
inline __m128i decimalText(uint32_t v, uint64_t base) {
  const __m128i fours = _mm_shufflelo_epi16(_mm_cvtsi32_si128(static_cast<int>(4 * v)), 0);
  // 4v * 8389 >> 25 = v / 1000, 4v * 5243 >> 21 = v / 100, 4v * 13108 >> 19 = v / 10, 4v * 32768 >> 17 = v.
  const __m128i products = _mm_mulhi_epu16(fours, _mm_setr_epi16(8389, 5243, 13108, -32768, 0, 0, 0, 0));
  const __m128i quotients = _mm_mulhi_epu16(products, _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 0, 0, 0, 0));
  const __m128i tens = _mm_slli_epi64(_mm_mullo_epi16(quotients, _mm_set1_epi16(10)), 16);
  const __m128i digits = _mm_packus_epi16(_mm_sub_epi16(quotients, tens), _mm_setzero_si128());
  return _mm_add_epi8(digits, _mm_cvtsi64_si128(static_cast<int64_t>(base)));
}
#endif

int digitCount(uint64_t v, unsigned base) {
  int n = 1;
  while ((v /= base) != 0) ++n;
  return n;
}

uint64_t power(unsigned base, int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= base;
  return p;
}

// What eight digit values are added to where the first 8 - shown of them
// are blanks: '0', or ' ' there.
uint64_t textBase(int shown) {
  return 0x3030303030303030 - (shown >= 8 ? 0 : 0x1010101010101010 & (~uint64_t{0} >> (8 * shown)));
}

// "%8X =%9i" for a position whose numbers may outgrow their fields.
char* renderWide(char* d, uint64_t v) {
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

// The digit after each of the ordinal's last one: '1' after a blank, none
// (0) after '9', which carries.
constexpr auto kNextDigit = [] {
  std::array<char, 256> next{};
  next[' '] = '1';
  for (char c = '0'; c < '9'; ++c) next[static_cast<uint8_t>(c)] = static_cast<char>(c + 1);
  return next;
}();

constexpr uint64_t kHundredMillion = 100000000;
constexpr uint64_t kWide = 10 * kHundredMillion;  // from here the decimal field grows

}  // namespace

IndexRecords::IndexRecords(Writer& index, int64_t before) : index_(index) {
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
  std::memcpy(record_ + 4 + ordinalWidth_ + 8, " = ", 3);
}

// The widths of both fields for offsets near v < 10^9, and the digits that
// stay while they lie in the same 10^4: the decimal field's first five
// characters, written into the pattern.
IndexRecords::Fields IndexRecords::fieldsFor(uint64_t v) {
  Fields f;
  const int hex = digitCount(v, 16);
  const uint64_t hexLow = hex == 1 ? 0 : power(16, hex - 1), hexHigh = power(16, hex);
  f.hexBase = textBase(hex);
  const uint64_t low = v % kHundredMillion;
  const int decimal = v < kHundredMillion ? digitCount(v, 10) : 8;
  const uint64_t decimalBase = textBase(decimal);
  f.decimalBase = decimalBase >> 32;  // for the last four digits
  f.decimalBlock = v - v % 10000;
  uint64_t decimalLow = f.decimalBlock, decimalHigh = f.decimalBlock + 10000;
  if (v < kHundredMillion) {
    decimalLow = std::max(decimalLow, decimal == 1 ? 0 : power(10, decimal - 1));
    decimalHigh = std::min(decimalHigh, power(10, decimal));
  }
  char* const tail = record_ + 4 + ordinalWidth_;
  tail[10] = v < kHundredMillion ? ' ' : static_cast<char>('0' + v / kHundredMillion);
  const uint64_t digits = decimalDigits(low) - 0x3030303030303030 + decimalBase;
  std::memcpy(tail + 11, &digits, 4);
  f.low = std::max(hexLow, decimalLow);
  f.span = std::min(hexHigh, decimalHigh) - f.low;
  return f;
}

// The record of v at d, the ordinal counted already, its offsets from
// `tail` on; returns its end. Stores up to kLongest bytes from d.
template <bool vectors>
[[gnu::always_inline]] inline char* IndexRecords::render(char* d, uint64_t v, Fields& f, size_t tail) {
  if (v - f.low >= f.span) {
    if (v >= kWide || tail > kMovedTail) {
      std::memcpy(d, record_, kLongest);
      f.span = 0;  // the next offset asks again
      return renderWide(d + tail, v);
    }
    f = fieldsFor(v);
  }
  std::memcpy(d, record_, kMoved);
#if defined(__SSE2__)
  if constexpr (vectors) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + tail), hexText(static_cast<uint32_t>(v), f.hexBase));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + tail + 15),
                     decimalText(static_cast<uint32_t>(v - f.decimalBlock), f.decimalBase));
    return d + tail + 19;
  }
#endif
  const uint64_t hex = hexDigits(v) - 0x3030303030303030 + f.hexBase;
  const uint64_t decimal = (decimalDigits(v - f.decimalBlock) >> 32) - 0x30303030 + f.decimalBase;
  std::memcpy(d + tail, &hex, 8);
  std::memcpy(d + tail + 15, &decimal, 4);
  return d + tail + 19;
}

void IndexRecords::addAll(const int64_t* positions, size_t n) {
#if defined(__SSE2__)
  if (cpu::has(cpu::kSse2)) return addAllWith<true>(positions, n);
#endif
  addAllWith<false>(positions, n);
}

template <bool vectors>
void IndexRecords::addAllWith(const int64_t* positions, size_t n) {
  // Locals, which the stores of the records cannot change.
  Fields f = fields_;
  size_t tail = static_cast<size_t>(4 + ordinalWidth_);  // after the ':'
  char* last = record_ + tail - 2;  // the ordinal's last digit
  auto count = [&] {
    if (countOne(last)) {
      ++tail;
      ++last;
      if (tail > kMovedTail) f.span = 0;  // the pattern is longer than its fixed move
    }
  };
  while (n > 0) {
    const size_t batch = std::min(n, kBatch);
    const auto room = index_.reserve(batch * kLongest);
    if (room.size() < batch * kLongest) {  // a buffer smaller than the records
      for (size_t i = 0; i < batch; ++i) {
        count();
        char text[2 * kLongest];
        const char* end = render<vectors>(text, static_cast<uint64_t>(positions[i]), f, tail);
        index_.write(text, static_cast<size_t>(end - text));
      }
    } else {
      char* const start = reinterpret_cast<char*>(room.data());
      char* d = start;
      for (size_t i = 0; i < batch; ++i) {
        count();
        d = render<vectors>(d, static_cast<uint64_t>(positions[i]), f, tail);
      }
      index_.commit(static_cast<size_t>(d - start));
    }
    positions += batch;
    n -= batch;
  }
  fields_ = f;
}

// Adds one to the ordinal's text whose last digit is at `last`; a new
// digit widens the field once it is full. True where it did.
[[gnu::always_inline]] inline bool IndexRecords::countOne(char* last) {
  if (const char next = kNextDigit[static_cast<uint8_t>(*last)]; next != 0) {
    *last = next;
    return false;
  }
  return carryOne(last);
}

bool IndexRecords::carryOne(char* p) {
  while (*p == '9') *p-- = '0';
  if (*p == '#') {
    // Every digit was a nine: one more place, the tail moves on by one.
    std::memmove(p + 2, p + 1, sizeof record_ - static_cast<size_t>(p + 2 - record_));
    p[1] = '1';
    ++ordinalWidth_;
    return true;
  }
  *p = *p == ' ' ? '1' : static_cast<char>(*p + 1);
  return false;
}

}  // namespace bytewarp
