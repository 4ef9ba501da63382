// The catalogue of bad input and faults of `oligocloud mask`, tried on the built program:
// one row per case, with what is set up beside the run, the exit status and a piece of
// standard error. Whatever the row, the inputs are left as they were; a failed run also
// leaves standard output empty and the directory exactly as it found it (the earlier
// results whole, no new or temporary file), and names its fault in one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;
using testutil::write_gzip;

struct Row {
  const char* name;
  std::string setup;    // shell commands run in the directory before the run
  std::string command;  // what follows `oligocloud mask`, redirections included
  int status;
  std::string message;  // a piece of standard error
  bool unprivileged = false;           // run as an ordinary user (the file modes matter)
  bool limits_address_space = false;   // the sanitizers need more address space than that
  std::string shell = {};  // run in the same shell just before the program (limits, traps)
};

// Shell text that waits until the temporary file of `name` exists, so that a signal sent
// next finds the run with a file under way, however fast or slow the machine.
std::string once_writing(const std::string& name) {
  return "until ls " + name + ".partial-* >/dev/null 2>&1; do sleep 0.01; done; ";
}

// An interrupt sent while the run waits, a file written and the masked genome blocked on
// a FIFO that no one reads: the run (through timeout, which passes the signal on) ends by
// that signal.
Row interrupted(const char* name, const std::string& signal, int number) {
  return {name, "mkfifo m.fifo",
          "g.fa -o r.bed --gff3 r.gff3 --masked m.fifo & " + once_writing("r.gff3") + "kill -" +
              signal + " $!; wait $!",
          128 + number, ""};
}

// Standard output a FIFO whose one reader is gone before the run starts: the run's first
// write to it finds a closed pipe.
constexpr char kClosedPipe[] = " 3<>p.fifo 4>p.fifo 3<&- >&4";

std::string good_genome() { return testutil::six_copies_genome("chr1 a test record"); }

// What every run finds in its directory: the inputs, the results of an earlier run under
// the names the rows write to, and a directory for --keep holding a file under the name a
// kept file would take (k is 11 for genomes this small).
void fill_directory(const TempDir& dir, const std::string& genome) {
  write_file(dir / "g.fa", genome);
  write_gzip(dir / "g.fa.gz", genome);
  const std::string gz = read_file(dir / "g.fa.gz");
  write_file(dir / "cut.fa.gz", gz.substr(0, gz.size() / 2));
  std::string corrupt = gz;
  for (size_t i = 20; i < 60 && i < corrupt.size(); ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
  write_file(dir / "corrupt.fa.gz", corrupt);
  write_file(dir / "empty.fa", "");
  write_file(dir / "text.fa", "just some text\n");
  write_file(dir / "nohead.fa", "ACGTACGT\n>a\nACGTACGT\n");
  write_file(dir / "noname.fa", ">\nACGTACGTACGTTTGA\n");
  write_file(dir / "twice.fa", ">a\nACGTACGTAC\n>a\nACGTTTGA\n");
  write_file(dir / "reads.fq", "@read1\nACGTACGTACGT\n+\nIIIIIIIIIIII\n");
  // ">a" and a line of letters in UTF-16 with its byte-order mark, and a zstd frame.
  static const char kUtf16[] = "\xff\xfe>\0a\0\n\0A\0C\0G\0T\0\n\0";
  static const char kZstd[] = "\x28\xb5\x2f\xfd\x24\x08\x41\x00\x00>a\nACGT\n";
  write_file(dir / "utf16.fa", std::string(kUtf16, sizeof kUtf16 - 1));
  write_file(dir / "g.fa.zst", std::string(kZstd, sizeof kZstd - 1));
  for (const char* name : {"r.bed", "r.gff3", "r.json", "r.html", "r.histo", "r.masked.fa"})
    write_file(dir / name, std::string("earlier ") + name + "\n");
  fs::create_directory(dir / "k");
  write_file(dir / "k/counts11.txt", genome);
}

// Every file under the directory, by its path there, with a digest of its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_symlink() || !entry.is_regular_file()) {
      files[name] = "(not a regular file)";
      continue;
    }
    std::error_code ec;
    const auto perms = fs::status(entry.path(), ec).permissions();
    files[name] = (perms & fs::perms::owner_read) != fs::perms::none
                      ? testutil::digest(read_file(entry.path()))
                      : "(unreadable)";
  }
  return files;
}

