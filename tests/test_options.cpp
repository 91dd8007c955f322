// The options before the name, run end to end: what each one changes, and
// what each leaves as it was, with and without /w, on a pipe and combined.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

#include "cli_cases.h"
#include "front/switches.h"

using namespace bytewarp::testing;

namespace {

// Builds the result box expected after /m on the two-byte "AB" fixture; the size stays 2 because
// complementing flips each byte in place ('A' 0x41 becomes 0xBE, 'B' 0x42 becomes 0xBD, the bytes
// seen in the cases below).
std::string complemented(const std::string& caption) {
  return infoBox(caption, "File complemented...\nFile size changed from 2 to 2.");
}

// The shared fixtures: kF is one two-byte file "f" for the edit cases, and kAB is two one-byte
// files for the /n swap cases.
const Files kF{{"f", "AB"}};
const Files kAB{{"a", "A"}, {"b", "B"}};

// In each runCases row, the two strings after the exit code are what standard output and standard
// error must hold; the last Files is the folder afterwards. Here -q empties the result message
// only, while usage text, the split warning and a failed swap still appear.
TEST(Options, QuietDropsOnlyTheResult) {
  const std::string usage = usageBox();
  runCases({
      {"edit", kF, {"-q", "f", "/m"}, 1, "", "", {{"f", "AB"}, {"f.new", "\xBE\xBD"}}},
      {"in place", kF, {"--quiet", "f", "/w", "/m"}, 1, "", "", {{"f", "\xBE\xBD"}}},
      {"split", kF, {"-q", "f", "/j", "1"}, 1, "", "", {{"f", "AB"}, {"f.001", "A"}, {"f.002", "B"}}},
      {"resize", kF, {"-q", "f", "/z", "3"}, 1, "", "", {{"f", std::string("AB\0", 3)}}},
      {"usage still shown", kF, {"-q", "f", "/c", "1"}, 0, "", usage, kF},
      {"split warning still shown", kF, {"-q", "f", "/j", "-1000000"}, 0, "", "f\nInvalid length\n", kF},
      {"swap", kAB, {"-q", "/n", "a", "b"}, 1, "", "", {{"a", "B"}, {"b", "A"}}},
      {"failed swap still shown", kAB, {"-q", "/n", "a", "c"}, 0,
       infoBox("Bytewarp", "Filenames cannot be swapped :\n\na\nc\nc: No such file or directory"), "", kAB},
      {"abbreviated", kF, {"--qui", "f", "/m"}, 1, "", "", {{"f", "AB"}, {"f.new", "\xBE\xBD"}}},
      {"after the name it is no option", kF, {"f", "-q", "/m"}, 0, "", usage, kF},
  });
  // A missing input under -q still reports on standard error and exits 0, the tool's own failure
  // code, and leaves the sandbox empty.
  Sandbox box;
  RunOutput error = box.run({"-q", "nosuch", "/m"});
  EXPECT_EQ(error.exitCode, 0);
  EXPECT_EQ(error.out, "");
  EXPECT_TRUE(error.err.starts_with("Error Opening Input File\n")) << error.err;
  EXPECT_TRUE(error.err.ends_with("No such file or directory\n")) << error.err;
  EXPECT_TRUE(box.names().empty());
}

// With --no-index a search edit still reports its change but writes no NAME_index.txt, and an
// index file already there is left alone. The last row shows the record that is written without
// the option: ordinal 1, offset 1 of "B" in hex, then in decimal.
TEST(Options, NoIndexLeavesNoIndexFile) {
  const std::string changed = "1 changes made...\nFile size changed from 2 to 2.";
  runCases({
      {"replace", kF, {"--no-index", "f", "/a", "A", "x"}, 1, infoBox("f", changed), "",
       {{"f", "AB"}, {"f.new", "xB"}}},
      {"in place, hex", kF, {"--no-index", "f", "/w", "/b", "42", "79"}, 1, infoBox("f", changed), "",
       {{"f", "Ay"}}},
      {"refused leaves no empty index", kF, {"--no-index", "f", "/b"}, 0, "", usageBox(), kF},
      {"an earlier index stays", {{"f", "AB"}, {"f_index.txt", "old"}}, {"--no-index", "-q", "f", "/a", "B"}, 1, "",
       "", {{"f", "AB"}, {"f.new", "A"}, {"f_index.txt", "old"}}},
      {"without it the index is written", kF, {"-q", "f", "/a", "B"}, 1, "", "",
       {{"f", "AB"}, {"f.new", "A"}, {"f_index.txt", "\r\n#     1:       1 =        1"}}},
  });
}

// --index=FILE: the records go to FILE (standard output for "-"), and the
// edit does what it does without it.
TEST(Options, IndexGoesWhereItIsNamed) {
  // One record for the single match at offset 1, in the same layout as the default index file.
  const std::string records = "\r\n#     1:       1 =        1";
  const std::string changed = "1 changes made...\nFile size changed from 2 to 1.";
  // A dry run adds its notice after the usual size line.
  const std::string dry = changed + "\nDry run: no file was changed.";
  // The index path may name another file, "-" for standard output, or an abbreviated option. It is
  // refused when combined with --no-index, when empty, or when it names the result or the input.
  runCases({
      {"a named file", kF, {"--index=i.txt", "f", "/a", "B"}, 1, infoBox("f", changed), "",
       {{"f", "AB"}, {"f.new", "A"}, {"i.txt", records}}},
      {"as a separate argument", kF, {"--index", "i.txt", "-q", "f", "/w", "/b", "42"}, 1, "", "",
       {{"f", "A"}, {"i.txt", records}}},
      {"abbreviated", kF, {"--ind=i", "-q", "f", "/b", "42"}, 1, "", "", {{"f", "AB"}, {"f.new", "A"}, {"i", records}}},
      {"an earlier file is replaced", {{"f", "AB"}, {"i", "old"}}, {"-q", "--index=i", "f", "/a", "B"}, 1, "", "",
       {{"f", "AB"}, {"f.new", "A"}, {"i", records}}},
      {"standard output", kF, {"--index=-", "f", "/a", "B"}, 1, records, infoBox("f", changed),
       {{"f", "AB"}, {"f.new", "A"}}},
      {"search without editing", kF, {"-n", "--index=-", "f", "/b", "42"}, 1, records, infoBox("f", dry), kF},
      {"nothing found", kF, {"-n", "--index=-", "f", "/b", "43"}, 1, "",
       infoBox("f", "0 changes made...\nFile size changed from 2 to 2.\nDry run: no file was changed."), kF},
      {"a dry run makes no named index", kF, {"-q", "-n", "--index=i", "f", "/a", "B"}, 1, "", "", kF},
      {"other switches ignore it", kF, {"-q", "--index=i", "f", "/m"}, 1, "", "", {{"f", "AB"}, {"f.new", "\xBE\xBD"}}},
      {"with --no-index", kF, {"--index=i", "--no-index", "f", "/a", "B"}, 0, "", usageBox(), kF},
      {"--no-index first", kF, {"--no-index", "--index=-", "f", "/a", "B"}, 0, "", usageBox(), kF},
      {"an empty name", kF, {"--index=", "f", "/a", "B"}, 0, "", usageBox(), kF},
      {"refused command makes none", kF, {"--index=i", "f", "/a"}, 0, "", usageBox(), kF},
      {"the result's own name", kF, {"--index=./f.new", "f", "/a", "B"}, 0, "",
       "Error Opening Index File\n./f.new: File exists\n", kF},
      {"leads back to the input", kF, {"--index=f", "f", "/a", "B"}, 0, "", "Error Opening Index File\nf: File exists\n",
       kF},
  });
}

// Runs the tool as a filter, input "-", with "AB" fed once through a pipe and once as a file, as
// the trace label shows. The named index is written beside the filtered data, and the records can
// share standard output only when -n keeps the data off it.
TEST(Options, IndexOfAFilter) {
  const std::string records = "\r\n#     1:       1 =        1";
  for (bool throughPipe : {true, false}) {
    SCOPED_TRACE(throughPipe ? "pipe" : "file");
    Sandbox box;
    // The data "A" goes to standard output, and the record for offset 1 goes to file i.
    RunOutput named = box.runWithInput({"-q", "--index=i", "-", "/a", "B"}, "AB", throughPipe);
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.out, "A");
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(box.read("i"), records);
    RunOutput listed = box.runWithInput({"-n", "--index=-", "-", "/b", "42"}, "AB", throughPipe);
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.out, records);
    EXPECT_EQ(listed.err, "-\n1 changes made...\nFile size changed from 2 to 1.\nDry run: no file was changed.\n");
    // The data goes to standard output: the records cannot.
    RunOutput refused = box.runWithInput({"--index=-", "-", "/b", "42"}, "AB", throughPipe);
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "bytewarp: --index=- writes to standard output, which a filter's data takes (-n frees it)\n" + usageBox());
  }
  // Another folder, relative to the current one.
  Sandbox box;
  box.write("f", "AB");
  // A relative index path into an existing subfolder; afterwards that folder must hold only "i",
  // so no other file is left there.
  ASSERT_EQ(::mkdir(box.path("sub").c_str(), 0755), 0);
  RunOutput o = box.run({"-q", "--index=sub/i", "f", "/a", "B"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(box.read("sub/i"), records);
  EXPECT_EQ(Sandbox::namesIn(box.path("sub")), std::vector<std::string>{"i"});
  // A path into a folder that does not exist fails with the open error and exit 0.
  RunOutput missing = box.run({"-q", "--index=nosuch/i", "f", "/a", "B"});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.err, "Error Opening Index File\nnosuch/i: No such file or directory\n");
}

