// The records of the index file, CR LF "#%6i:%8X =%9i": the ordinal, then
// the offset in hexadecimal and in decimal, each right-aligned in its field
// (wider where the number needs more). Dense matches write a record every
// few bytes: the ordinal is a counter kept as text, offsets below 10^9 (the
// common fields) are turned into digits in vector registers (or eight at a
// time in one register), and the leading blanks of both fields and all but
// the last four decimal digits are kept while the offsets stay between the
// same powers of 16 and of 10 and in the same 10^4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/writer.h"

namespace bytewarp {

class IndexRecords {
 public:
  // The first record is numbered one after `before`.
  explicit IndexRecords(Writer& index, int64_t before = 0);

  // The records of the next n occurrences, in order.
  void addAll(const int64_t* positions, size_t n);
  // The record of the next occurrence, found at `position`.
  void add(int64_t position) { addAll(&position, 1); }

 private:
  // The fields that hold while the offsets lie in [low_, low_ + span_).
  struct Fields {
    uint64_t low = 0, span = 0;  // no offset at first
    uint64_t decimalBlock = 0;  // the offsets less their last four decimal digits
    // What the digits' values are added to: '0', or ' ' - 0 for a leading
    // zero; all eight hexadecimal digits, the last four decimal ones.
    uint64_t hexBase = 0, decimalBase = 0;
  };
  Fields fieldsFor(uint64_t v);
  template <bool vectors>
  void addAllWith(const int64_t* positions, size_t n);
  template <bool vectors>
  char* render(char* d, uint64_t v, Fields& f, size_t tail);
  bool countOne(char* last);
  bool carryOne(char* last);

  Writer& index_;
  // CR LF # ordinal (up to 20 digits) : then the offsets (at most 16 and 20
  // characters): 62 at most. The offsets' digits are stored over it.
  char record_[64] = {};
  int ordinalWidth_ = 6;
  Fields fields_;
};

}  // namespace bytewarp