const char* const kInputs[] = {"g.fa", "g.fa.gz", "k/counts11.txt"};

TEST(MaskBadInput, Catalogue) {
  const std::vector<Row> rows = {
      // The genome.
      {"a missing genome", "", "missing.fa", 1, "cannot open the genome 'missing.fa'"},
      {"an empty genome", "", "empty.fa", 1, "'empty.fa' is empty"},
      {"text that is not FASTA", "", "text.fa", 1, "is not FASTA"},
      {"sequence before the first header", "", "nohead.fa", 1, "is not FASTA"},
      {"a header without a name", "", "noname.fa", 1, "record 1 has no name"},
      {"two records of one name", "", "twice.fa", 1, "two records named 'a'"},
      {"a truncated gzip stream", "", "cut.fa.gz", 1, "damaged gzip"},
      {"a corrupt gzip stream", "", "corrupt.fa.gz", 1, "damaged gzip"},
      {"FASTQ", "", "reads.fq", 1, "is not FASTA"},
      {"UTF-16 text", "", "utf16.fa", 1, "is not FASTA"},
      {"a zstd stream", "", "g.fa.zst", 1, "is not FASTA"},
      // samtools faidx refuses the first; it would count the bytes of the second as letters.
      {"carriage returns alone as line ends", "printf '>a\\rACGTACGTAC\\rACGT\\r' > mac.fa",
       "mac.fa", 1, "the genome 'mac.fa' uses carriage returns alone as line ends (line 1)"},
      {"a comment line", "printf '>a\\nACGTACGTAC\\n;note\\nACGT\\n' > comment.fa",
       "comment.fa", 1, "the genome 'comment.fa', line 3: a sequence line begins with \";\""},
      {"a directory", "", "k", 1, "not a regular file"},
      {"a device", "", "/dev/zero", 1, "not a regular file"},
      // A pipe is read as standard input is, whether its writer opens it first or last;
      // one that its writer closes without a byte is empty.
      // (The writer gives up after a while, so that a reader that has gone cannot hang it.)
      {"a FIFO that its writer leaves empty", "mkfifo pipe.fa",
       "pipe.fa & timeout 60 sh -c ': > pipe.fa'; wait $!", 1, "'pipe.fa' is empty"},
      {"a FIFO whose writer comes late", "mkfifo pipe.fa",
       "pipe.fa -o r.bed & sleep 0.2; timeout 60 sh -c 'cat g.fa > pipe.fa'; wait $!", 0, ""},
      {"a dangling link", "ln -s nothing.fa dangling.fa", "dangling.fa", 1,
       "cannot open the genome 'dangling.fa'"},
      {"an unreadable genome", "cp g.fa locked.fa && chmod 000 locked.fa", "locked.fa", 1,
       "cannot open the genome 'locked.fa'", true},
      // An output over the genome, by every route.
      {"the BED over the genome", "", "g.fa -o g.fa", 1, "would overwrite the genome"},
      {"the GFF3 over the genome", "", "g.fa --gff3 g.fa", 1, "would overwrite the genome"},
      {"the masked copy over the genome", "", "g.fa --masked g.fa", 1,
       "would overwrite the genome"},
      {"the JSON over the genome by another path", "", "g.fa --json ./k/../g.fa", 1,
       "would overwrite the genome"},
      {"the HTML report over the genome", "", "g.fa --html g.fa", 1, "would overwrite the genome"},
      {"the spectrum over the genome", "", "g.fa --histo g.fa", 1, "would overwrite the genome"},
      {"an output through a link to the genome", "ln -s g.fa link.fa", "g.fa -o link.fa", 1,
       "would overwrite the genome"},
      {"an output that is a hard link of the genome", "ln g.fa hard.fa", "g.fa -o hard.fa", 1,
       "would overwrite the genome"},
      {"a gzip genome under its output", "", "g.fa.gz --masked g.fa.gz", 1,
       "would overwrite the genome"},
      // The files written beside those named.
      {"the MultiQC file over the genome", "cp g.fa g_mqc.json", "g_mqc.json --json g.json", 1,
       "the MultiQC file of the JSON summary 'g_mqc.json' would overwrite the genome"},
      {"an index of the masked genome over the genome", "cp g.fa m.fa.gz.gzi",
       "m.fa.gz.gzi --masked m.fa.gz", 1, "would overwrite the genome"},
      // The indexes other programs keep beside the genome.
      {"the masked genome over the index of the genome", "", "g.fa.gz --masked g.fa.gz.fai", 1,
       "the masked genome 'g.fa.gz.fai' would overwrite the index of the genome; give it "
       "another name"},
      {"the HTML report over the index of a plain genome", "samtools faidx g.fa",
       "g.fa --html g.fa.fai", 1, "would overwrite the index of the genome"},
      {"the BED over the BGZF index of the genome", "", "g.fa.gz -o ./g.fa.gz.gzi", 1,
       "would overwrite the BGZF index of the genome"},
      // The names of the --keep files hold k, here chosen from the genome's size (11).
      {"a kept file over the genome", "", "k/counts11.txt --keep k", 1,
       "would overwrite the genome"},
      // Outputs over each other.
      {"two outputs of one name", "", "g.fa --gff3 r.json --json r.json", 1, "same file"},
      {"an output over the index of the masked genome", "", "g.fa --masked m.fa.gz -o m.fa.gz.fai",
       1, "the BED file and the index of the masked genome name the same file"},
      {"an output over a kept file", "", "g.fa -o k/assign11.txt --keep k", 1, "same file"},
      {"a kept file over an output, k given", "", "g.fa -k 11 --json k/clouds11.txt --keep k", 1,
       "same file"},
      // Memory: a run that cannot fit its limit is refused before its tables are made.
      {"--memory below what the tables of k letters need", "", "g.fa -k 16 --memory 100M -o r.bed",
       1, "more than --memory of 100 MiB allows"},
      // Where the outputs go.
      {"an output in a missing directory", "", "g.fa -o nowhere/r.bed", 1, "nowhere"},
      {"a missing directory for --keep", "", "g.fa --keep nowhere", 1, "does not exist"},
      // Closed, standard output would be the first file opened: the GFF3 file here.
      {"standard output closed", "", "g.fa --gff3 r.gff3 >&-", 1, "standard output is closed"},
      {"standard input closed, the genome read from it", "", "- --gff3 r.gff3 <&-", 1,
       "standard input is closed: there is no genome to read as '-'"},
      // Threads that a limit lets not start slow the run, which says so (each thread's stack
      // takes the size of the stack limit, here 1 GB of the 2.5 GB allowed).
      {"threads that cannot all be started", "", "-t 4 g.fa", 0,
       "of the 4 threads asked for could be started (a limit on processes or memory)", false,
       true, "ulimit -s 1000000; ulimit -v 2500000; "},
      // Input that runs but can hardly be meant: a warning, and the run goes on.
      {"records all shorter than k", "printf '>a\\nACGTACG\\n>b\\nACGTAC\\n' > short.fa",
       "short.fa", 0, "warning: every record of 'short.fa' is shorter than k (11 letters)"},
      {"records named like BED comments and headers",
       "for n in '#one' track1 browser1 trackx; do sed \"s/^>chr1/>$n/\" g.fa; done > named.fa",
       "named.fa", 0,
       "warning: BED readers skip lines that begin with '#', 'track' or 'browser' as comments "
       "and headers, so they will not see the regions of the records '#one', 'track1', "
       "'browser1' and 1 more"},
      {"every window a repeat", "", "--percent 0 g.fa", 0,
       "warning: --percent 0 counts every window as a repeat"},
      {"--hard without --masked", "", "--hard g.fa", 0,
       "warning: --hard has no effect without --masked"},
      {"an output that is a directory", "", "g.fa --gff3 k", 1,
       "cannot write the GFF3 file 'k': it is a directory"},
      {"a kept file that is a directory", "mkdir kk kk/assign11.txt", "g.fa --keep kk", 1,
       "cannot write the assignment file kept 'kk/assign11.txt': it is a directory"},
      // The temporary name is longer than the final one: it is shortened to fit.
      {"a name of 255 bytes", "", "g.fa --gff3 " + std::string(255, 'n'), 0, ""},
      {"a name of 256 bytes", "", "g.fa --gff3 " + std::string(256, 'n'), 1,
       "is 256 bytes long, longer than the 255 its directory allows"},
      // A write that fails, after other files were written: none is put in place.
      {"a file size limit reached by the masked genome", "",
       "g.fa -o r.bed --gff3 r.gff3 --masked r.masked.fa", 1, "File too large", false, false,
       "ulimit -f 4; "},
      {"a full disk under the masked genome", "", "g.fa -o r.bed --gff3 r.gff3 --masked /dev/full",
       1, "No space left on device"},
      {"a full disk with --keep", "mkdir kk && echo earlier > kk/clouds11.txt",
       "g.fa --keep kk --json r.json --masked /dev/full", 1, "No space left on device"},
      // Interrupts: every temporary file is removed and the status names the signal.
      interrupted("an interrupt", "INT", 2),
      interrupted("a termination", "TERM", 15),
      interrupted("a hang-up", "HUP", 1),
      // The BED lines go out before any named file is put in place, so that a failure
      // there leaves them all as they were. A closed pipe ends the run by SIGPIPE,
      // silently as it ends any filter; with SIGPIPE ignored by the caller, the failed
      // write is reported.
      {"standard output a closed pipe", "mkfifo p.fifo",
       std::string("g.fa --gff3 r.gff3") + kClosedPipe, 128 + 13, ""},
      {"standard output a closed pipe, SIGPIPE ignored", "mkfifo p.fifo",
       std::string("g.fa --gff3 r.gff3") + kClosedPipe, 1,
       "cannot write 'standard output': Broken pipe", false, false, "trap '' PIPE; "},
      {"standard output a full disk", "",
       "g.fa --gff3 r.gff3 --library r.histo --masked r.masked.fa >/dev/full", 1,
       "cannot write 'standard output': No space left on device"},
      // Options.
      {"an output other than the BED on standard output", "", "--json - g.fa", 2,
       "option '--json' cannot write to standard output ('-')"},
      {"the masked genome on standard output, the genome read from it", "",
       "--masked - - < g.fa", 2, "option '--masked' cannot write to standard output ('-')"},
      {"no genome", "", "", 2, "oligocloud mask --help"},
      {"two genomes", "", "g.fa g.fa.gz", 2, "oligocloud mask --help"},
      {"an unknown option", "", "--frobnicate g.fa", 2, "oligocloud mask --help"},
      {"an oligo length too long", "", "-k 17 g.fa", 2, "oligocloud mask --help"},
      {"an oligo length too short", "", "-k 2 g.fa", 2, "oligocloud mask --help"},
      {"a percentage over 100", "", "--percent 101 g.fa", 2, "oligocloud mask --help"},
      {"a window of 0", "", "--window 0 g.fa", 2, "oligocloud mask --help"},
      {"a number that is not one", "", "--class-c x g.fa", 2, "oligocloud mask --help"},
      {"a share of 0", "", "--max-share 0 g.fa", 2, "oligocloud mask --help"},
      {"an option without its value", "", "g.fa -o", 2, "oligocloud mask --help"},
      {"a value given to a switch", "", "--hard=1 g.fa", 2, "oligocloud mask --help"},
  };
  const std::string genome = good_genome();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (row.limits_address_space) continue;
#endif
    TempDir dir;
    fill_directory(dir, genome);
    if (!row.setup.empty()) {
      ASSERT_EQ(testutil::run_in(dir.path(), row.setup).status, 0);
    }
    std::string program = std::string("'") + OLIGOCLOUD_BIN + "'";
    if (row.unprivileged && geteuid() == 0) {
      // The modes of files do not bind root: run as nobody, who may work in the directory.
      fs::permissions(dir.path(), fs::perms::all);
      program = "setpriv --reuid=65534 --regid=65534 --clear-groups " + program;
    }
    const std::map<std::string, std::string> before = snapshot(dir.path());
    const auto r = testutil::run_in(
        dir.path(), row.shell + "timeout 60 " + program + " mask -q " + row.command);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    for (const char* name : kInputs) {
      EXPECT_EQ(testutil::digest(read_file(dir / name)), before.at(name)) << name;
    }
    if (r.status == 0) continue;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(dir.path()), before);
    if (r.status == 1) {  // one line of its own names the fault
      EXPECT_EQ(testutil::failure_lines(r.err), 1u) << r.err;
    }
  }
}

}  // namespace
