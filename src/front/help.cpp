/*
 * Holds the two fixed texts the front end prints: the full --help text and the shorter usage text
 * shown after a refused command. Both are plain constant strings with no formatting arguments, so
 * they are written out exactly as stored. The help text documents the options that readOptions
 * scans (the long names plus -q, -n and -h) and the exit codes that exitCodeFor gives each
 * outcome. Changing an option, a switch or an exit code means changing this text to match. The
 * help text's refusal example has the form that aboutSwitch and showRefusal produce: "bytewarp: ",
 * then "/z: ", then the reason.
 */
#include "front/help.h"

namespace bytewarp {

// A raw string literal, so the quotes, apostrophes and backslash-free samples ('0D 0A', "Nothing
// Changed") appear exactly as typed, with no escapes. The text begins right after the opening
// parenthesis, so its first character is the U of Usage, and it ends with the newline before the
// closing delimiter. The exit-status paragraph encodes the same table as exitCodeFor: Done gives
// 1, and 0 with --posix-exit; Failed gives 0 or 1; Refused gives 0 or 2; Informed always gives 0.
// The defaults it states match the code that reads them: a TABSIZE of 8 and refusal below 2 in
// runTabConversion, deletion to the line end for a LENGTH below 1 in runDeletePerLine, and ~ as
// the --backup suffix when none is given.
const char* const kHelpText = R"(Usage: bytewarp [OPTION]... FILE [/w] SWITCH [ARGUMENT]...
  or:  bytewarp [OPTION]... /n FILE1 FILE2
Apply one byte-level or text-level edit to FILE in one pass and write the
result to FILE.new beside it; with /w the result replaces FILE.
With FILE -, read standard input and write the result to standard output;
every message then goes to standard error.

Options come before FILE; -- ends them (a file -x is ./-x or -- -x).
Short options may be bundled: -qn is -q -n.
  -q, --quiet          print no result message; warnings and errors still show
      --no-index       /a and /b write no FILE_index.txt
      --index=INDEX    /a and /b write their records to INDEX (from the
                         current folder), for - too; INDEX - is standard
                         output, with FILE or with -n
      --backup[=SUFFIX]
                       with /w, keep the original as FILE~ (or FILE SUFFIX),
                         hard-linked before the result takes its place
  -n, --dry-run        run the edit and print its result, but create, replace,
                         resize or rename no file
      --overwrite      /o and /x write their string over the bytes at OFFSET
                         (at the end where the file is shorter) instead of
                         inserting it; OFFSET may not be negative
      --must-change    a run that would change nothing writes nothing and
                         ends as an error ("Nothing Changed")
      --posix-exit     exit with 0 after success, 1 after an error and 2
                         after the usage text
  -h, --help           print this help and exit
      --version        print the version and exit

Switches:
  /a FIND [REPLACE [COUNT]]  replace every FIND, leftmost first, by COUNT
                             copies of REPLACE (by nothing without REPLACE);
                             the offsets found go to FILE_index.txt
  /b FIND [REPLACE [COUNT]]  the same, with HEX strings
  /o OFFSET TEXT [COUNT]     insert COUNT copies of TEXT after the first
                             OFFSET bytes; with -OFFSET, after every OFFSET
                             bytes and once more at the end
  /x OFFSET HEX [COUNT]      the same, with a HEX string
  /d COLUMN LENGTH           delete LENGTH bytes after the first COLUMN bytes
                             of every line (LENGTH <= 0: to the line's end)
  /i COLUMN TEXT [COUNT]     insert TEXT after the first COLUMN bytes of every
                             line that is longer
  /h COLUMN HEX [COUNT]      the same, with a HEX string
  /t [TABSIZE]               turn blanks that reach a tab stop into tabs (stops
                             every 8 columns, or TABSIZE >= 2), except between
                             quotes; drop blanks at line ends
  /s [TABSIZE]               turn tabs into blanks
  /c OFFSET LENGTH           keep LENGTH bytes from OFFSET
  /r OFFSET LENGTH           remove LENGTH bytes from OFFSET
  /e LENGTH BLOCK            keep the first LENGTH bytes of every BLOCK bytes
                             (with -LENGTH, the last LENGTH)
  /j SIZE                    split into FILE.001, FILE.002, ... of SIZE bytes
                             (with -SIZE, into SIZE chunks); past 999 chunks
                             FILE.0001 ..., as many digits as the count;
                             at most 999999 chunks
  /z SIZE                    set the length of FILE itself; -SIZE cuts SIZE
                             bytes, +SIZE adds SIZE; growth adds zero bytes
  /m                         invert every bit
  /u, /l                     pack the upper (lower) nibbles of each two bytes
                             into one; an odd last byte is dropped
  /-, /+                     pack bits 0x40 0x10 0x04 0x01 (0x80 0x20 0x08
                             0x02) of each two bytes
  /p 0, /p 1                 reverse the bits of every byte; swap its nibbles
  /p BLOCK                   reverse the byte order of every BLOCK bytes; a
                             shorter last block is dropped
  /p -1                      reverse the whole file
  /n FILE1 FILE2             swap the names of two files
Lines end at every CR and every LF; columns and lengths count bytes.

Numbers: decimal, octal after a leading 0 or hexadecimal after 0x, with an
optional sign and an optional K, M, G or T (times 1024, 1024^2, 1024^3,
1024^4); a number must be whole and fit in 64 bits, anything else is refused.
TEXT is one argument as typed; HEX is an even number of hexadecimal digits,
two a byte (0D0A is CR LF), blanks allowed between pairs ('0D 0A'). In the
HEX of /b, ?? is any byte in FIND and the byte found there in REPLACE
('E8 ?? ?? ?? ?? 90'). A refused command shows why on one line
("bytewarp: /z: '1.5M' is not a whole number"), then the usage text.
Arguments after the last one a switch reads are ignored, each named on
standard error ("bytewarp: ignored argument '/w'"); -q keeps these lines.

Files: FILE.new, the result (not with /w, /j or /z); FILE_index.txt for /a
and /b (not for -), or INDEX; FILE.001 ... for /j; FILE~ for --backup. All
take their names together once all are complete, or none does; with -n none
is made.

Exit status: 1 after a completed edit or swap, 0 after an error or the usage
text; with --posix-exit, 0, 1 and 2 as above. --help and --version exit 0
once their text is written out.

See bytewarp(1) for the whole description.
)";


// Built from adjacent ordinary literals that the compiler joins into one string, with \t and \n
// escapes. Its columns are laid out with tab characters rather than blanks, so where each arrow
// lands depends on tab stops, and lengthening one entry can push its arrow to the next stop. It
// names the program Bytewarp.exe and lists the same switch letters as the help text, without the
// options.
const char* const kUsageText =
    "Command Line  Bytewarp\n"
    "\n"
    "Bytewarp.exe  file_name  [/w]  switch\n"
    "\n"
    "\t/a  find  [replace  repeat]\t-->  ASCII replace\n"
    "\t/b  find  [replace  repeat]\t-->  HEX replace\n"
    "\t/c  offset  length\t\t-->  Crop bytes\n"
    "\t/r  offset  length\t\t-->  Remove bytes\n"
    "\t/e  length  block_size\t-->  Extract bytes per block\n"
    "\t/j  length  \t\t-->  Split file\n"
    "\t/o  offset  string  [repeat]\t-->  Insert ASCII\n"
    "\t/x  offset  string  [repeat]\t-->  Insert HEX\n"
    "\t/d  column  length\t\t-->  Delete characters per line\n"
    "\t/i  column  string  [repeat]\t-->  Add ASCII per line\n"
    "\t/h  column  string  [repeat]\t-->  Add HEX per line\n"
    "\t/t  [TAB_length]\t\t-->  Convert SPACEs to TAB\n"
    "\t/s  [TAB_length]\t\t-->  Convert TABs to SPACE\n"
    "\t/p  block_size\t\t-->  Transpose bytes per block\n"
    "\t/p  1\t\t\t-->  Swap nibbles per byte\n"
    "\t/p  0\t\t\t-->  Transpose bits per byte\n"
    "\t/p  -1\t\t\t-->  Transpose bytes per file\n"
    "\t/m  \t\t\t-->  2's complement\n"
    "\t/u  \t\t\t-->  Extract upper nipples\n"
    "\t/l  \t\t\t-->  Extract lower nipples\n"
    "\t/-  \t\t\t-->  Extract odd bits\n"
    "\t/+  \t\t\t-->  Extract even bits\n"
    "\t/z  size\t\t\t-->  Change file size\n"
    "\n"
    "\t/w  overwrites the original file.\n"
    "\n"
    "Bytewarp.exe  /n  file1  file2\t\t--> Swap file names\n"
    "\n";

}  // namespace bytewarp