// Every path, with the tool's own codes and with --posix-exit.
TEST(Options, PosixExitCodes) {
  // Each path is run twice, with the tool's own exit code and with --posix-exit. The own codes are
  // 1 for success and 0 for any failure; the POSIX ones are 0, then 2 for usage errors and 1 for
  // failures at run time.
  const struct {
    const char* name;
    Files before;
    std::vector<std::string> args;
    int own, posix;
    // A folder made at this name makes the step fail: "f.new" blocks the output's name, and "d"
    // gives /z a folder to resize.
    const char* folder = nullptr;  // made before the run
  } paths[] = {
      {"edit", kF, {"f", "/m"}, 1, 0},
      {"edit in place", kF, {"f", "/w", "/m"}, 1, 0},
      {"split", kF, {"f", "/j", "1"}, 1, 0},
      {"resize", kF, {"f", "/z", "1"}, 1, 0},
      {"filter", kF, {"-", "/m"}, 1, 0},
      {"usage before opening", kF, {"f"}, 0, 2},
      {"usage after opening", kF, {"f", "/q"}, 0, 2},
      {"refused argument", kF, {"f", "/c", "x", "1"}, 0, 2},
      {"refused filter", kF, {"-", "/w", "/m"}, 0, 2},
      {"unknown option", kF, {"--nosuch", "f", "/m"}, 0, 2},
      {"no name", {}, {}, 0, 2},
      {"missing input", {}, {"nosuch", "/m"}, 0, 1},
      {"output cannot take its name", kF, {"f", "/m"}, 0, 1, "f.new"},
      {"split warning", kF, {"f", "/j", "-1000000"}, 0, 1},
      {"resize of a folder", {}, {"d", "/z", "1"}, 0, 1, "d"},
      {"swap", kAB, {"/n", "a", "b"}, 1, 0},
      {"failed swap", kAB, {"/n", "a", "c"}, 0, 1},
      {"swap without names", kAB, {"/n"}, 0, 2},
      {"help", {}, {"--help"}, 0, 0},
      {"version", {}, {"--version"}, 0, 0},
  };
  // Each (path, mode) pair gets a fresh Sandbox, so nothing one run leaves can affect the next.
  for (const auto& p : paths) {
    for (bool posix : {false, true}) {
      Sandbox box;
      for (const auto& [n, content] : p.before) box.write(n, content);
      if (p.folder) {
        ASSERT_EQ(::mkdir(box.path(p.folder).c_str(), 0755), 0);
      }
      std::vector<std::string> args = p.args;
      // Inserted first because options are read only before the name.
      if (posix) args.insert(args.begin(), "--posix-exit");
      // Tests p.args rather than args, since args[0] is "--posix-exit" in the POSIX pass; a filter
      // run gets "AB" through a pipe.
      RunOutput o = p.args.size() && p.args[0] == "-" ? box.runWithInput(args, "AB", true) : box.run(args);
      EXPECT_EQ(o.exitCode, posix ? p.posix : p.own) << p.name << (posix ? " with --posix-exit" : "");
    }
  }
}

