// Index records against the plain printf formatting of the same fields, at
// every width where a field fills up or grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "engine_harness.h"
#include "ops/search/index_records.h"

using namespace bytewarp;
using namespace bytewarp::testing;

namespace {

std::string plainRecord(int64_t ordinal, int64_t position) {
  char text[96];
  std::snprintf(text, sizeof text, "\r\n#%6" PRId64 ":%8" PRIX64 " =%9" PRId64, ordinal, position, position);
  return text;
}

TEST(IndexRecords, MatchPrintfAtEveryFieldWidth) {
  std::vector<int64_t> positions = {0, 1, 9, 10, 15, 16, 99, 100, 255, 256, 4095, 65535, 99999999, 100000000,
                                    100000001, 999999999, 1000000000, 4294967295, 4294967296, int64_t{1} << 40,
                                    INT64_MAX};
  for (int64_t p = 1; p < 100000000; p = p * 7 + 3) positions.push_back(p);
  std::sort(positions.begin(), positions.end());
  for (size_t block : kBlockSizes) {
    std::string expected;
    int64_t ordinal = 0;
    for (int64_t p : positions) expected += plainRecord(++ordinal, p);
    const std::string got = runEngine("", block, [&](Reader&, Writer& out) {
      IndexRecords records(out);
      for (int64_t p : positions) records.add(p);
    });
    EXPECT_EQ(got, expected) << "blocks of " << block;
  }
}

TEST(IndexRecords, TheOrdinalWidensPastSixDigits) {
  const std::string got = runEngine("", 1 << 20, [&](Reader&, Writer& out) {
    IndexRecords records(out);
    for (int64_t i = 0; i < 1000001; ++i) records.add(i * 3);
  });
  std::string expected;
  for (int64_t i : {0, 8, 9, 98, 99, 999998, 999999, 1000000}) expected += plainRecord(i + 1, i * 3);
  std::string sampled;
  const size_t sixDigits = 29;  // the length of a record while the ordinal fits six places
  auto recordAt = [&](int64_t i) {
    return i < 999999 ? got.substr(static_cast<size_t>(i) * sixDigits, sixDigits)
                      : got.substr(999999 * sixDigits + static_cast<size_t>(i - 999999) * (sixDigits + 1), sixDigits + 1);
  };
  for (int64_t i : {0, 8, 9, 98, 99, 999998, 999999, 1000000}) sampled += recordAt(i);
  EXPECT_EQ(sampled, expected);
}

// A piece of the input edited beside others numbers its records on from
// those of the pieces before it.
TEST(IndexRecords, NumberOnFromTheRecordsBefore) {
  for (int64_t before : {int64_t{0}, int64_t{7}, int64_t{999998}, int64_t{999999}, int64_t{1234567}}) {
    const std::string got = runEngine("", 3, [&](Reader&, Writer& out) {
      IndexRecords records(out, before);
      records.add(16);
      records.add(1000000000);
    });
    EXPECT_EQ(got, plainRecord(before + 1, 16) + plainRecord(before + 2, 1000000000)) << before;
  }
}

// Records written many at a time, of offsets a few bytes apart that pass
// where a field gains a digit or a number outgrows its field, with the
// vector digits and without; and ordinals that widen on the way.
TEST(IndexRecords, DenseRunsCrossEveryFieldWidth) {
  const int64_t edges[] = {0, 10, 16, 100, 256, 4096, 10000, 20000, 65536, 100000, 1000000, 1048576, 10000000,
                           16777216, 100000000, 200000000, 268435456, 900000000, 1000000000, 4294967296,
                           int64_t{1} << 40};
  std::vector<int64_t> positions;
  for (int64_t edge : edges)
    for (int64_t p = std::max<int64_t>(0, edge - 40); p < edge + 40; p += 1 + p % 7) positions.push_back(p);
  for (const unsigned allowed : {cpu::kAll, 0u}) {
    const AllowOnly only(allowed);
    for (const int64_t before : {int64_t{0}, int64_t{999900}, int64_t{9999999999900}, int64_t{99999999999999900}}) {
      for (size_t block : {size_t{3}, size_t{1} << 20}) {
        std::string expected;
        int64_t ordinal = before;
        for (int64_t p : positions) expected += plainRecord(++ordinal, p);
        const std::string got = runEngine("", block, [&](Reader&, Writer& out) {
          IndexRecords records(out, before);
          records.addAll(positions.data(), positions.size());
        });
        EXPECT_EQ(got, expected) << "after " << before << ", blocks of " << block << ", features " << allowed;
      }
    }
  }
}

}  // namespace
