#include "io/outputset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "io/outputfile.h"
#include "io/tempfiles.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// A compressed genome, its index, and a BED file: the names an earlier run left.
const char* const kNames[] = {"r.fa.gz", "r.fa.gz.fai", "r.bed"};

void write_earlier(const TempDir& dir) {
  for (const char* name : kNames) write_file(dir / name, std::string("old ") + name);
}

// The files of a new run written under their temporary names, ready to be put in place;
// the genome's earlier index goes before the genome is renamed.
struct NewSet {
  std::unique_ptr<ReplacingFile> files[3];
  std::vector<PlacedFile> placed;

  explicit NewSet(const TempDir& dir) {
    for (size_t i = 0; i < 3; ++i) {
      files[i] = std::make_unique<ReplacingFile>();
      ReplacingFile& f = *files[i];
      if (!f.open(dir / kNames[i]).ok() || !f.write(std::string("new ") + kNames[i]).ok() ||
          !f.finish().ok())
        ADD_FAILURE() << "cannot write " << kNames[i];
      placed.push_back({dir / kNames[i], [&f] { return f.put_in_place(); }});
    }
    placed[0].stale_first = {dir / "r.fa.gz.fai"};
  }
};

// What the directory holds: every file old, or every one new, and nothing else.
std::string state_of(const TempDir& dir) {
  if (dir.files().size() != 3) return "other files";
  int fresh = 0;
  for (const char* name : kNames) fresh += read_file(dir / name) == std::string("new ") + name;
  return fresh == 3 ? "new" : fresh == 0 ? "old" : "mixed";
}

// A signal that would end the run, arriving at the first rename or between two, is acted
// on once the last is done: the run ends by it with every file new.
TEST(OutputSetDeathTest, AnEndingSignalDuringTheRenamesWaitsForTheLast) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const size_t at : {size_t{0}, size_t{1}, size_t{2}}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " before rename " + std::to_string(at));
      TempDir dir;
      write_earlier(dir);
      EXPECT_EXIT(
          {
            remove_temporaries_on_signals();
            NewSet set(dir);
            set_rename_hook([sig, at](size_t i) {
              if (i == at) raise(sig);
            });
            if (!put_in_place_together(set.placed).ok()) std::_Exit(3);
            std::_Exit(0);  // the signal was lost
          },
          testing::KilledBySignal(sig), "");
      EXPECT_EQ(state_of(dir), "new");
    }
  }
}

// While the files are renamed, the directory is locked against another run doing the same,
// and the genome's earlier index is gone before the new genome is in place; afterwards
// the lock is free and every file new.
TEST(OutputSet, TheRenamesHoldTheDirectoryLockAndRemoveTheStaleIndexFirst) {
  TempDir dir;
  write_earlier(dir);
  NewSet set(dir);
  const int probe = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  std::vector<std::string> seen;
  set_rename_hook([&](size_t i) {
    const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    seen.push_back(
        std::to_string(i) + (locked ? " locked" : " unlocked") +
        (i == 0 ? (std::filesystem::exists(dir / "r.fa.gz.fai") ? ", old index" : ", no index")
                : ""));
  });
  EXPECT_TRUE(put_in_place_together(set.placed).ok());
  set_rename_hook({});
  EXPECT_EQ(seen, (std::vector<std::string>{"0 locked, no index", "1 locked", "2 locked"}));
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
  close(probe);
  EXPECT_EQ(state_of(dir), "new");
}

}  // namespace
