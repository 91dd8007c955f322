/*
 * Runs the bit and nibble switches. runBitRewrite picks a byte transform from the switch letter: a
 * complement of every byte, or a packing of pairs of bytes by nibbles or by bits. runTranspose
 * reads one BLOCK_SIZE, where 0 and 1 select per-byte modes and larger or negative values reverse
 * whole blocks. Both set the message and end through reportAndFinish.
 */
#include <cinttypes>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/refusal.h"
#include "front/run_frame.h"
#include "ops/bits/byte_maps.h"
#include "ops/bits/transpose.h"

namespace bytewarp {

Outcome runBitRewrite(RunState& s) {
  // These switches read no argument, so zero arguments count as used.
  noteIgnored(s.cmd, 0);
  Reader& in = *s.in.reader;
  Writer& out = *s.out.writer;
  switch (s.cmd.switchLetter) {
    case 'm':
      complementBytes(in, out, s.pieces);
      s.message = "File complemented...";
      break;
    case 'u':
    case 'l': {
      bool upper = s.cmd.switchLetter == 'u';
      packPairs(in, out, upper ? PairRule::UpperNibbles : PairRule::LowerNibbles, s.pieces);
      s.message = format("%s nipples extracted...", upper ? "Upper" : "Lower");
      break;
    }
    // Reached by '-' for odd bits and by '+' for even bits.
    default: {
      bool odd = s.cmd.switchLetter == '-';
      packPairs(in, out, odd ? PairRule::OddBits : PairRule::EvenBits, s.pieces);
      s.message = format("%s bits extracted...", odd ? "Odd" : "Even");
      break;
    }
  }
  return reportAndFinish(s);
}

Outcome runTranspose(RunState& s) {
  int64_t blockSize = 0;
  std::string why;
  const int values = scanSwitchArguments(s.cmd, {numberInto(blockSize)}, why);
  if (values == kRefused) return showUsage(s, why);
  // values 0 means no argument followed the switch.
  if (values < 1) return showUsage(s, switchNeeds(s.cmd, "a BLOCK_SIZE"));
  noteIgnored(s.cmd, 1);
  // Here 0 and 1 are mode numbers, not block lengths.
  if (blockSize == 0) {
    reverseBitsPerByte(*s.in.reader, *s.out.writer, s.pieces);
    s.message = "Bits transposed...";
  } else if (blockSize == 1) {
    swapNibblesPerByte(*s.in.reader, *s.out.writer, s.pieces);
    s.message = "Nipples swapped...";
  } else {
    // Block reversal counts whole blocks from the input's length.
    if (!spoolInput(s)) return Outcome::Failed;
    // Any negative size stands for the whole file.
    const int64_t block = blockSize < 0 ? s.in.size : blockSize;
    // With a 1000-byte input, -5 gives one block of 1000 bytes; the returned count is the number
    // of blocks reversed.
    int64_t blocks = reverseBlocks(*s.in.reader, *s.out.writer, block, s.in.size, kReverseBuffer, s.pieces);
    s.message = format("%" PRId64 " blocks of %" PRId64 " bytes transposed...", blocks, block);
  }
  return reportAndFinish(s);
}

}  // namespace bytewarp
