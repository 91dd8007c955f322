// The engines on inputs with holes: the same bytes and counts as on the same
// input written out in full, and holes in the output wherever the edit
// passes zeros on unchanged.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "engine_harness.h"
#include "ops/bits/byte_maps.h"
#include "ops/bits/transpose.h"
#include "ops/extent/windows.h"
#include "ops/lines/column_edits.h"
#include "ops/lines/tabs.h"
#include "ops/search/insert.h"
#include "ops/search/overwrite.h"
#include "ops/search/replace.h"

using namespace bytewarp;
using namespace bytewarp::testing;

namespace {

constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// Text with every byte the engines care about, zeros included.
std::string textPiece(unsigned seed, size_t n) {
  static const char alphabet[] = {'a', 'b', ' ', ' ', ' ', '\t', '\n', '\r', '"', '\0', 'X', 'Y', 'Z'};
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[rng() % sizeof alphabet];
  return s;
}

struct Layout {
  const char* name;
  std::vector<std::pair<int64_t, std::string>> pieces;
  int64_t size;
};

const Layout kLayouts[] = {
    // A page of data, a hole, a page, and a hole to an end that is no page's.
    {"data first", {{0, textPiece(1, 300)}, {69632, textPiece(2, 300)}}, 69632 + 4096 + 65536 + 3},
    {"hole first", {{65536, textPiece(3, 200)}}, 65536 + 4096},
};

using Counted = std::function<int64_t(Reader& in, Writer& out)>;

struct SparseCase {
  const char* name;
  Counted engine;
  bool keepsHoles;  // the output has holes too
};

std::vector<SparseCase> sparseCases(int64_t size) {
  auto replace = [](std::string find, std::string by) -> Counted {
    return [=](Reader& i, Writer& o) { return replaceAll(i, o, nullptr, {find, by, 1}); };
  };
  auto pack = [](PairRule r) -> Counted { return [r](Reader& i, Writer& o) { return packPairs(i, o, r), 0; }; };
  auto reverse = [](int64_t block, int64_t total, size_t buffer) -> Counted {
    return [=](Reader& i, Writer& o) { return reverseBlocks(i, o, block, total, buffer); };
  };
  using std::string;
  return {
      {"crop", [](Reader& i, Writer& o) { return cropBytes(i, o, 100, 100000); }, true},
      {"crop to end", [](Reader& i, Writer& o) { return cropBytes(i, o, 5000, kAll); }, true},
      {"remove", [](Reader& i, Writer& o) { return removeBytes(i, o, 100, 5000), 0; }, true},
      {"insert", [](Reader& i, Writer& o) { return insertString(i, o, 70000, false, "XY", 1); }, true},
      {"overwrite in hole", [](Reader& i, Writer& o) { return overwriteString(i, o, 70000, "XY", 3).bytes; }, true},
      {"overwrite at end", [](Reader& i, Writer& o) { return overwriteString(i, o, kAll, "XY", 1).bytes; }, true},
      {"insert every", [](Reader& i, Writer& o) { return insertString(i, o, 50000, true, "#", 2); }, true},
      {"extract head", [](Reader& i, Writer& o) { return extractPerBlock(i, o, 3, 7); }, true},
      {"extract tail", [](Reader& i, Writer& o) { return extractPerBlock(i, o, -5000, 10000); }, true},
      {"complement", [](Reader& i, Writer& o) { return complementBytes(i, o), 0; }, false},
      {"bits", [](Reader& i, Writer& o) { return reverseBitsPerByte(i, o), 0; }, true},
      {"nibbles", [](Reader& i, Writer& o) { return swapNibblesPerByte(i, o), 0; }, true},
      {"upper", pack(PairRule::UpperNibbles), true},
      {"lower", pack(PairRule::LowerNibbles), true},
      {"odd", pack(PairRule::OddBits), true},
      {"even", pack(PairRule::EvenBits), true},
      {"reverse 2", reverse(2, size, kReverseBuffer), true},
      {"reverse 3", reverse(3, size, kReverseBuffer), true},
      {"reverse 4096", reverse(4096, size, kReverseBuffer), true},
      {"reverse file", reverse(size, size, 1000), true},
      {"replace", replace("XYZ", "abc"), true},
      {"replace zero first", replace(string("\0X", 2), "-"), true},
      {"replace zeros after", replace(string("X\0\0\0", 4), "+"), true},
      {"replace zeros around", replace(string("\0\0a\0", 4), ""), true},
      {"replace zeros only", replace(string("\0\0", 2), "+"), false},
      {"delete", [](Reader& i, Writer& o) { return deletePerLine(i, o, 2, 5); }, true},
      {"delete in hole", [](Reader& i, Writer& o) { return deletePerLine(i, o, 70000, 70010); }, true},
      {"delete all", [](Reader& i, Writer& o) { return deletePerLine(i, o, 0, kAll); }, true},
      {"add", [](Reader& i, Writer& o) { return insertPerLine(i, o, 3, "<>", 1); }, true},
      {"add in hole", [](Reader& i, Writer& o) { return insertPerLine(i, o, 70000, "<>", 2); }, true},
      {"to blanks", [](Reader& i, Writer& o) { return tabsToBlanks(i, o, 8); }, true},
      {"to tabs", [](Reader& i, Writer& o) { return blanksToTabs(i, o, 4); }, true},
  };
}

TEST(SparseInput, HolesGiveTheSameBytesAndStayHoles) {
  for (const auto& layout : kLayouts) {
    const std::string content = contentOf(sparseMemoryFile(layout.pieces, layout.size));
    ASSERT_EQ(static_cast<int64_t>(content.size()), layout.size);
    for (const auto& c : sparseCases(layout.size)) {
      int64_t expectedCount = 0, count = 0;
      StreamOptions dense;
      dense.holes = false;
      const EngineRun expected = runEngineOn(
          memoryFile(content), dense, [&](Reader& i, Writer& o) { expectedCount = c.engine(i, o); });
      for (size_t block : kBlockSizes) {
        for (bool kernel : {false, true}) {
          if (kernel && block != kBlockSizes[4]) continue;
          StreamOptions options{block, kernel};
          const EngineRun got = runEngineOn(sparseMemoryFile(layout.pieces, layout.size), options,
                                            [&](Reader& i, Writer& o) { count = c.engine(i, o); });
          const std::string where = std::string(layout.name) + ", " + c.name + ", blocks of " + std::to_string(block);
          ASSERT_EQ(got.bytes, expected.bytes) << where;
          EXPECT_EQ(count, expectedCount) << where;
          // The data pages, moved across page edges, and no more.
          if (c.keepsHoles) {
            EXPECT_LE(got.allocated, 6 * 4096) << where << " of " << got.bytes.size();
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// A file cut while its hole is passed over ends before what was passed: an
// error, as when a file is cut while it is read.
TEST(SparseInput, AHoleCutShortIsAnError) {
  const int fd = sparseMemoryFile({{0, "abc"}}, 1 << 20);
  StreamOptions options{4096, false};
  Reader in(::dup(fd), options);
  Writer out(memoryFile(""), options);
  in.expectLength(1 << 20);
  copyBytes(in, out, 4096);  // the data; the hole after it is looked up
  ASSERT_EQ(::ftruncate(fd, 8192), 0);
  copyBytes(in, out, kAll);
  EXPECT_TRUE(in.failed());
  EXPECT_EQ(in.error(), EIO);
  ::close(fd);
}

// A crop or a removal that positions the input past its end has passed no
// hole: that is the end of the input, not a file cut short.
TEST(SparseInput, PositioningPastTheEndIsNoError) {
  for (bool sparse : {false, true}) {
    StreamOptions options{4096, false};
    Reader in(sparse ? sparseMemoryFile({{0, "abc"}}, 10000) : memoryFile("abcdef"), options);
    Writer out(memoryFile(""), options);
    removeBytes(in, out, 2, int64_t{1} << 40);
    EXPECT_FALSE(in.failed()) << (sparse ? "sparse" : "dense");
  }
}

}  // namespace