// After -- every argument is a name, even one that looks like an option or is a second --. A dash
// name can also be reached as ./-x. Without --, a dashed first argument is an unknown option and
// gets the usage text.
TEST(Options, EndOfOptionsAndNamesBeginningWithADash) {
  const Files dashed{{"-x", "AB"}};
  const Files done{{"-x", "AB"}, {"-x.new", "\xBE\xBD"}};
  runCases({
      {"after --", dashed, {"--", "-x", "/m"}, 1, complemented("-x"), "", done},
      {"as ./-x", dashed, {"./-x", "/m"}, 1, complemented("./-x"), "", done},
      {"alone it is an unknown option", dashed, {"-x", "/m"}, 0, "", usageBox(), dashed},
      {"a long one too", {{"--x", "AB"}}, {"--x", "/m"}, 0, "", usageBox(), {{"--x", "AB"}}},
      {"an option's name after --", {{"-q", "AB"}}, {"-q", "--", "-q", "/m"}, 1, "", "",
       {{"-q", "AB"}, {"-q.new", "\xBE\xBD"}}},
      {"-- then nothing", kF, {"--"}, 0, "", usageBox(), kF},
      {"a second -- is a name", {{"--", "AB"}}, {"--", "--", "/m"}, 1, complemented("--"), "",
       {{"--", "AB"}, {"--.new", "\xBE\xBD"}}},
      {"swap after --", kAB, {"--", "/n", "a", "b"}, 1, "", "", {{"a", "B"}, {"b", "A"}}},
      {"empty name after options", kF, {"-q", "", "/m"}, 0, "", usageBox(), kF},
  });
}

