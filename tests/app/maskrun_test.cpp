#include "app/maskrun.h"

#include <gtest/gtest.h>

#include "library/alignerfault.h"
#include "test_util.h"

namespace {

// Memory that runs out where each thread holds buffers of its own: the failure says that
// fewer threads need less, when there are several; with one, it says no more than that.
TEST(MaskRun, RunningOutOfMemoryWithSeveralThreadsAdvisesFewer) {
  testutil::TempDir dir;
  testutil::write_file(dir / "g.fa", testutil::six_copies_genome("chr1"));
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    MaskSettings settings;
    settings.genome = dir / "g.fa";
    settings.outputs.bed_file = dir / "r.bed";
    settings.quiet = true;
    settings.threads = threads;
    const AlignerAllocationFault fault;
    const Status done = run_mask(settings);
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.memory_short());
    EXPECT_EQ(done.detail(), threads == 1 ? "out of memory building the family library"
                                          : "out of memory building the family library; each "
                                            "of the 2 threads holds buffers of its own: fewer "
                                            "threads (-t) need less memory");
  }
  EXPECT_EQ(dir.files(), std::vector<std::string>{"g.fa"});
}

}  // namespace
