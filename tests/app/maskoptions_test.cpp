/*
 * Checks how a list of command-line words becomes either mask settings, a request for help or the
 * version, or an error text. The cases sit in tables, and a loop in each test sends a row's words
 * through parse() and compares the result with the row. Accepted rows are compared as text made by
 * describe(), with the expected side built by changing a default MaskSettings. Refused rows
 * compare the whole error message, so a change of wording or of a limit in the parser has to be
 * made here too.
 */
#include "app/maskoptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Takes its words by value because the parser wants mutable char pointers: the copy gives it
// writable, null-terminated text and leaves the caller's table untouched. The words are the
// arguments alone, with no program name in front.
MaskArguments parse(std::vector<std::string> words) {
  std::vector<char*> args;
  // The reference matters: a loop over copies would store pointers to strings that die at the end
  // of each turn. The vector of words must not grow after this either, since moving short strings
  // would move their characters.
  for (std::string& word : words) args.push_back(word.data());
  // The words are destroyed on return, while the tests go on to read the result, so what they read
  // from it must not point into the arguments.
  return parse_mask_arguments(args);
}

// Every setting on one line, so that a case shows all that differs, not the first field.
std::string describe(const MaskSettings& m) {
  // Names are printed in quotes so that an empty one still shows as ''. Flags come out as 0 or 1,
  // and the three class limits in the order c/b/a, for example 3/5/2147483647. A setting that is
  // not printed here is not compared by the test of accepted forms.
  const MaskOutputFiles& o = m.outputs;
  std::ostringstream s;
  s << "genome '" << m.genome << "' bed '" << o.bed_file << "' gff3 '" << o.gff3_file
    << "' masked '" << o.masked_file << "' json '" << o.json_file << "' html '" << o.html_file
    << "' histo '" << o.histo_file << "' keep '" << o.keep_dir << "' hard " << o.hard_mask
    << " quiet " << m.quiet << " k " << m.k << " core " << m.core_threshold << " classes "
    << m.classes.c << "/" << m.classes.b << "/" << m.classes.a << " window " << m.window
    << " percent " << m.percent << " max-share " << m.max_share << " threads " << m.threads
    << " memory " << m.memory_bytes << " no-library-pass " << m.no_library_pass << " sensitive "
    << m.sensitive;
  return s.str();
}

