/*
 * Checks the byte-editing engines: bit and nibble rewrites, block reversal, overwrite, crop,
 * remove, extract, split, replace, insert, per-line column edits and tab conversion. Each case
 * feeds input through runEngine and compares the bytes, returned counts and index records with
 * values written out by hand, or with plain byte-by-byte reference functions defined here:
 * replacedPlainly, replacedWildPlainly, recordsPlainly, tabsPlainly, blanksPlainly and
 * columnsPlainly. Most checks repeat over every entry of kBlockSizes, so a result cannot depend on
 * where stream buffers split the input. AllowOnly picks which processor feature paths are allowed,
 * PiecePlan asks for several threads working on pieces, and fileops::ArmedFaults either fails the
 * Nth call of a kind or runs code just before it. recordsPlainly and agreeWithByteByByteEdits are
 * declared ahead of the tests that use them and defined in later anonymous namespaces, so their
 * signatures must stay matched.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <limits>
#include <random>

#include "engine_harness.h"
#include "ops/bits/byte_maps.h"
#include "ops/bits/transpose.h"
#include "ops/extent/split.h"
#include "ops/extent/windows.h"
#include "ops/lines/byte_masks.h"
#include "ops/lines/column_edits.h"
#include "ops/lines/tabs.h"
#include "ops/search/insert.h"
#include "ops/search/overwrite.h"
#include "ops/search/replace.h"
#include "platform/file_ops.h"

using namespace bytewarp;
using namespace bytewarp::testing;

namespace {

// The largest int64_t, passed as a length or last column meaning "to the end": remove(2, kAll) on
// ten bytes keeps "AB", and del(2, kAll) cuts every line after column 2.
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// Each value is cast to char and appended as one byte, so hex({0x12, 0x34}) is the two bytes 0x12
// 0x34. Values are expected to lie in 0..255.
std::string hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// One table row: running `engine` on `input` must give exactly `expected`, at every block size.
struct Case {
  const char* name;
  std::string input;
  Engine engine;
  std::string expected;
};

// Every case runs once per entry of kBlockSizes, and a failure message names the case and the
// block size.
void expectAllBlockSizes(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    for (size_t block : kBlockSizes)
      EXPECT_EQ(runEngine(c.input, block, c.engine), c.expected) << c.name << " with blocks of " << block;
}

// Traced for the nibble rules: abc gives the pair (0x12, 0x34). Its upper nibbles 1 and 3 give
// 0x13, and its lower nibbles 2 and 4 give 0x24. The odd third byte 0x56 has no partner and is
// dropped, just as the lone byte in "one byte pair" gives nothing.
TEST(BitEngines, RewriteEveryByteOrPair) {
  // The rule is captured by value, so the engine that is returned can outlive this call.
  auto pack = [](PairRule r) { return [r](Reader& i, Writer& o) { packPairs(i, o, r); }; };
  const Engine complement = [](Reader& i, Writer& o) { complementBytes(i, o); };
  const Engine bits = [](Reader& i, Writer& o) { reverseBitsPerByte(i, o); };
  const Engine nibbles = [](Reader& i, Writer& o) { swapNibblesPerByte(i, o); };
  // mix has four bytes and so two whole pairs: (0x00, 0xFF) gives 0x0F under every rule, and
  // (0xA5, 0x3C) gives 0xA3 for upper nibbles and 0x5C for lower.
  const std::string abc = hex({0x12, 0x34, 0x56}), mix = hex({0x00, 0xFF, 0xA5, 0x3C});
  // "ABCDEFG" is 0x41..0x47. The pairs AB, CD and EF give 0x44 three times for upper nibbles, and
  // 0x12, 0x34, 0x56 for lower nibbles; G is left alone and dropped.
  const std::string seven = "ABCDEFG";
  expectAllBlockSizes({
      {"complement", abc, complement, hex({0xED, 0xCB, 0xA9})},
      {"complement one byte", hex({0x80}), complement, hex({0x7F})},
      {"complement empty", "", complement, ""},
      {"upper", abc, pack(PairRule::UpperNibbles), hex({0x13})},
      {"lower", abc, pack(PairRule::LowerNibbles), hex({0x24})},
      {"odd", abc, pack(PairRule::OddBits), hex({0x46})},
      {"even", abc, pack(PairRule::EvenBits), hex({0x14})},
      {"upper mix", mix, pack(PairRule::UpperNibbles), hex({0x0F, 0xA3})},
      {"lower mix", mix, pack(PairRule::LowerNibbles), hex({0x0F, 0x5C})},
      {"odd mix", mix, pack(PairRule::OddBits), hex({0x0F, 0x36})},
      {"even mix", mix, pack(PairRule::EvenBits), hex({0x0F, 0xC6})},
      {"upper seven", seven, pack(PairRule::UpperNibbles), hex({0x44, 0x44, 0x44})},
      {"lower seven", seven, pack(PairRule::LowerNibbles), hex({0x12, 0x34, 0x56})},
      {"one byte pair", hex({0x80}), pack(PairRule::EvenBits), ""},
      {"bits", abc, bits, hex({0x48, 0x2C, 0x6A})},
      {"bits 01 A5", hex({0x01, 0xA5}), bits, hex({0x80, 0xA5})},
      {"nibbles", abc, nibbles, hex({0x21, 0x43, 0x65})},
  });
}

TEST(BlockReversal, ReversesWholeBlocksAndDropsTheTail) {
  // n is the block length, size the length the file is taken to have, and buffer the working
  // buffer. From the cases, blocks(2, 7) on "ABCDEFG" turns AB, CD and EF round to "BADCFE" and
  // drops G. blocks(10, 7) finds no whole block and writes nothing.
  auto blocks = [](int64_t n, int64_t size, size_t buffer) {
    return [=](Reader& i, Writer& o) { reverseBlocks(i, o, n, size, buffer); };
  };
  const std::string seven = "ABCDEFG", mix = hex({0x00, 0xFF, 0xA5, 0x3C});
  // Buffers of 1, 2, 3 and 5 bytes are smaller than most of the blocks below, so each block has to
  // be turned round across several buffer loads.
  for (size_t buffer : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, kReverseBuffer}) {
    expectAllBlockSizes({
        {"2", seven, blocks(2, 7, buffer), "BADCFE"},
        {"3", seven, blocks(3, 7, buffer), "CBAFED"},
        {"file", seven, blocks(7, 7, buffer), "GFEDCBA"},
        {"too large", seven, blocks(10, 7, buffer), ""},
        {"mix 2", mix, blocks(2, 4, buffer), hex({0xFF, 0x00, 0x3C, 0xA5})},
        {"mix 3", mix, blocks(3, 4, buffer), hex({0xA5, 0xFF, 0x00})},
        {"empty", "", blocks(0, 0, buffer), ""},
    });
  }
  // The second field of StreamOptions chooses the kernel copy, as in the ShortInput test; here it
  // is off, with blocks of 7 bytes.
  StreamOptions o{7, false};
  Reader in(memoryFile("ABCDEFG"), o);
  Writer out(memoryFile(""), o);
  // The return value is the number of whole blocks: 7 bytes in blocks of 3 give 2, and the seventh
  // byte is left out.
  EXPECT_EQ(reverseBlocks(in, out, 3, 7), 2);
  // A file shorter than the length it had when opened is an error, not a shorter result.
  Reader shrunk(memoryFile("ABC"), o);
  Writer sink(memoryFile(""), o);
  // The engine is told the file holds 6 bytes while the memory file holds only 3, so it meets the
  // end early.
  reverseBlocks(shrunk, sink, 2, 6);
  EXPECT_TRUE(shrunk.failed());
}

// Every block size the register shuffles handle, on each of their paths,
// against blocks turned round one by one.
TEST(BlockReversal, ShufflesAgreeWithAPlainReversal) {
  // A fixed seed makes every run see the same 1000 bytes, so a failure can be reproduced.
  std::mt19937 rng(9);
  std::string input(1000, '\0');
  for (auto& c : input) c = static_cast<char>(rng());
  // Three feature sets: everything, everything but SSSE3 (labelled SSE2), and none at all, which
  // is labelled byte by byte.
  const std::pair<unsigned, const char*> paths[] = {
      {cpu::kAll, ""}, {cpu::kAll & ~cpu::kSsse3, ", SSE2"}, {0, ", byte by byte"}};
  for (const auto& [allowed, path] : paths) {
    const AllowOnly only(allowed);
    // Every block length from 3 to 17. 1000 is not a multiple of most of them, so there is usually
    // a tail to drop.
    for (int64_t n = 3; n <= 17; ++n) {
      std::string expected;
      // Reverse iterators turn each block round. For n = 3 and at = 0 the range runs from rbegin()
      // + 997 to rbegin() + 1000, which is input[2], input[1], input[0]. The loop stops before a
      // partial tail, so 1000 % n bytes are left out.
      for (size_t at = 0; at + static_cast<size_t>(n) <= input.size(); at += static_cast<size_t>(n))
        expected.append(input.rbegin() + static_cast<std::ptrdiff_t>(input.size() - at - static_cast<size_t>(n)),
                        input.rbegin() + static_cast<std::ptrdiff_t>(input.size() - at));
      // The engine is told the length is 1000, the real size, so only the block length, the stream
      // block and the feature path vary.
      for (size_t block : kBlockSizes)
        EXPECT_EQ(runEngine(input, block, [&](Reader& i, Writer& o) { reverseBlocks(i, o, n, 1000); }), expected)
            << "blocks of " << n << ", stream blocks of " << block << path;
    }
  }
}

// The string goes over the bytes at the offset, or after the last byte; the
// result tells whether anything changed, also where the covered bytes end
// on a block edge.
TEST(OverwriteEngine, WritesOverTheBytesAtTheOffset) {
  // One overwrite case. repeat copies of str go at offset. differs says whether any byte changed,
  // and the expected byte count is always repeat times str's length.
  const struct {
    const char* name;
    std::string input;
    int64_t offset;
    std::string str;
    int64_t repeat;
    std::string expected;
    bool differs;
  } cases[] = {
      {"inside", "ABCDEF", 2, "xy", 1, "ABxyEF", true},
      {"at the start, repeated", "ABCDEF", 0, "x", 3, "xxxDEF", true},
      {"the same bytes", "ABCDEF", 1, "BC", 1, "ABCDEF", false},
      {"the same bytes repeated", "ABABAB", 0, "AB", 3, "ABABAB", false},
      {"last byte differs", "ABCDEF", 0, "ABCDEX", 1, "ABCDEX", true},
      {"across the end", "ABCDEF", 4, "EFG", 1, "ABCDEFG", true},
      {"at the end", "ABCDEF", 6, "xy", 1, "ABCDEFxy", true},
      {"past the end", "ABCDEF", 100, "xy", 2, "ABCDEFxyxy", true},
      {"empty input", "", 3, "xy", 1, "xy", true},
      {"no copies", "ABCDEF", 2, "xy", 0, "ABCDEF", false},
      {"zero bytes", std::string("a\0\0b", 4), 1, std::string("\0", 1), 2, std::string("a\0\0b", 4), false},
  };
  for (const auto& c : cases)
    for (size_t block : kBlockSizes) {
      // The Overwritten result is captured from inside the engine lambda so that it can be checked
      // after runEngine returns.
      Overwritten done;
      const std::string got = runEngine(c.input, block, [&](Reader& i, Writer& o) {
        done = overwriteString(i, o, c.offset, c.str, c.repeat);
      });
      EXPECT_EQ(got, c.expected) << c.name << " with blocks of " << block;
      EXPECT_EQ(done.differs, c.differs) << c.name << " with blocks of " << block;
      // bytes counts what was written, whether or not it changed anything. "past the end" writes 2
      // × 2 = 4, and "the same bytes" writes 2 while differs stays false.
      EXPECT_EQ(done.bytes, c.repeat * static_cast<int64_t>(c.str.size())) << c.name;
    }
  // The stretches around the patch by the kernel's copy.
  std::string big(3 << 20, '\0');
  // The big random input is reproducible from seed 11, and at 3 MiB it is far larger than the
  // 4096-byte blocks.
  std::mt19937 rng(11);
  for (auto& c : big) c = static_cast<char>(rng());
  // The expected result swaps 4 bytes at 0x10000 (65536) and keeps the length, since the patch
  // lies well inside the data.
  std::string patched = big;
  patched.replace(0x10000, 4, "\xDE\xAD\xBE\xEF");
  EXPECT_EQ(runEngine(big, 4096, [](Reader& i, Writer& o) { overwriteString(i, o, 0x10000, "\xDE\xAD\xBE\xEF", 1); },
                      true),
            patched);
}

TEST(ExtentEngines, KeepAndDropWindows) {
  const std::string ten = "ABCDEFGHIJ";
  // The cases show that a negative crop offset counts from the start: crop(-3, 4) keeps "ABCD". A
  // window running past the end is clipped: crop(8, 5) keeps "IJ".
  auto crop = [](int64_t o, int64_t n) { return [=](Reader& i, Writer& s) { cropBytes(i, s, o, n); }; };
  // Removal clips the same way. remove(8, 5) drops only "IJ", while a negative offset or one past
  // the end leaves the input whole.
  auto remove = [](int64_t o, int64_t n) { return [=](Reader& i, Writer& s) { removeBytes(i, s, o, n); }; };
  // extract(n, b) keeps the first n bytes of every b-byte block, or with a negative n the last
  // |n|. A partial tail block is kept up to n bytes in the first form: extract(3, 7) keeps "ABC"
  // and then "HIJ". In the second form the tail is dropped: extract(-2, 7) gives "FG". When |n| is
  // at least b, everything is kept.
  auto extract = [](int64_t n, int64_t b) { return [=](Reader& i, Writer& s) { extractPerBlock(i, s, n, b); }; };
  expectAllBlockSizes({
      {"crop 3 4", ten, crop(3, 4), "DEFG"},
      {"crop 8 5", ten, crop(8, 5), "IJ"},
      {"crop -3 4", ten, crop(-3, 4), "ABCD"},
      {"crop 20 5", ten, crop(20, 5), ""},
      {"remove 3 4", ten, remove(3, 4), "ABCHIJ"},
      {"remove 0 3", ten, remove(0, 3), "DEFGHIJ"},
      {"remove 8 5", ten, remove(8, 5), "ABCDEFGH"},
      {"remove -1 3", ten, remove(-1, 3), ten},
      {"remove 20 3", ten, remove(20, 3), ten},
      {"remove huge", ten, remove(2, kAll), "AB"},
      {"extract 2 4", ten, extract(2, 4), "ABEFIJ"},
      {"extract -2 4", ten, extract(-2, 4), "CDGH"},
      {"extract -1 3", ten, extract(-1, 3), "CFI"},
      {"extract 0 4", ten, extract(0, 4), ""},
      {"extract 9 4", ten, extract(9, 4), ten},
      {"extract -9 4", ten, extract(-9, 4), ten},
      {"extract -3 1", ten, extract(-3, 1), ten},
      {"extract 3 100", ten, extract(3, 100), "ABC"},
      {"extract -3 100", ten, extract(-3, 100), ""},
      {"extract 3 7", ten, extract(3, 7), "ABCHIJ"},
      {"extract -2 7", ten, extract(-2, 7), "FG"},
  });
  StreamOptions o{3, false};
  Reader in(memoryFile(ten), o);
  Writer out(memoryFile(""), o);
  // The case that keeps "CDGH" returns 6, which matches the bytes it leaves out: 10 in, 4 kept.
  EXPECT_EQ(extractPerBlock(in, out, -2, 4), 6);
}

TEST(ExtentEngines, KernelCopyGivesTheSameBytes) {
  // 3 MiB of random bytes. The crop of 2 MiB at 1000 and the removal of 1 MiB at 1000 go through
  // runEngine's kernel-copy mode, and the results are compared with substr.
  std::string big(3 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& c : big) c = static_cast<char>(rng());
  auto crop = [](Reader& i, Writer& s) { cropBytes(i, s, 1000, 2 << 20); };
  auto remove = [](Reader& i, Writer& s) { removeBytes(i, s, 1000, 1 << 20); };
  EXPECT_EQ(runEngine(big, 4096, crop, true), big.substr(1000, 2 << 20));
  EXPECT_EQ(runEngine(big, 4096, remove, true), big.substr(0, 1000) + big.substr(1000 + (1 << 20)));
}

TEST(Split, PlansChunksBySizeAndByCount) {
  // A positive length is a chunk size, so chunks = ceil(size / length): 10 by 3 gives 4 chunks. A
  // negative length is a chunk count: 10 into 3 gives chunks of ceil(10 / 3) = 4. The count is
  // kept even when chunks run empty: 9 into 4 uses chunks of 3, and -20 on 10 bytes gives 20
  // chunks of 1. INT32_MIN gives 2^31 chunks.
  const struct {
    int64_t size, length, chunkSize, chunks;
  } cases[] = {
      {10, 3, 3, 4},   {10, 20, 20, 1}, {10, -3, 4, 3}, {10, -4, 3, 4},      {9, -4, 3, 4},
      {10, -20, 1, 20}, {0, 5, 5, 0},   {0, -3, 0, 3},  {1000, 1, 1, 1000}, {5000, -1000, 5, 1000},
      {int64_t{3} << 30, 1 << 20, 1 << 20, 3072},      {100, INT32_MIN, 1, int64_t{1} << 31},
  };
  for (const auto& c : cases) {
    SplitPlan p = planSplit(c.size, c.length);
    EXPECT_EQ(p.chunkSize, c.chunkSize) << c.size << " " << c.length;
    EXPECT_EQ(p.chunks, c.chunks) << c.size << " " << c.length;
  }
}

TEST(Split, FillsChunksInOrder) {
  for (size_t block : kBlockSizes) {
    StreamOptions o{block, false};
    Reader in(memoryFile("ABCDEFGHI"), o);
    std::vector<int> fds;
    std::unique_ptr<Writer> chunk;
    int err = 0;
    // Each call of open makes a fresh empty memory file and returns a Writer on it. The chunk
    // number and the error argument are ignored.
    auto open = [&](int64_t, int&) {
      fds.push_back(memoryFile(""));
      // The Writer gets a duplicate descriptor, so `fds` keeps its own descriptor to read back
      // with contentOf and close afterwards.
      chunk = std::make_unique<Writer>(::dup(fds.back()), o);
      return chunk.get();
    };
    auto close = [&](int&) { return chunk->close(); };
    // planSplit(9, -4) plans 4 chunks of 3 bytes. Nine bytes fill three of them, and the fourth is
    // still opened and closed empty.
    ASSERT_EQ(splitIntoChunks(in, planSplit(9, -4), open, close, err), SplitOutcome::Done);
    std::vector<std::string> got;
    for (int fd : fds) got.push_back(contentOf(fd)), ::close(fd);
    EXPECT_EQ(got, (std::vector<std::string>{"ABC", "DEF", "GHI", ""})) << block;
  }
}

TEST(Replace, FindsLeftmostNonOverlappingOccurrences) {
  struct R {
    const char* name;
    std::string input, find, replacement;
    int64_t repeat;
    std::string expected;
    int64_t count;
  };
  // Traced: in "aab" the match fails at 0 and is found at 1, so the output is "a#". In "aaaaa",
  // "aa" is found at 0 and at 2, giving "##a". In "abcabcabd", "abcabd" is found only at 3, which
  // keeps "abc" before the "!". "dense" has 1001 a's, giving 500 replacements and one a left over.
  const R cases[] = {
      {"empty", "", "ab", "", 1, "", 0},
      {"delete", "XAB", "AB", "", 1, "X", 1},
      {"fall back", "aab", "ab", "#", 1, "a#", 1},
      {"fall back longer", "aaab", "aab", "#", 1, "a#", 1},
      {"no overlap", "aaaa", "aa", "#", 1, "##", 2},
      {"odd run", "aaaaa", "aa", "#", 1, "##a", 2},
      {"crlf", "a\r\nb\r\n", "\r\n", "\n", 1, "a\nb\n", 2},
      {"kept tail", "aaaaa", "aa", "a", 1, "aaa", 2},
      {"kept tail twice", "xabcabc", "abc", "bc", 2, "xbcbcbcbc", 2},
      {"repeat", "-ab-", "ab", "xy", 3, "-xyxyxy-", 1},
      {"long replacement", "-ab-ab", "ab", std::string(3000, 'y'), 2, "-" + std::string(6000, 'y') + "-" +
       std::string(6000, 'y'), 2},
      {"cut short", "abcab", "abc", "Z", 1, "Zab", 1},
      {"zero bytes", std::string("a\0b\0", 4), std::string("\0", 1), "0", 1, "a0b0", 2},
      {"border", "abababac", "ababac", "#", 1, "ab#", 1},
      {"border miss", "ababab", "ababac", "#", 1, "ababab", 0},
      {"self", "abcabcabd", "abcabd", "!", 1, "abc!", 1},
      {"single", "banana", "a", "", 1, "bnn", 3},
      // More occurrences in one buffer than one pass of the scan gathers.
      {"dense", std::string(1001, 'a'), "aa", "#", 1, std::string(500, '#') + "a", 500},
      {"dense single", std::string(300, 'a') + "b", "a", "", 1, "b", 300},
  };
  for (const auto& c : cases) {
    for (size_t block : kBlockSizes) {
      int64_t count = -1;
      // A fresh memory file per block size keeps one run's index records from mixing with the
      // next. This test does not compare them.
      int indexFd = memoryFile("");
      auto engine = [&](Reader& in, Writer& out) {
        Writer index(::dup(indexFd), in.options());
        // The Replacement here carries the find string, the replacement and the repeat count. The
        // returned value is the number of occurrences replaced.
        count = replaceAll(in, out, &index, {c.find, c.replacement, c.repeat});
        (void)index.flush();  // the records written are what is compared
      };
      EXPECT_EQ(runEngine(c.input, block, engine), c.expected) << c.name << " blocks " << block;
      EXPECT_EQ(count, c.count) << c.name;
      ::close(indexFd);
    }
  }
}

// Leftmost, non-overlapping occurrences, found the plain way.
std::string replacedPlainly(const std::string& in, const std::string& find, const std::string& by, int64_t& count) {
  std::string out;
  count = 0;
  // The scan runs from the left. After a match it skips the whole find string, so occurrences
  // never overlap; otherwise it copies one byte and moves on.
  for (size_t i = 0; i < in.size();) {
    // compare reads at most find.size() bytes. Near the end the shorter remainder cannot equal
    // find, so a partial tail is copied unchanged, as in "cut short".
    if (in.compare(i, find.size(), find) == 0) {
      out += by, i += find.size(), ++count;
    } else {
      out += in[i++];
    }
  }
  return out;
}

// Declared here so these tests can use it. The definition stands in a later anonymous namespace of
// this same file.
std::string recordsPlainly(const std::string& in, const std::string& find);

// The scans for candidates the processor may use: every one it has, SSE2
// alone, and byte by byte.
const unsigned kScans[] = {cpu::kAll, cpu::kSse2, 0u};
// Any set other than kAll and 0 is labelled SSE2, which matches the three entries of kScans.
const char* scanName(unsigned allowed) { return allowed == cpu::kAll ? "all" : allowed == 0 ? "byte by byte" : "SSE2"; }

TEST(Replace, AgreesWithAPlainSearchOnRandomInputs) {
  for (const unsigned allowed : kScans) {
    const AllowOnly only(allowed);
    SCOPED_TRACE(scanName(allowed));
    // The generator is reseeded for each scan path, so all three paths see the same 400 random
    // cases.
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
      auto randomText = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i) t += static_cast<char>('a' + rng() % 3);
        return t;
      };
      // The find string is 1 to 5 bytes and never empty. Over the three letters a, b and c,
      // occurrences and near misses come often.
      std::string input = randomText(rng() % 200), find = randomText(1 + rng() % 5), by = randomText(rng() % 3);
      int64_t expectedCount = 0;
      std::string expected = replacedPlainly(input, find, by, expectedCount);
      for (size_t block : kBlockSizes) {
        int64_t count = -1;
        int indexFd = memoryFile("");
        auto engine = [&](Reader& in, Writer& out) {
          Writer index(::dup(indexFd), in.options());
          count = replaceAll(in, out, &index, {find, by, 1});
          (void)index.flush();  // the records written are what is compared
        };
        ASSERT_EQ(runEngine(input, block, engine), expected) << input << " " << find << " " << by << " " << block;
        ASSERT_EQ(count, expectedCount);
        // The index must list exactly the occurrences the plain search finds, with their ordinals
        // and offsets.
        ASSERT_EQ(contentOf(indexFd), recordsPlainly(input, find));
        ::close(indexFd);
      }
    }
  }
}

// Occurrences close together, across the 64-byte windows of the scan, the
// chunks it takes and the blocks, on one thread and in pieces.
TEST(Replace, DenseOccurrencesAgreeWithAPlainSearch) {
  struct Dense {
    std::string find, by;
    int64_t repeat;
    std::string alphabet;
  };
  const Dense cases[] = {
      {"\r\n", "\n", 1, "ab\r\n\n"},
      {"aa", "#", 1, "aab"},  // a candidate inside an occurrence is none
      {"a", "", 1, "ab"},
      {"a", "xyz", 3, "ab"},  // the output outgrows the input
      {"aba", "ab", 1, "ab"},
      {"abcab", "-", 1, "abc"},
      {"ababcabcabab", "!", 1, "abc"},  // more middle bytes than a word holds
      {"ab", std::string(40, 'y'), 1, "ab"},  // copies too long to be stored in one move
  };
  // Seeded once, outside the path loop, so each path gets different inputs, unlike the random test
  // above.
  std::mt19937 rng(29);
  for (const unsigned allowed : kScans) {
    const AllowOnly only(allowed);
    for (const Dense& c : cases) {
      for (int round = 0; round < 4; ++round) {
        std::string input;
        // Between 1 and 3000 bytes, drawn from the case's alphabet.
        for (size_t n = 1 + rng() % 3000; n > 0; --n) input += c.alphabet[rng() % c.alphabet.size()];
        if (round % 2 == 0)  // runs of the find string itself
          for (size_t k = rng() % 200; k > 0; --k) input.insert(rng() % input.size(), c.find);
        std::string by;
        // The plain search uses the replacement written out `repeat` times, while the engine gets
        // c.by and c.repeat. A repeat count must therefore give the same bytes as the concatenated
        // string.
        for (int64_t i = 0; i < c.repeat; ++i) by += c.by;
        int64_t expectedCount = 0;
        const std::string expected = replacedPlainly(input, c.find, by, expectedCount);
        const std::string records = recordsPlainly(input, c.find);
        std::vector<std::pair<size_t, PiecePlan>> runs;
        for (size_t block : kBlockSizes) runs.push_back({block, PiecePlan{}});
        runs.push_back({256, PiecePlan{}});   // an output buffer smaller than a chunk
        runs.push_back({16384, PiecePlan{}});  // chunks cut short where a buffer ends
        // kBlockSizes' last entry, with two threads on pieces of 700 bytes and then three threads
        // on pieces of 64. PiecePlan's fields are threads followed by piece size, as planOf fills
        // them.
        runs.push_back({kBlockSizes[std::size(kBlockSizes) - 1], PiecePlan{2, 700}});
        runs.push_back({kBlockSizes[std::size(kBlockSizes) - 1], PiecePlan{3, 64}});
        for (const auto& [block, plan] : runs) {
          SCOPED_TRACE(::testing::Message() << scanName(allowed) << ", find " << c.find << ", blocks of " << block
                                            << ", " << plan.threads << " threads, round " << round);
          int64_t count = -1;
          const int indexFd = memoryFile("");
          ASSERT_EQ(runEngine(input, StreamOptions{block, false},
                              [&](Reader& in, Writer& out) {
                                Writer index(::dup(indexFd), in.options());
                                count = replaceAll(in, out, &index, {c.find, c.by, c.repeat}, plan);
                                (void)index.flush();  // the records written are what is compared
                              }),
                    expected);
          ASSERT_EQ(count, expectedCount);
          ASSERT_EQ(contentOf(indexFd), records);
          ::close(indexFd);
        }
      }
    }
  }
}

TEST(Replace, WritesOneIndexRecordPerOccurrence) {
  int indexFd = memoryFile("");
  // 26 dots, "XY" at offset 26, then dots up to 0x1000 (26 + 2 + 4068 = 4096), so the second "XY"
  // starts at 4096. With blocks of 5 the occurrences fall at different points within a buffer.
  std::string input = std::string(26, '.') + "XY" + std::string(0x1000 - 28, '.') + "XY";
  runEngine(input, 5, [&](Reader& in, Writer& out) {
    Writer index(::dup(indexFd), in.options());
    replaceAll(in, out, &index, {"XY", "", 1});
    (void)index.flush();  // the records written are what is compared
  });
  // Each record is CRLF, '#', the ordinal in 6 columns, ':', the offset in hexadecimal in 8
  // columns, then " =" and the offset in decimal in 9: 26 shows as 1A and 26.
  EXPECT_EQ(contentOf(indexFd), "\r\n#     1:      1A =       26\r\n#     2:    1000 =     4096");
  ::close(indexFd);
}

// Leftmost, non-overlapping occurrences of a find string with wild bytes
// ('?' in `mask`), found the plain way; the replacement's '?' take the
// byte found at their place.
std::string replacedWildPlainly(const std::string& in, const std::string& find, const std::string& mask,
                                const std::string& by, const std::string& copied, int64_t& count,
                                std::string* records = nullptr) {
  std::string out;
  count = 0;
  // A match needs the whole find string to fit, and every position not marked '?' in the mask to
  // equal the input byte.
  auto at = [&](size_t i) {
    if (i + find.size() > in.size()) return false;
    for (size_t k = 0; k < find.size(); ++k)
      if (mask[k] != '?' && in[i + k] != find[k]) return false;
    return true;
  };
  for (size_t i = 0; i < in.size();) {
    if (at(i)) {
      std::string copy = by;
      for (size_t k = 0; k < copied.size(); ++k)
        if (copied[k] == '?') copy[k] = in[i + k];
      out += copy, ++count;
      if (records) {
        char text[96];
        const auto offset = static_cast<int64_t>(i);
        // Same record layout as recordsPlainly, numbered by the running count, so wild matches can
        // be checked against the engine's index.
        std::snprintf(text, sizeof text, "\r\n#%6" PRId64 ":%8" PRIX64 " =%9" PRId64, count, offset, offset);
        *records += text;
      }
      // The scan resumes after the whole match, so wild matches do not overlap either: in
      // "aXaXaXa", "a.a" matches at 0 and at 4, giving "#X#".
      i += find.size();
    } else {
      out += in[i++];
    }
  }
  return out;
}

std::string maskBytes(const std::string& mask) {
  std::string m;
  // replaceAll takes its masks as bytes: 1 where the text had '?', and 0 elsewhere.
  for (char c : mask) m += c == '?' ? '\1' : '\0';
  return m;
}

TEST(Replace, WildBytesMatchAnyByteAndCopyWhatWasFound) {
  struct R {
    const char* name;
    std::string input, find, mask, replacement, copied;
    int64_t repeat;
    std::string expected;
    int64_t count;
  };
  // Traced for "copy": E8 abcd 90 matches with the four middle bytes wild, and the replacement
  // "#...." copies positions 1 to 4, giving "#abcd". In "at the end", ".Q" needs a literal Q after
  // any byte, so it matches "zQ", and "<>" takes 'z' at position 0, giving "z>".
  const R cases[] = {
      {"call", "x\xE8" "abcd\x90y", "\xE8....\x90", ".????.", "", "", 1, "xy", 1},
      {"copy", "x\xE8" "abcd\x90y", "\xE8....\x90", ".????.", "#....", ".????", 1, "x#abcdy", 1},
      {"copy repeated", "-ab-", "ab", ".?", "ab", "??", 2, "-abab-", 1},
      {"overlap", "aXaXaXa", "a.a", ".?.", "#", "", 1, "#X#", 2},
      {"overlap left", "aaXa", "a.a", ".?.", "#", "", 1, "a#", 1},
      {"edges", "ab", "..", "??", "", "", 1, "", 1},
      {"at the start", "Qz..", "Q.", ".?", "?", "?", 1, "Q..", 1},
      {"at the end", "..zQ", ".Q", "?.", "<>", "?", 1, "..z>", 1},
      {"cut short", "abcab", "a.c", ".?.", "Z", "", 1, "Zab", 1},
      {"wild first", "xaybzc", ".b", "?.", "_", "", 1, "xa_zc", 1},
      {"many", std::string(301, 'a'), "a.", ".?", "#", "", 1, std::string(150, '#') + "a", 150},
  };
  for (const auto& c : cases) {
    for (size_t block : kBlockSizes) {
      int64_t count = -1;
      const std::string wild = maskBytes(c.mask), copied = maskBytes(c.copied);
      auto engine = [&](Reader& in, Writer& out) {
        // A null index means no records are written; only the output and the count are checked.
        count = replaceAll(in, out, nullptr, {c.find, c.replacement, c.repeat, wild, copied});
      };
      EXPECT_EQ(runEngine(c.input, block, engine), c.expected) << c.name << " blocks " << block;
      EXPECT_EQ(count, c.count) << c.name;
    }
  }
}

TEST(Replace, WildBytesAgreeWithAPlainSearchInPieces) {
  std::mt19937 rng(23);
  for (int round = 0; round < 60; ++round) {
    auto randomText = [&](size_t n) {
      std::string t;
      for (size_t i = 0; i < n; ++i) t += static_cast<char>('a' + rng() % 3);
      return t;
    };
    const std::string input = randomText(rng() % 300);
    std::string find = randomText(2 + rng() % 5), mask(find.size(), '.');
    for (size_t k = 0; k < find.size(); ++k)
      if (rng() % 3 == 0) mask[k] = '?';
    // One position is forced back to a literal, so a find string never has only wild bytes.
    mask[rng() % find.size()] = '.';  // one byte at least is searched for
    const std::string by = randomText(rng() % 4);
    std::string copied(by.size(), '.');
    // Copy marks are only placed where the replacement position also exists in the find string,
    // which keeps replacedWildPlainly's index read inside the match.
    for (size_t k = 0; k < by.size() && k < find.size(); ++k)
      if (rng() % 2 == 0) copied[k] = '?';
    int64_t expectedCount = 0;
    std::string records;
    const std::string expected = replacedWildPlainly(input, find, mask, by, copied, expectedCount, &records);
    const std::string wild = maskBytes(mask), copiedBytes = maskBytes(copied);
    const Replacement r{find, by, 1, wild, copiedBytes};
    std::vector<PiecePlan> plans{PiecePlan{}};
    // Every fourth round also runs each of kPieceSettings, so wild matches are checked across
    // piece cuts too.
    if (round % 4 == 0)
      for (const PieceSetting& setting : kPieceSettings) plans.push_back({setting.threads, setting.pieceSize});
    for (const PiecePlan& plan : plans) {
      for (size_t block : kBlockSizes) {
        SCOPED_TRACE(::testing::Message() << input << " / " << find << " " << mask << " / " << by << " " << copied
                                          << " / blocks of " << block << ", " << plan.threads << " threads");
        int64_t count = -1;
        const int indexFd = memoryFile("");
        ASSERT_EQ(runEngine(input, StreamOptions{block, false},
                            [&](Reader& in, Writer& out) {
                              Writer index(::dup(indexFd), in.options());
                              count = replaceAll(in, out, &index, r, plan);
                              (void)index.flush();  // the records written are what is compared
                            }),
                  expected);
        ASSERT_EQ(count, expectedCount);
        ASSERT_EQ(contentOf(indexFd), records);
        ::close(indexFd);
      }
    }
  }
}

TEST(InsertAtOffset, OnceOrAfterEveryBlock) {
  auto ins = [](int64_t off, bool periodic, std::string s, int64_t rep) {
    return [=](Reader& i, Writer& o) { insertString(i, o, off, periodic, s, rep); };
  };
  // With periodic set, the string goes after every whole block and once more at the end. "ABCDEF"
  // every 2 gets it after AB, CD and EF, then one more time, giving "AB#CD#EF##". "ABCDEFG" gets
  // it after the last partial block G.
  expectAllBlockSizes({
      {"at 2", "ABCDEF", ins(2, false, "#", 1), "AB#CDEF"},
      {"past end", "ABCDEF", ins(10, false, "#", 1), "ABCDEF#"},
      {"start repeat", "ABCDEF", ins(0, false, "#", 3), "###ABCDEF"},
      {"every 2", "ABCDEF", ins(2, true, "#", 1), "AB#CD#EF##"},
      {"every 2 odd", "ABCDEFG", ins(2, true, "#", 1), "AB#CD#EF#G#"},
      {"every 1", "AB", ins(1, true, "#", 1), "A#B##"},
      {"empty", "", ins(3, true, "xy", 2), "xyxy"},
      {"empty once", "", ins(3, false, "xy", 1), "xy"},
      {"repeat 0", "ABC", ins(1, true, "#", 0), "ABC"},
  });
  StreamOptions o{2, false};
  Reader in(memoryFile("ABCDEF"), o);
  Writer out(memoryFile(""), o);
  // Returns 4 insertions: after AB, CD and EF, and the final one at the end.
  EXPECT_EQ(insertString(in, out, 2, true, "#", 1), 4);
}

TEST(LineEdits, DeleteAndInsertAtAColumn) {
  auto del = [](int64_t col, int64_t last) { return [=](Reader& i, Writer& o) { deletePerLine(i, o, col, last); }; };
  auto add = [](int64_t col, std::string s, int64_t rep) {
    return [=](Reader& i, Writer& o) { insertPerLine(i, o, col, s, rep); };
  };
  const std::string lines = "abcdef\r\nxy\r\n\r\nabcdefgh";
  // del(column, last) removes 0-based columns column to last − 1 of each line: del(2, 5) takes
  // "cde" out of "abcdef". Line ends are always kept. An insertion only goes into a line that has
  // a character at the column, so "xy" and the empty line stay unchanged under add(2, ...).
  expectAllBlockSizes({
      {"delete 2 3", lines, del(2, 5), "abf\r\nxy\r\n\r\nabfgh"},
      {"cut at 2", lines, del(2, kAll), "ab\r\nxy\r\n\r\nab"},
      {"first char", "abc\nd\n\nef", del(0, 1), "bc\n\n\nf"},
      {"everything", "abc\rd\n\nef", del(0, kAll), "\r\n\n"},
      {"exact length", "ab\nabc", del(2, 3), "ab\nab"},
      {"insert 2", "abcdef\r\nxy\r\n\r\nabc", add(2, "--", 1), "ab--cdef\r\nxy\r\n\r\nab--c"},
      {"insert 0 twice", "abc\nab\n\n", add(0, ">", 2), ">>abc\n>>ab\n\n"},
      {"negative column", "abc\n", add(-1, ">", 1), "abc\n"},
      {"crlf string", "abcd\nabcd", add(1, "\r\n", 1), "a\r\nbcd\na\r\nbcd"},
      {"empty", "", add(0, ">", 1), ""},
      {"long string", "ab\ncd", add(1, std::string(3000, 'x'), 2),
       "a" + std::string(6000, 'x') + "b\nc" + std::string(6000, 'x') + "d"},
  });
  StreamOptions o{3, false};
  Reader in(memoryFile(lines), o);
  Writer out(memoryFile(""), o);
  // Returns 2: of "abcdef", "xy", "" and "abcdefgh", only the first and last have a character at
  // column 2 to delete from.
  EXPECT_EQ(deletePerLine(in, out, 2, 5), 2);
  Reader in2(memoryFile("abc\nab\n\nx"), o);
  Writer out2(memoryFile(""), o);
  // Returns 3: "abc", "ab" and "x" get the insertion, and the empty line does not.
  EXPECT_EQ(insertPerLine(in2, out2, 0, ">", 2), 3);
}

TEST(Tabs, BlanksToTabsAndBack) {
  auto toTabs = [](int64_t n) { return [=](Reader& i, Writer& o) { blanksToTabs(i, o, n); }; };
  auto toBlanks = [](int64_t n) { return [=](Reader& i, Writer& o) { tabsToBlanks(i, o, n); }; };
  // With stops every 8: in "a         b", the blanks from column 1 up to stop 8 become a tab and
  // the two after it stay blanks. Blanks that reach no stop before a tab, a line end or the end of
  // input are dropped, as in "three blanks" and "tab swallows". Inside quotes blanks are kept, and
  // either quote character closes the quote.
  expectAllBlockSizes({
      {"nine blanks", "a         b", toTabs(8), "a\t  b"},
      {"one blank to stop", "abcdefg h", toTabs(8), "abcdefg\th"},
      {"trailing", "ab          \n", toTabs(8), "ab\t\n"},
      {"tab swallows", "ab   \tc", toTabs(8), "ab\tc"},
      {"three blanks", "   \n", toTabs(8), "\n"},
      {"eight blanks", "        \n", toTabs(8), "\t\n"},
      {"four", "        x", toTabs(4), "\t\tx"},
      {"quoted", "a \"        \" b", toTabs(4), "a \"        \" b"},
      {"quote open to line end", "'       \n        x", toTabs(8), "'       \n\tx"},
      {"mixed quotes close", "\"   '        x", toTabs(4), "\"   '\t\t x"},
      {"end of input drops", "x   ", toTabs(8), "x"},
      {"cr ends line", "ab\r      x", toTabs(4), "ab\r\t  x"},
      {"s4", "a\tb\tc", toBlanks(4), "a   b   c"},
      {"s4 at stop", "abcd\te", toBlanks(4), "abcd    e"},
      {"s quotes too", "\"\t\"\n\t", toBlanks(2), "\" \"\n  "},
      {"empty", "", toBlanks(8), ""},
  });
  StreamOptions o{2, false};
  Reader in(memoryFile("        x  \t"), o);
  Writer out(memoryFile(""), o);
  // Returns 2, the tabs written: the 8 leading blanks make two at stops 4 and 8. The two trailing
  // blanks before the tab make none and are dropped.
  EXPECT_EQ(blanksToTabs(in, out, 4), 2);
  Reader in2(memoryFile("a\tb\tc"), o);
  Writer out2(memoryFile(""), o);
  // Returns 2, one for each tab expanded.
  EXPECT_EQ(tabsToBlanks(in2, out2, 4), 2);
}

}  // namespace

namespace {

// The line edits written out byte by byte, the plain way, to compare the
// block engines with on random text.
std::string tabsPlainly(const std::string& in, int64_t t, int64_t& tabs) {
  std::string out;
  // `pending` counts blanks held back; they become a tab at a stop, or are written out before a
  // visible character.
  int64_t column = 0, pending = 0;
  bool quoted = false;
  tabs = 0;
  for (char c : in) {
    if (c == ' ') {
      ++column;
      if (quoted) {
        out += c;
      } else if (++pending; column % t == 0) {
        ++tabs, pending = 0, out += '\t';
      }
    } else if (c == '\t') {
      // A tab drops the held blanks and moves the column to the next stop: from column 5 with t =
      // 4, to 8.
      pending = 0, column += t - column % t, out += c;
    } else if (c == '\r' || c == '\n') {
      // A line end closes any open quote and drops held blanks. Blanks still held at the end of
      // input are never written either.
      quoted = false, pending = 0, column = 0, out += c;
    } else {
      // Either quote character toggles one shared state, so '"' opened and '\'' closes, as in
      // "mixed quotes close".
      if (c == '"' || c == '\'') quoted = !quoted;
      ++column, out += std::string(static_cast<size_t>(pending), ' '), pending = 0, out += c;
    }
  }
  return out;
}

std::string blanksPlainly(const std::string& in, int64_t t) {
  std::string out;
  int64_t column = 0;
  for (char c : in) {
    if (c == '\t') {
      // Fills to the next stop: with t = 4 at column 1, three blanks.
      out += std::string(static_cast<size_t>(t - column % t), ' ');
      // After a tab the column is a multiple of t, so 0 gives the same remainders as the true
      // column.
      column = 0;
    } else {
      column = c == '\r' || c == '\n' ? 0 : column + 1;
      out += c;
    }
  }
  return out;
}

// Declared before the test that calls it; defined after the next test.
void agreeWithByteByByteEdits();

// `changed` counts the lines that have a character at the column, where
// the insertion goes or the deletion begins.
std::string columnsPlainly(const std::string& in, int64_t column, int64_t last, const std::string* insert,
                           int64_t* changed = nullptr) {
  std::string out;
  int64_t pos = 0, lines = 0;
  for (char c : in) {
    if (c == '\r' || c == '\n') {
      pos = 0, out += c;
      continue;
    }
    ++pos;
    // A line is counted once, when its character at 0-based `column` comes up. For deletion it
    // also needs column < last; insertion passes last as 0, hence the `insert ||`.
    lines += pos == column + 1 && (insert || pos <= last);
    if (insert) {
      if (pos == column + 1) out += *insert;
      out += c;
    } else if (pos <= column || pos > last) {
      out += c;
    }
  }
  if (changed) *changed = lines;
  return out;
}

TEST(LineEdits, AgreeWithByteByByteEditsOnRandomText) {
  // Every way of finding the bytes and of keeping them: byte by byte, SSE2
  // masks with shuffles, AVX2 masks with shuffles, and AVX-512 masks and
  // compaction, each where the processor has it.
  const std::pair<unsigned, const char*> paths[] = {
      {0, "plain masks"},
      {cpu::kSse2 | cpu::kSsse3, "SSE2 masks, shuffles"},
      {cpu::kAll & ~cpu::kAvx512, "AVX2 masks, shuffles"},
      {cpu::kAll, "AVX-512 masks and compaction"}};
  for (const auto& [allowed, path] : paths) {
    const AllowOnly only(allowed);
    // A path needing AVX2 is skipped without AVX2, and the full set without AVX-512, with a note
    // on stdout rather than a failure.
    const bool missing = ((allowed & cpu::kAvx2) != 0 && !cpu::has(cpu::kAvx2)) ||
                         (allowed == cpu::kAll && !cpu::has(cpu::kAvx512));
    if (missing) {
      std::cout << "not on this processor: " << path << "\n";
      continue;
    }
    SCOPED_TRACE(path);
    agreeWithByteByByteEdits();
  }
}

// Texts of many buffers of a few hundred or thousand bytes, with lines of
// every length up to 1500 bytes: lines cross the buffers' edges and the
// 64-byte windows at the column and elsewhere, the loops over whole windows
// meet the edits line by line at both ends of every buffer, and the
// output's room runs out among them.
TEST(LineEdits, AgreeWithByteByByteEditsAcrossBuffers) {
  std::mt19937 rng(29);
  std::vector<std::string> texts(3);
  const char* const lineEnds[] = {"\n", "\n", "\r\n", "\r"};
  for (std::string& text : texts) {
    // The first text has short lines only: many end in each window.
    const bool shortLines = &text == &texts[0];
    while (text.size() < 12000) {
      const unsigned kind = shortLines ? 0 : rng() % 8;
      // kinds 0–1 give lines under 12 bytes, 2–4 under 40, 5–6 from 60 to 259, and 7 up to 1499,
      // so lines both fit inside and run across 64-byte windows.
      const size_t length = kind < 2 ? rng() % 12 : kind < 5 ? rng() % 40 : kind < 7 ? 60 + rng() % 200 : rng() % 1500;
      for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + rng() % 26);
      // "\n" is listed twice, so it is drawn twice as often as "\r\n" or "\r".
      text += lineEnds[rng() % 4];
    }
    // The text ends without a line end, so the last line runs to the end of input.
    text += "the last line goes on to the end";
  }
  const std::string text33 = "0123456789abcdefghijklmnopqrstuvw", text100 = std::string(100, '+') + "|";
  struct Edit {
    int64_t column, last;
    const std::string* insert;
  };
  const std::string slashes = "// ", dashes = "--";
  // Deletions pass an end column, and insertions pass last as 0, which columnsPlainly ignores for
  // them. Columns 5000 and 100000 lie past every line, which is at most 1499 bytes long, so those
  // edits change nothing.
  const Edit edits[] = {
      {0, 8, nullptr},      {2, 5, nullptr},      {0, kAll, nullptr},   {3, kAll, nullptr},
      {63, 64, nullptr},    {64, 300, nullptr},   {130, 131, nullptr},  {5000, kAll, nullptr},
      {0, 0, &slashes},     {2, 0, &dashes},      {64, 0, &dashes},     {1, 0, &text33},
      {7, 0, &text100},     {100000, 0, &dashes},
  };
  const size_t blocks[] = {128, 200, 1000, 4096, 1 << 20};
  const std::pair<unsigned, const char*> paths[] = {
      {0, "plain masks"}, {cpu::kAll & ~cpu::kAvx2, "SSE2 masks"}, {cpu::kAll, "AVX2 masks"}};
  for (const auto& [allowed, path] : paths) {
    const AllowOnly only(allowed);
    // The AVX2 path is skipped where the processor lacks AVX2; the other two always run.
    if (allowed == cpu::kAll && !cpu::has(cpu::kAvx2)) continue;
    for (const std::string& text : texts) {
      for (const Edit& e : edits) {
        int64_t expectedLines = 0;
        const std::string expected = columnsPlainly(text, e.column, e.last, e.insert, &expectedLines);
        for (size_t block : blocks) {
          SCOPED_TRACE(::testing::Message() << path << ", column " << e.column << ", last " << e.last
                                            << (e.insert ? ", inserting" : ", deleting") << ", blocks of " << block);
          int64_t lines = -1;
          ASSERT_EQ(runEngine(text, block,
                              [&](Reader& i, Writer& o) {
                                lines = e.insert ? insertPerLine(i, o, e.column, *e.insert, 1)
                                                 : deletePerLine(i, o, e.column, e.last);
                              }),
                    expected);
          ASSERT_EQ(lines, expectedLines);
        }
      }
    }
  }
}

void agreeWithByteByByteEdits() {
  std::mt19937 rng(5);
  // The blank appears three times so that runs of blanks are common.
  const char alphabet[] = {'a', 'b', ' ', ' ', ' ', '\t', '\n', '\r', '"', '\''};
  for (int round = 0; round < 400; ++round) {
    // Short texts put every case at a block boundary; long ones run through
    // the 64-byte windows, with lines and blank runs of every length. Some
    // are mostly blanks, with long runs across windows and few events.
    std::string text;
    const size_t size = round % 4 == 3 ? rng() % 3000 : rng() % 80;
    // On every eighth round k ranges to 40, and any k past the alphabet gives 'x', so those texts
    // are mostly 'x' with few events.
    const unsigned spread = round % 8 == 7 ? 40 : sizeof alphabet;
    const bool blanksMostly = round % 16 == 11;
    for (size_t n = size; n > 0; --n) {
      unsigned k = rng() % spread;
      // One byte in 50 keeps its draw. The rest become 'a' when k % 6 is 0 and a blank otherwise.
      // Round 11 is such a round, and being a round with round % 4 == 3, it is also long.
      if (blanksMostly) k = rng() % 50 == 0 ? k : (k % 6 == 0 ? 0 : 2);
      text += k < sizeof alphabet ? alphabet[k] : 'x';
    }
    // Tab widths of 60 to 79 exceed most short lines, 8 is the usual width, and 2 to 6 put stops
    // close together.
    const int64_t t = round % 5 == 4 ? 60 + rng() % 20 : round % 5 == 2 ? 8 : 2 + rng() % 5;
    const int64_t column = rng() % 5, length = rng() % 4;
    // A length of 0 means delete to the end of the line; otherwise at most three columns are
    // deleted.
    const int64_t last = length == 0 ? kAll : column + length;
    const std::string ins = "<>";
    int64_t expectedTabs = 0;
    const std::string tabbed = tabsPlainly(text, t, expectedTabs);
    for (size_t block : kBlockSizes) {
      int64_t tabs = -1;
      ASSERT_EQ(runEngine(text, block, [&](Reader& i, Writer& o) { tabs = blanksToTabs(i, o, t); }), tabbed)
          << round << " " << block;
      ASSERT_EQ(tabs, expectedTabs);
      ASSERT_EQ(runEngine(text, block, [&](Reader& i, Writer& o) { deletePerLine(i, o, column, last); }),
                columnsPlainly(text, column, last, nullptr));
      ASSERT_EQ(runEngine(text, block, [&](Reader& i, Writer& o) { insertPerLine(i, o, column, ins, 1); }),
                columnsPlainly(text, column, 0, &ins));
      ASSERT_EQ(runEngine(text, block, [&](Reader& i, Writer& o) { tabsToBlanks(i, o, t); }), blanksPlainly(text, t));
    }
  }
}

}  // namespace

namespace {

// The index records of the leftmost, non-overlapping occurrences, the plain way.
std::string recordsPlainly(const std::string& in, const std::string& find) {
  std::string records;
  int64_t ordinal = 0;
  // Only positions where the whole find string fits are tried, so a partial tail makes no record.
  for (size_t i = 0; i + find.size() <= in.size();) {
    if (in.compare(i, find.size(), find) != 0) {
      ++i;
      continue;
    }
    char text[96];
    const auto at = static_cast<int64_t>(i);
    // Matches the engine's layout: an occurrence at 26 gives "\r\n#     1:      1A =       26".
    std::snprintf(text, sizeof text, "\r\n#%6" PRId64 ":%8" PRIX64 " =%9" PRId64, ++ordinal, at, at);
    records += text;
    i += find.size();
  }
  return records;
}

PiecePlan planOf(const PieceSetting& setting) { return {setting.threads, setting.pieceSize}; }

// Cut at line ends, or where no occurrence runs across, and edited on
// several threads, the input gives what the plain edits give: the same
// bytes, counts and index records, wherever the cuts fall.
TEST(Pieces, EditsInPiecesAgreeWithThePlainEdits) {
  std::mt19937 rng(17);
  const char alphabet[] = {'a', 'b', ' ', ' ', '\t', '\n', '\r', '"', 'a', 'a'};
  // One-byte, overlapping ("aa", "aba"), line-end and blank-tab find strings, taken in turn by
  // round.
  const std::string finds[] = {"a", "aa", "aba", "\r\n", " \t", "a a"};
  // Every run makes hundreds of cuts; each one hands the turn to write on.
  for (int round = 0; round < 12; ++round) {
    std::string text;
    for (size_t n = 150 + rng() % 600; n > 0; --n) text += alphabet[rng() % sizeof alphabet];
    // last is at least column + 1, so every deletion removes at least one column.
    const int64_t t = 2 + rng() % 6, column = rng() % 4, last = column + 1 + rng() % 3;
    const std::string ins = "<>", find = finds[round % std::size(finds)];
    int64_t expectedTabs = 0, expectedChanges = 0;
    const std::string tabbed = tabsPlainly(text, t, expectedTabs), blanks = blanksPlainly(text, t);
    const std::string deleted = columnsPlainly(text, column, last, nullptr);
    const std::string inserted = columnsPlainly(text, column, 0, &ins);
    const std::string replaced = replacedPlainly(text, find, "#", expectedChanges);
    const std::string records = recordsPlainly(text, find);
    for (const PieceSetting& setting : kPieceSettings) {
      for (size_t block : kBlockSizes) {
        // The default blocks make large buffers for every thread: a few rounds show them.
        if (block > 7 && round % 4 != 0) continue;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << setting.threads << " threads, pieces of "
                                          << setting.pieceSize << ", blocks of " << block);
        const StreamOptions o{block, false};
        const PiecePlan plan = planOf(setting);
        int64_t count = -1;
        // The same random text goes through every line engine and through replace, each against
        // its plain result, under every piece setting.
        ASSERT_EQ(runEngine(text, o, [&](Reader& i, Writer& out) { count = blanksToTabs(i, out, t, plan); }), tabbed);
        ASSERT_EQ(count, expectedTabs);
        ASSERT_EQ(runEngine(text, o, [&](Reader& i, Writer& out) { tabsToBlanks(i, out, t, plan); }), blanks);
        ASSERT_EQ(runEngine(text, o, [&](Reader& i, Writer& out) { deletePerLine(i, out, column, last, plan); }),
                  deleted);
        ASSERT_EQ(runEngine(text, o, [&](Reader& i, Writer& out) { insertPerLine(i, out, column, ins, 1, plan); }),
                  inserted);
        const int indexFd = memoryFile("");
        ASSERT_EQ(runEngine(text, o,
                            [&](Reader& i, Writer& out) {
                              Writer index(::dup(indexFd), i.options());
                              count = replaceAll(i, out, &index, {find, "#", 1}, plan);
                              (void)index.flush();  // the records written are what is compared
                            }),
                  replaced);
        ASSERT_EQ(count, expectedChanges);
        ASSERT_EQ(contentOf(indexFd), records);
        ::close(indexFd);
      }
    }
  }
}

// Byte maps, pairs and block reversals cut between blocks give what one
// thread gives.
TEST(Pieces, BlockEditsInPiecesAgreeWithOneThread) {
  std::mt19937 rng(23);
  std::string data;
  // 3001 bytes: an odd length, so pair rules drop a byte, and blocks of 2, 3 and 4 leave a
  // one-byte tail (13 leaves 11).
  for (int i = 0; i < 3001; ++i) data += static_cast<char>(rng());
  using PieceEngine = std::function<void(Reader&, Writer&, const PiecePlan&)>;
  const std::pair<const char*, PieceEngine> engines[] = {
      {"complement", [](Reader& i, Writer& o, const PiecePlan& p) { complementBytes(i, o, p); }},
      {"bits", [](Reader& i, Writer& o, const PiecePlan& p) { reverseBitsPerByte(i, o, p); }},
      {"nibbles", [](Reader& i, Writer& o, const PiecePlan& p) { swapNibblesPerByte(i, o, p); }},
      {"upper", [](Reader& i, Writer& o, const PiecePlan& p) { packPairs(i, o, PairRule::UpperNibbles, p); }},
      {"even", [](Reader& i, Writer& o, const PiecePlan& p) { packPairs(i, o, PairRule::EvenBits, p); }},
      {"blocks of 2", [&](Reader& i, Writer& o, const PiecePlan& p) { reverseBlocks(i, o, 2, 3001, kReverseBuffer, p); }},
      {"blocks of 3", [&](Reader& i, Writer& o, const PiecePlan& p) { reverseBlocks(i, o, 3, 3001, kReverseBuffer, p); }},
      {"blocks of 4", [&](Reader& i, Writer& o, const PiecePlan& p) { reverseBlocks(i, o, 4, 3001, kReverseBuffer, p); }},
      {"blocks of 13", [&](Reader& i, Writer& o, const PiecePlan& p) { reverseBlocks(i, o, 13, 3001, 20, p); }},
  };
  for (const auto& [name, engine] : engines) {
    // The reference is a single-threaded run with an empty PiecePlan and blocks of 7.
    const std::string expected = runEngine(data, 7, [&](Reader& i, Writer& o) { engine(i, o, {}); });
    for (const PieceSetting& setting : {PieceSetting{2, 1}, PieceSetting{3, 7}, PieceSetting{2, 64}, PieceSetting{4, 100}})
      for (size_t block : {size_t{1}, size_t{3}, size_t{7}})
        EXPECT_EQ(runEngine(data, block, [&](Reader& i, Writer& o) { engine(i, o, planOf(setting)); }), expected)
            << name << ", " << setting.threads << " threads, pieces of " << setting.pieceSize << ", blocks of " << block;
  }
}

// A file that grows while it is edited in pieces is read to its new end,
// as one thread reads it: the piece after the last cut runs on to it.
TEST(Pieces, AFileThatGrowsIsReadToItsEnd) {
  fileops::ArmedFaults faults;
  std::string text;
  // 300 lines of "a\tbb \n", 1800 bytes in all.
  for (int i = 0; i < 300; ++i) text += "a\tbb \n";
  const std::string more = "x\ty\nz\t";
  const std::string expected = blanksPlainly(text + more, 4);
  Reader in(memoryFile(text), StreamOptions{7, false});
  Writer out(memoryFile(""), StreamOptions{7, false});
  const int fd = in.fd();
  // The armed hook does not fail the third read; it runs just before it and appends `more` at the
  // old end through the reader's own descriptor.
  faults.beforeNth(fileops::Call::Read, 3, [&] {
    EXPECT_EQ(::pwrite(fd, more.data(), more.size(), static_cast<off_t>(text.size())), static_cast<ssize_t>(more.size()));
  });
  tabsToBlanks(in, out, 4, PiecePlan{2, 64});
  faults.disarm();
  ASSERT_TRUE(out.flush());
  // Growth is not an error: the reader must not be failed, and the output must cover the new bytes
  // too.
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(contentOf(out.fd()), expected);
}

// Block reversal counts its blocks from the length known when the run
// began: bytes that arrive later are left out in pieces as on one thread.
TEST(Pieces, BlockReversalKeepsToTheLengthFirstKnown) {
  fileops::ArmedFaults faults;
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
  auto reverse = [](Reader& i, Writer& o, const PiecePlan& plan) { reverseBlocks(i, o, 4, 3000, kReverseBuffer, plan); };
  const std::string expected = runEngine(data, 7, [&](Reader& i, Writer& o) { reverse(i, o, {}); });
  const std::string grown = runEngine(data, 7, [&](Reader& i, Writer& o) {
    const int fd = i.fd();
    // Before the first Stat call, ten bytes are appended at offset 3000. reverseBlocks was told
    // 3000 and must still stop at 750 blocks of 4.
    faults.beforeNth(fileops::Call::Stat, 1, [&] { EXPECT_EQ(::pwrite(fd, "0123456789", 10, 3000), 10); });
    reverse(i, o, {2, 64});
    faults.disarm();
  });
  EXPECT_EQ(grown, expected);
}

// A failed read or write in any piece fails the stream it stands for, with
// its own error, and ends the edit.
TEST(Pieces, AFailureInAnyPieceIsTheFailureOfTheEdit) {
  fileops::ArmedFaults faults;
  std::string text;
  // 400 lines of "a\tbb \r\n", 2800 bytes, so two threads on 64-byte pieces make many pieces.
  for (int i = 0; i < 400; ++i) text += "a\tbb \r\n";
  const StreamOptions o{7, false};
  const PiecePlan plan{2, 64};
  struct Fault {
    const char* name;
    fileops::Call call;
    int nth, err;
  };
  for (const Fault& f : {Fault{"read", fileops::Call::Read, 9, EIO}, Fault{"write", fileops::Call::Write, 5, ENOSPC}}) {
    for (bool indexed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << f.name << (indexed ? " with an index" : ""));
      Reader in(memoryFile(text), o);
      Writer out(memoryFile(""), o);
      Writer index(memoryFile(""), o);
      out.endsOnFailure(in);
      index.endsOnFailure(in);
      // Either the ninth read fails with EIO, or the fifth write fails with ENOSPC.
      faults.failNth(f.call, f.nth, f.err);
      if (indexed) replaceAll(in, out, &index, {"\r\n", "\n", 1}, plan);
      else tabsToBlanks(in, out, 4, plan);
      // Flushing brings out write failures still held in buffers. `&&` skips the index flush once
      // the output flush fails.
      const bool written = out.flush() && index.flush();
      faults.disarm();
      if (f.call == fileops::Call::Read) {
        EXPECT_TRUE(in.failed());
        EXPECT_EQ(in.error(), EIO);
      } else {
        EXPECT_FALSE(written);
        // Whichever writer failed must carry ENOSPC; the index only counts when the output did not
        // fail.
        EXPECT_EQ(out.failed() ? out.error() : index.error(), ENOSPC);
      }
    }
  }
}

}  // namespace


namespace {

// An input that holds fewer bytes than it did when the run began (another
// program cut it) fails every engine that reads to its end, whether the
// bytes come through the buffer or the in-kernel copy.
TEST(ShortInput, AnInputCutShortIsAnErrorNotAShortResult) {
  const std::string input = "ABCDEFGHIJ";
  // 5 MiB claimed against 10 real bytes, so every engine meets the end long before the length it
  // expects.
  const int64_t known = 5 << 20;  // what the file held when the run began
  std::unique_ptr<Writer> chunk;
  auto split = [&](Reader& i, Writer&) {
    int err = 0;
    // Each chunk goes to a fresh memory file. planSplit(known, 2 << 20) plans chunks of 2 MiB, so
    // ceil(5 / 2) = 3 chunks.
    auto open = [&](int64_t, int&) { return (chunk = std::make_unique<Writer>(memoryFile(""), i.options())).get(); };
    auto close = [&](int&) { return chunk->close(); };
    // The outcome is not checked; only the reader's failure and error are.
    splitIntoChunks(i, planSplit(known, 2 << 20), open, close, err);
  };
  const std::pair<const char*, Engine> engines[] = {
      {"crop", [](Reader& i, Writer& o) { cropBytes(i, o, 2, 3 << 20); }},
      {"remove", [](Reader& i, Writer& o) { removeBytes(i, o, 2, 3); }},
      {"insert", [](Reader& i, Writer& o) { insertString(i, o, 4, false, "#", 1); }},
      {"insert periodic", [](Reader& i, Writer& o) { insertString(i, o, 3, true, "#", 1); }},
      {"split", split},
      {"complement", [](Reader& i, Writer& o) { complementBytes(i, o); }},
      {"extract", [](Reader& i, Writer& o) { extractPerBlock(i, o, 1, 2); }},
      {"reverse", [](Reader& i, Writer& o) { reverseBlocks(i, o, known, known); }},
      {"reverse blocks", [](Reader& i, Writer& o) { reverseBlocks(i, o, 4, known); }},
      {"tabs", [](Reader& i, Writer& o) { tabsToBlanks(i, o, 4); }},
      {"columns", [](Reader& i, Writer& o) { deletePerLine(i, o, 1, 2); }},
  };
  for (const auto& [name, engine] : engines) {
    for (size_t block : kBlockSizes) {
      // Each engine runs both through the buffer and with the kernel copy.
      for (bool kernel : {false, true}) {
        Reader in(memoryFile(input), StreamOptions{block, kernel});
        // The reader is told the file held `known` bytes, while the memory file holds only 10.
        in.expectLength(known);
        Writer out(memoryFile(""), StreamOptions{block, kernel});
        engine(in, out);
        EXPECT_TRUE(in.failed()) << name << " with blocks of " << block << (kernel ? " and kernel copy" : "");
        // The shortfall must show as EIO on the reader.
        EXPECT_EQ(in.error(), EIO) << name;
      }
    }
  }
}

}  // namespace