// Letters may be bundled as in -qq. An unknown letter, an argument given to a plain option, or a
// backup suffix that is empty or holds a slash is refused with usage. --backup without /w changes
// nothing.
TEST(Options, BundlesAndRefusedOptions) {
  const std::string usage = usageBox();
  runCases({
      {"bundle", kF, {"-qq", "f", "/m"}, 1, "", "", {{"f", "AB"}, {"f.new", "\xBE\xBD"}}},
      {"unknown letter in a bundle", kF, {"-qx", "f", "/m"}, 0, "", usage, kF},
      {"argument to a plain option", kF, {"--quiet=1", "f", "/m"}, 0, "", usage, kF},
      {"empty backup suffix", kF, {"--backup=", "f", "/w", "/m"}, 0, "", usage, kF},
      {"backup suffix with a slash", kF, {"--backup=/x", "f", "/w", "/m"}, 0, "", usage, kF},
      {"backup without /w does nothing", kF, {"--backup", "f", "/m"}, 1, complemented("f"), "",
       {{"f", "AB"}, {"f.new", "\xBE\xBD"}}},
  });
}

// Help or version never edits: even "-qh f /w /m" leaves f as it was. An unknown option after
// --help is ignored, and with both --version and --help the one given first answers.
TEST(Options, HelpAndVersionAmongOptions) {
  Sandbox box;
  box.write("f", "AB");
  const std::string version = "bytewarp " BYTEWARP_VERSION "\n";
  const struct {
    std::vector<std::string> args;
    bool help;
  } helps[] = {
      {{"--help"}, true},           {{"-h"}, true},
      {{"--posix-exit", "--help"}, true}, {{"-qh", "f", "/w", "/m"}, true},
      {{"--help", "--nosuch"}, true}, {{"--version"}, false},
      {{"-q", "--version", "--help"}, false},
  };
  for (const auto& h : helps) {
    RunOutput o = box.run(h.args);
    EXPECT_EQ(o.exitCode, 0) << h.args[0];
    EXPECT_EQ(o.err, "") << h.args[0];
    // Help is checked only by its first 16 characters; version must match exactly.
    if (h.help) EXPECT_EQ(o.out.substr(0, 16), "Usage: bytewarp ") << h.args[0];
    else EXPECT_EQ(o.out, version) << h.args[0];
  }
  EXPECT_EQ(box.read("f"), "AB");
  EXPECT_EQ(box.names(), std::vector<std::string>{"f"});
  // An option the tool does not know, before --help, is refused.
  RunOutput refused = box.run({"--nosuch", "--help"});
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, refusal("unknown option '--nosuch'"));
}