TEST(MaskOptions, AcceptedFormsFillTheirSettings) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(MaskSettings&)> expected;  // applied to the defaults and genome g.fa
  };
  // A row whose function does nothing expects the defaults, so '-o -' must leave the same BED name
  // as giving no -o. Sizes count in powers of 1024 and the suffix may be lower case: 512m is 512
  // << 20, or 536870912 bytes. The uint64_t is needed because 8 << 30 does not fit an int. The k
  // written as 016 is decimal 16, not octal 14.
  const Case cases[] = {
      {{"g.fa"}, [](MaskSettings&) {}},
      {{"--memory", "8G", "g.fa"}, [](MaskSettings& m) { m.memory_bytes = uint64_t{8} << 30; }},
      {{"--memory=512m", "g.fa"}, [](MaskSettings& m) { m.memory_bytes = uint64_t{512} << 20; }},
      {{"--memory", "100000000", "g.fa"}, [](MaskSettings& m) { m.memory_bytes = 100000000; }},
      {{"--no-library-pass", "g.fa"}, [](MaskSettings& m) { m.no_library_pass = true; }},
      {{"--sensitive", "g.fa"}, [](MaskSettings& m) { m.sensitive = true; }},
      {{"-k", "12", "g.fa"}, [](MaskSettings& m) { m.k = 12; }},
      {{"g.fa", "--oligo-length=016"}, [](MaskSettings& m) { m.k = 16; }},
      {{"-o", "r.bed", "g.fa", "-o", "-"}, [](MaskSettings&) {}},  // the last one counts
      {{"--output=-", "g.fa"}, [](MaskSettings&) {}},
      {{"--output", "r.bed", "g.fa"}, [](MaskSettings& m) { m.outputs.bed_file = "r.bed"; }},
      // Only the BED file reads "-" as standard output; a file of that name is "./-".
      {{"--gff3", "./-", "g.fa"}, [](MaskSettings& m) { m.outputs.gff3_file = "./-"; }},
      // A value is the next argument, even one that looks like an option.
      {{"-o", "-q", "g.fa"}, [](MaskSettings& m) { m.outputs.bed_file = "-q"; }},
      {{"--masked", "m.fa.gz", "--json=s.json", "--html", "r.html", "--histo", "h.txt",
        "--keep", "kept", "g.fa"},
       [](MaskSettings& m) {
         // Five different names, so that a value stored in the wrong field shows up. The row also
         // mixes the two ways to give a value, as the next word and after '='.
         m.outputs.masked_file = "m.fa.gz";
         m.outputs.json_file = "s.json";
         m.outputs.html_file = "r.html";
         m.outputs.histo_file = "h.txt";
         m.outputs.keep_dir = "kept";
       }},
      {{"-q", "g.fa", "--hard"},
       [](MaskSettings& m) {
         // One flag stands before the genome and one after it: options are still read once the
         // genome has been seen.
         m.quiet = true;
         m.outputs.hard_mask = true;
       }},
      {{"--quiet", "g.fa"}, [](MaskSettings& m) { m.quiet = true; }},
      {{"--core", "7", "--class-c", "3", "--class-b=5", "--class-a", "2147483647", "g.fa"},
       [](MaskSettings& m) {
         m.core_threshold = 7;
         // The braces fill the limits in the order c, b, a. The last value is the largest a 32-bit
         // int holds; one more is refused for --core in the error table.
         m.classes = {3, 5, 2147483647};
       }},
      {{"--window", "1000000", "--percent", "0", "--max-share", "100", "g.fa"},
       [](MaskSettings& m) {
         // These values sit on their limits, which are inclusive: window at its top, percent at
         // its bottom, max-share at its top. The error table holds values just outside, such as
         // 100.5 for max-share.
         m.window = 1000000;
         m.percent = 0;
         m.max_share = 100;
       }},
      {{"--max-share=0.5", "-t", "1024", "g.fa"},
       [](MaskSettings& m) {
         m.max_share = 0.5;
         m.threads = 1024;
       }},
      {{"--threads", "1", "g.fa"}, [](MaskSettings& m) { m.threads = 1; }},
      {{"--", "-x.fa"}, [](MaskSettings& m) { m.genome = "-x.fa"; }},
      // assign(), not = "-": GCC 12 warns wrongly about the latter.
      {{"-"}, [](MaskSettings& m) { m.genome.assign(1, '-'); }},
  };
  for (const Case& c : cases) {
    const MaskArguments parsed = parse(c.args);
    MaskSettings expected;
    expected.genome = "g.fa";
    // Runs after the genome is set to g.fa, so that the rows with another genome, '-x.fa' and '-',
    // can overwrite it.
    c.expected(expected);
    // Adds the row's words to any failure reported until the end of this turn. The checks are
    // EXPECT, so one bad row does not hide the later ones.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.command, MaskCommand::run);
    EXPECT_EQ(describe(parsed.settings), describe(expected));
  }
}

// Words are judged from left to right, and the first that settles the matter wins. Here -h comes
// before the unknown --frobnicate and the second genome, so neither is reported; the error table
// has the reverse, where --frobnicate before --help is an error. A value joined to --help or
// --version is ignored, unlike one joined to --hard.
TEST(MaskOptions, HelpAndVersionAreAnsweredWhateverFollows) {
  struct Case {
    std::vector<std::string> args;
    MaskCommand command;
  };
  const Case cases[] = {
      {{"--help"}, MaskCommand::help},
      {{"g.fa", "-h", "--frobnicate", "b.fa"}, MaskCommand::help},
      {{"--help=x"}, MaskCommand::help},
      {{"--version"}, MaskCommand::version},
      {{"g.fa", "--version=1"}, MaskCommand::version},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const MaskArguments parsed = parse(c.args);
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.error, "");
  }
}

// Builds the message expected when an option other than the BED output is given '-'. The option is
// the name alone, even where the row joins the value: '--masked=-' is reported as '--masked'.
std::string on_standard_output(const std::string& option) {
  return "option '" + option + "' cannot write to standard output ('-'), which carries the BED "
         "lines; give it a name (./- for one that is '-')";
}

