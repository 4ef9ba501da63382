// The memory a run may take, read from a made-up /proc and cgroup tree, so that no case
// depends on the machine the tests run on.
#include "core/largetable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

// Stands for no figure at all: neither a limit nor a readable amount of free memory.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// Each case builds its own small tree of files, then asks for the room and for the least limit
// separately, because usage lowers the first and not the second.
TEST(AvailableMemory, TheSmallestRoomOfTheSystemAndTheJobsCgroupsAndTheirLeastLimit) {
  struct Case {
    const char* name;
    std::string meminfo;  // empty: no such file
    std::string cgroups;  // of /proc/self/cgroup; empty: no such file
    std::map<std::string, std::string> tree;  // files under the cgroup root
    uint64_t want;
    uint64_t limit = kNone;  // the least limit, whatever is used under it
  };
  // MemAvailable is in units of 1024 bytes, so 1000 kB is the 1024000 expected below. The lines
  // around it must not be taken for it.
  const std::string mem = "MemTotal: 8000 kB\nMemAvailable: 1000 kB\nCached: 5 kB\n";
  // This is 2^63 - 4096, which cgroup v1 shows where no limit is set; it has to come out as kNone,
  // not as a number.
  const std::string v1_none = "9223372036854771712\n";
  // The room is the smallest of MemAvailable and each limit less its usage. With a parent's limit
  // of 300000 and 100000 used, 200000 is left, below the 1024000 of the system, while the limit
  // stays 300000. Usage above a limit gives 0 and does not wrap round. A case that names no limit
  // expects kNone.
  const Case cases[] = {
      {"MemAvailable alone", mem, "", {}, 1024000},
      {"nothing readable", "", "", {}, kNone},
      {"meminfo without MemAvailable", "MemTotal: 8000 kB\n", "", {}, kNone},
      {"v2 without a limit", mem, "0::/job\n", {{"job/memory.max", "max\n"}}, 1024000},
      {"v2 limit less usage", mem, "0::/job\n",
       {{"job/memory.max", "500000\n"}, {"job/memory.current", "100000\n"}}, 400000, 500000},
      {"v2 limit without usage", mem, "0::/job\n", {{"job/memory.max", "500000\n"}}, 500000,
       500000},
      {"v2 limit above MemAvailable", mem, "0::/job\n", {{"job/memory.max", "90000000\n"}},
       1024000, 90000000},
      {"v2 limit on a parent", mem, "0::/a/b\n",
       {{"a/b/memory.max", "max\n"},
        {"a/memory.max", "300000\n"},
        {"a/memory.current", "100000\n"}},
       200000, 300000},
      {"v2 at the root of its namespace", mem, "0::/\n", {{"memory.max", "600000\n"}}, 600000,
       600000},
      {"v2 usage above the limit", mem, "0::/job\n",
       {{"job/memory.max", "500000\n"}, {"job/memory.current", "700000\n"}}, 0, 500000},
      {"v2 limit that is no number", mem, "0::/job\n", {{"job/memory.max", "lots\n"}},
       1024000},
      {"v1 without a limit", mem, "4:memory:/job\n",
       {{"memory/job/memory.limit_in_bytes", v1_none}}, 1024000},
      {"v1 limit less usage, memory among other controllers", mem,
       "2:cpuacct:/\n3:cpu,memory:/job\n",
       {{"memory/job/memory.limit_in_bytes", "600000\n"},
        {"memory/job/memory.usage_in_bytes", "100000\n"}},
       500000, 600000},
      {"v1 path of the host, the limit at the mount", mem, "4:memory:/host/job\n",
       {{"memory/memory.limit_in_bytes", "700000\n"}}, 700000, 700000},
      {"hybrid: v2 without the memory controller, v1 with a limit", mem,
       "4:memory:/job\n0::/job\n", {{"memory/job/memory.limit_in_bytes", "800000\n"}}, 800000,
       800000},
      {"a v1 limit in another controller's hierarchy is not a memory limit", mem,
       "2:cpu:/job\n", {{"cpu/job/memory.limit_in_bytes", "1000\n"}}, 1024000},
      {"malformed lines", mem, "garbage\n4:memory\n0::relative\n",
       {{"memory.max", "1000\n"}}, 1024000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MemoryFiles files{dir / "meminfo", dir / "cgroup", dir / "fs"};
    std::filesystem::create_directory(dir / "fs");
    // An empty text means the file is not created, so these cases exercise a missing file and not
    // an empty one.
    if (!c.meminfo.empty()) write_file(files.meminfo, c.meminfo);
    if (!c.cgroups.empty()) write_file(files.own_cgroups, c.cgroups);
    for (const auto& [name, content] : c.tree) {
      const std::filesystem::path path = dir.path() / "fs" / name;
      // A cgroup path such as a/b needs its parent directories before the file can be written.
      std::filesystem::create_directories(path.parent_path());
      write_file(path, content);
    }
    EXPECT_EQ(available_memory(files), c.want);
    EXPECT_EQ(cgroup_memory_limit(files), c.limit);
    // A cap (--memory) lowers what is there, and never raises it.
    cap_available_memory(300000);
    // Holds for kNone too: with nothing readable the cap itself, 300000, is the answer, while a
    // room of 200000 stays as it is.
    EXPECT_EQ(available_memory(files), std::min<uint64_t>(c.want, 300000));
    // The cap outlasts the call, so it is lifted with 0 before the next case reads its own tree.
    cap_available_memory(0);
    EXPECT_EQ(available_memory(files), c.want);
  }
}

}  // namespace