// Each listed piece must appear somewhere in the help text, so removing a documented switch,
// option or output name fails here.
TEST(Options, HelpTellsWhatAUserNeeds) {
  Sandbox box;
  const std::string help = box.run({"--help"}).out;
  for (const char* piece :
       {"bytewarp [OPTION]... FILE [/w] SWITCH", "/n FILE1 FILE2", "-q, --quiet", "--no-index", "--backup[=SUFFIX]",
        "-n, --dry-run", "--posix-exit", "--version", "/a FIND [REPLACE [COUNT]]", "/b ", "/o OFFSET TEXT", "/x ",
        "/d COLUMN LENGTH", "/i COLUMN TEXT", "/h ", "/t [TABSIZE]", "/s ", "/c OFFSET LENGTH", "/r ", "/e LENGTH BLOCK",
        "/j SIZE", "/z SIZE", "/m ", "/u, /l", "/-, /+", "/p 0", "/p BLOCK", "/p -1", "With FILE -", "0x", "K, M, G or T",
        "FILE.new", "FILE_index.txt", "FILE.001", "Exit status", "bytewarp(1)"})
    EXPECT_NE(help.find(piece), std::string::npos) << piece;
  // Walks the help line by line: each line between newlines may hold at most 80 characters.
  size_t start = 0;
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  // The help must not contain the name "Bytewarp.exe".
  EXPECT_EQ(help.find("Bytewarp.exe"), std::string::npos);
}

// Every switch of the table is in the help and in the usage text, so that a
// switch added without its help fails here.
TEST(Options, HelpAndUsageNameEverySwitch) {
  // Takes the usage text from standard error, where the unknown option "-x" puts it.
  Sandbox box;
  const std::string help = box.run({"--help"}).out;
  const std::string usage = box.run({"-x"}).err;
  // Walks the switch table itself, so a switch added to the table must also appear in both texts.
  for (const bytewarp::SwitchRow& row : bytewarp::allSwitches()) {
    const std::string letter(1, row.letter);
    // A switch counts as in the help when it begins an indented entry ("  /c ") or opens a pair ("
    // /u,"), or when it is the second of a pair (", /l ").
    const bool inHelp = help.find("\n  /" + letter + " ") != std::string::npos ||
                        help.find("\n  /" + letter + ",") != std::string::npos ||
                        help.find(", /" + letter + " ") != std::string::npos;
    EXPECT_TRUE(inHelp) << letter;
    // The usage text lists each switch as a tab, the slash and letter, then two spaces.
    EXPECT_NE(usage.find("\t/" + letter + "  "), std::string::npos) << letter;
  }
}

// Options work with a filter too, whether the input comes through a pipe or from a file. /j needs
// a named file, so on standard input it is refused with POSIX code 2.
TEST(Options, OnAPipe) {
  Sandbox box;
  for (bool throughPipe : {true, false}) {
    RunOutput quiet = box.runWithInput({"-q", "--no-index", "--posix-exit", "-", "/a", "A", "x"}, "AB", throughPipe);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "xB");
    EXPECT_EQ(quiet.err, "");
    RunOutput dashAfterEnd = box.runWithInput({"--", "-", "/m"}, "AB", throughPipe);
    EXPECT_EQ(dashAfterEnd.exitCode, 1);
    EXPECT_EQ(dashAfterEnd.out, "\xBE\xBD");
    EXPECT_EQ(dashAfterEnd.err, complemented("-"));
    RunOutput refused = box.runWithInput({"-q", "--posix-exit", "-", "/j", "1"}, "AB", throughPipe);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, refusal("/j needs a named file, not standard input"));
  }
  // No filter run may create anything in the sandbox.
  EXPECT_TRUE(box.names().empty());
}

}  // namespace