TEST(MaskOptions, UsageErrorsNameTheOptionAndTheValue) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Number rows probe both sides of a range and text that is not purely digits, such as '+12' or
  // '1.5'. The 20-digit k is too large even for 64 bits. 99999999999T has digits that fit, but
  // times 2^40 it passes 2^64, so the multiplication must be checked as well. For max-share, nan
  // needs care because comparisons such as nan <= 0 and nan > 100 are both false. Messages quote
  // the option as typed, -k or --oligo-length.
  const Case cases[] = {
      {{}, "no genome file given"},
      {{"-q", "--hard"}, "no genome file given"},
      {{"a.fa", "b.fa"}, "more than one genome given ('a.fa' and 'b.fa')"},
      {{"a.fa", "--", "--"}, "more than one genome given ('a.fa' and '--')"},
      {{""}, "the genome file name is empty"},
      {{"--frobnicate", "a.fa"}, "unknown option '--frobnicate'"},
      {{"--frobnicate", "--help"}, "unknown option '--frobnicate'"},
      {{"-k=12", "a.fa"}, "unknown option '-k=12'"},  // only long names take "=value"
      {{"-qk", "12", "a.fa"}, "unknown option '-qk'"},
      {{"--=x", "a.fa"}, "unknown option '--'"},
      {{"a.fa", "-o"}, "option '-o' needs a value"},
      {{"a.fa", "--keep"}, "option '--keep' needs a value"},
      {{"a.fa", "-o", ""}, "option '-o' needs a file name"},
      {{"a.fa", "--gff3="}, "option '--gff3' needs a file name"},
      // Standard output is the BED's: no other output goes there, nor makes a file "-".
      {{"a.fa", "--gff3", "-"}, on_standard_output("--gff3")},
      {{"a.fa", "--masked=-"}, on_standard_output("--masked")},
      {{"-", "--json", "-"}, on_standard_output("--json")},
      {{"a.fa", "--html", "-"}, on_standard_output("--html")},
      {{"a.fa", "--histo", "-"}, on_standard_output("--histo")},
      {{"a.fa", "--library", "-"}, on_standard_output("--library")},
      {{"a.fa", "--out", "-"}, on_standard_output("--out")},
      {{"a.fa", "--tbl", "-"}, on_standard_output("--tbl")},
      {{"a.fa", "--keep", "-"}, on_standard_output("--keep")},
      {{"--hard=1", "a.fa"}, "option '--hard' takes no value"},
      {{"--quiet=", "a.fa"}, "option '--quiet' takes no value"},
      {{"--sensitive", "--no-library-pass", "a.fa"},
       "option '--sensitive' tunes the library search, which '--no-library-pass' leaves out"},
      {{"-k", "2", "a.fa"}, "option '-k' takes a whole number from 3 to 16, not '2'"},
      {{"--oligo-length=17", "a.fa"},
       "option '--oligo-length' takes a whole number from 3 to 16, not '17'"},
      {{"-k", "+12", "a.fa"}, "option '-k' takes a whole number from 3 to 16, not '+12'"},
      {{"-k", "", "a.fa"}, "option '-k' takes a whole number from 3 to 16, not ''"},
      {{"-k", "99999999999999999999", "a.fa"},
       "option '-k' takes a whole number from 3 to 16, not '99999999999999999999'"},
      {{"--percent", "101", "a.fa"},
       "option '--percent' takes a whole number from 0 to 100, not '101'"},
      {{"--window", "0", "a.fa"},
       "option '--window' takes a whole number from 1 to 1000000, not '0'"},
      {{"--core", "2147483648", "a.fa"},
       "option '--core' takes a whole number from 1 to 2147483647, not '2147483648'"},
      {{"--class-c", "x", "a.fa"},
       "option '--class-c' takes a whole number from 1 to 2147483647, not 'x'"},
      {{"--class-a=1.5", "a.fa"},
       "option '--class-a' takes a whole number from 1 to 2147483647, not '1.5'"},
      {{"-t", "0", "a.fa"}, "option '-t' takes a whole number from 1 to 1024, not '0'"},
      {{"--threads", "1025", "a.fa"},
       "option '--threads' takes a whole number from 1 to 1024, not '1025'"},
      {{"--max-share", "0", "a.fa"},
       "option '--max-share' takes a per cent above 0 and at most 100, not '0'"},
      {{"--max-share", "100.5", "a.fa"},
       "option '--max-share' takes a per cent above 0 and at most 100, not '100.5'"},
      {{"--max-share=nan", "a.fa"},
       "option '--max-share' takes a per cent above 0 and at most 100, not 'nan'"},
      {{"--max-share", "5%", "a.fa"},
       "option '--max-share' takes a per cent above 0 and at most 100, not '5%'"},
      {{"--memory", "8Q", "a.fa"},
       "option '--memory' takes a size of at least 64M (bytes, or with K, M, G or T), not '8Q'"},
      {{"--memory", "63M", "a.fa"},
       "option '--memory' takes a size of at least 64M (bytes, or with K, M, G or T), not '63M'"},
      {{"--memory=G", "a.fa"},
       "option '--memory' takes a size of at least 64M (bytes, or with K, M, G or T), not 'G'"},
      {{"--memory", "99999999999T", "a.fa"},
       "option '--memory' takes a size of at least 64M (bytes, or with K, M, G or T), not "
       "'99999999999T'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const MaskArguments parsed = parse(c.args);
    EXPECT_EQ(parsed.error, c.error);
    // A refused command line still carries the command run, just like a good one, so a caller has
    // to look at error before acting on command.
    EXPECT_EQ(parsed.command, MaskCommand::run);
  }
}

}  // namespace