namespace {

// A dry run shows what the edit would do, and no file is created, replaced,
// resized or renamed.
TEST(Options, DryRunChangesNoFile) {
  // Stale files at every name an edit could write must still read "old" after each dry run.
  const Files withOld{{"f", "AB"}, {"f.new", "old"}, {"f_index.txt", "old"}, {"f.001", "old"}};
  const std::string dry = "\nDry run: no file was changed.";
  const std::string done = infoBox("f", "File complemented...\nFile size changed from 2 to 2." + dry);
  // Each dry run reports what the real one would, plus the notice, and leaves the folder as it
  // was. A failing resize or swap, or a missing input, still fails with its real message.
  runCases({
      {"edit", withOld, {"-n", "f", "/m"}, 1, done, "", withOld},
      {"in place", kF, {"--dry-run", "f", "/w", "/m"}, 1, done, "", kF},
      {"in place with a backup", kF, {"-n", "--backup", "f", "/w", "/m"}, 1, done, "", kF},
      {"replace and index", withOld, {"-n", "f", "/a", "A", "xy"}, 1,
       infoBox("f", "1 changes made...\nFile size changed from 2 to 3." + dry), "", withOld},
      {"split", withOld, {"-n", "f", "/j", "1"}, 1, infoBox("f", "File splitted to 2 chunks of 1 bytes..." + dry), "",
       withOld},
      {"resize", kF, {"-n", "f", "/z", "10"}, 1, infoBox("f", "File size changed from 2 to 10." + dry), "", kF},
      {"resize too far", kF, {"-n", "f", "/z", "-3"}, 0, "", "Error Changing File Size\nf: Invalid argument\n", kF},
      {"swap", kAB, {"-n", "/n", "a", "b"}, 1, "", "", kAB},
      {"swap that would fail", kAB, {"-n", "/n", "a", "c"}, 0,
       infoBox("Bytewarp", "Filenames cannot be swapped :\n\na\nc\nc: No such file or directory"), "", kAB},
      {"a missing input is still an error", {}, {"-n", "f", "/m"}, 0, "",
       "Error Opening Input File\nf: No such file or directory\n", {}},
  });
  Sandbox box;
  // A dry filter sends nothing to standard output; the result message goes to standard error.
  RunOutput piped = box.runWithInput({"-n", "-", "/m"}, "AB", true);
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_EQ(piped.out, "");  // nothing written, even to standard output
  EXPECT_EQ(piped.err, infoBox("-", "File complemented...\nFile size changed from 2 to 2." + dry));
}

// A dry run makes the checks the real run makes before any work, and fails
// where it would fail, with the same message.
TEST(Options, DryRunRefusesWhatTheRunRefuses) {
  // 252 letters plus ".new" make 256, one past the 255-byte name limit of common Linux file
  // systems, while the input name itself still fits.
  const std::string longName(252, 'n');
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* folder;  // made at this name first, if any
    std::string err;
  } cases[] = {
      {"NAME.new is a folder", {"f", "/m"}, "f.new", "Error Opening Output File\nf.new: Is a directory\n"},
      {"the index is a folder", {"f", "/a", "A"}, "f_index.txt",
       "Error Opening Index File\nf_index.txt: Is a directory\n"},
      {"a chunk is a folder", {"f", "/j", "1"}, "f.002", "Error Opening Output File\nf.002: Is a directory\n"},
      {"NAME.new is too long", {longName, "/m"}, nullptr,
       "Error Opening Output File\n" + longName + ".new: File name too long\n"},
  };
  // Each case runs once for real and once with -n; both must give the same message and exit 0.
  for (const auto& c : cases) {
    for (bool dry : {false, true}) {
      Sandbox box;
      box.write("f", "AB");
      // Both inputs are written in every case, so the long-name case has a file to open.
      box.write(longName, "AB");
      // The folder takes the name an output, index or chunk needs. For "/j 1" on "AB" that is the
      // second chunk, f.002.
      if (c.folder) ::mkdir(box.path(c.folder).c_str(), 0755);
      std::vector<std::string> args = c.args;
      if (dry) args.insert(args.begin(), "-n");
      RunOutput o = box.run(args);
      EXPECT_EQ(o.exitCode, 0) << c.name << dry;
      EXPECT_EQ(o.out, "") << c.name << dry;
      EXPECT_EQ(o.err, c.err) << c.name << dry;
    }
  }
  // A folder that may not be written: a read-only mount.
  Sandbox box;
  // A small 64 KiB mount at "ro"; where mounting is not possible the test is skipped with the
  // reason.
  SmallMount ro(box, "ro", 64 << 10);
  if (!ro.mounted()) GTEST_SKIP() << ro.error();
  box.write("ro/f", "AB");
  // The file is written first and the mount is then made read-only, so the input exists but
  // nothing beside it can be created.
  if (::mount(nullptr, box.path("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    GTEST_SKIP() << "cannot remount read-only here: " << std::strerror(errno);
  // -q runs for real and -n dry, and each must fail with the same text.
  for (const char* dry : {"-q", "-n"}) {
    RunOutput o = box.run({dry, "ro/f", "/m"});
    EXPECT_EQ(o.exitCode, 0) << dry;
    EXPECT_EQ(o.err, "Error Opening Output File\nro/f.new: Read-only file system\n") << dry;
    // /z changes the input itself, so here the read-only error names the input, not an output.
    RunOutput z = box.run({dry, "ro/f", "/z", "1"});
    EXPECT_EQ(z.err, "Error Opening Input File\nro/f: Read-only file system\n") << dry;
  }
}

// --backup keeps the original under a second name, made before any work,
// that takes the backup's name only once the result stands.
TEST(Options, BackupKeepsTheOriginal) {
  // With /w and --backup the result takes the file's name and the original bytes move to NAME plus
  // the suffix, "~" by default. A refused run leaves an earlier backup alone, and a split makes no
  // backup.
  const std::string done = complemented("f");
  runCases({
      {"default suffix", kF, {"--backup", "f", "/w", "/m"}, 1, done, "", {{"f", "\xBE\xBD"}, {"f~", "AB"}}},
      {"given suffix", kF, {"--backup=.orig", "f", "/w", "/m"}, 1, done, "", {{"f", "\xBE\xBD"}, {"f.orig", "AB"}}},
      {"an earlier backup is replaced", {{"f", "AB"}, {"f~", "old"}}, {"--backup", "f", "/w", "/m"}, 1, done, "",
       {{"f", "\xBE\xBD"}, {"f~", "AB"}}},
      {"a refused run keeps an earlier backup", {{"f", "AB"}, {"f~", "old"}}, {"--backup", "f", "/w", "/c", "1"}, 0,
       "", usageBox(), {{"f", "AB"}, {"f~", "old"}}},
      {"without /w nothing", kF, {"--backup", "f", "/m"}, 1, done, "", {{"f", "AB"}, {"f.new", "\xBE\xBD"}}},
      {"with a split nothing", kF, {"-q", "--backup", "f", "/w", "/j", "1"}, 1, "", "",
       {{"f", "AB"}, {"f.001", "A"}, {"f.002", "B"}}},
  });
  // Beside the file that is replaced, where the name is a link.
  Sandbox box;
  ::mkdir(box.path("sub").c_str(), 0755);
  // The link points through a relative target, so the edited file and its backup are both in sub,
  // beside the real file.
  box.write("sub/real", "AB");
  ASSERT_EQ(::symlink("sub/real", box.path("l").c_str()), 0);
  EXPECT_EQ(box.run({"-q", "--backup", "l", "/w", "/m"}).exitCode, 1);
  EXPECT_EQ(box.read("sub/real"), "\xBE\xBD");
  EXPECT_EQ(box.read("sub/real~"), "AB");
  // A backup name the folder cannot take is refused before any work.
  const std::string longName(250, 'n');
  box.write(longName, "AB");
  RunOutput tooLong = box.run({"--backup=.backup", longName, "/w", "/m"});
  EXPECT_EQ(tooLong.exitCode, 0);
  EXPECT_EQ(tooLong.err, "Error Renaming Output File\n" + longName + ".backup: File name too long\n");
  EXPECT_EQ(box.read(longName), "AB");
  ::mkdir(box.path("f~").c_str(), 0755);
  box.write("f", "AB");
  RunOutput folder = box.run({"--backup", "f", "/w", "/m"});
  EXPECT_EQ(folder.err, "Error Renaming Output File\nf~: Is a directory\n");
  EXPECT_EQ(box.read("f"), "AB");
}

}  // namespace
