// The memory the system, and the job's cgroup, can give.
#include "core/largetable.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

#include "core/decimal.h"

namespace {

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
// cgroup v1 writes "no limit" as the largest page-aligned 63-bit number (or near it);
// no machine has a sixteenth of that.
constexpr uint64_t kNoRealLimit = uint64_t{1} << 60;

uint64_t mem_available(const std::string& path) {
  std::ifstream meminfo(path);
  std::string key;
  uint64_t kib = 0;
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") return kib <= kUnlimited / 1024 ? kib * 1024 : kUnlimited;
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return kUnlimited;
}

// The number that a cgroup file holds, or nothing when it cannot be read or holds another
// word ("max", the v2 spelling of no limit).
std::optional<uint64_t> cgroup_number(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word)) return std::nullopt;
  return parse_decimal(word, kUnlimited);
}

// The room under the limit of one cgroup directory: the limit less what it uses (the
// limit itself without a `usage_file`).
uint64_t room_in(const std::string& dir, const char* limit_file, const char* usage_file) {
  const std::optional<uint64_t> limit = cgroup_number(dir + "/" + limit_file);
  if (!limit || *limit >= kNoRealLimit) return kUnlimited;
  if (usage_file == nullptr) return *limit;
  return *limit - std::min(*limit, cgroup_number(dir + "/" + usage_file).value_or(0));
}

// The least room in the cgroup at `path` under `mount` and in each one above it: a job's
// limit is often set on a parent. Directories that are not there (a path of the host seen
// from inside a container) count as no limit.
uint64_t room_up_from(const std::string& mount, std::string path, const char* limit_file,
                      const char* usage_file) {
  uint64_t room = kUnlimited;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    room = std::min(room, room_in(mount + (path == "/" ? "" : path), limit_file, usage_file));
    const size_t slash = path.rfind('/');
    if (path.empty() || path == "/" || slash == std::string::npos) return room;
    path.resize(slash == 0 ? 1 : slash);
  }
}

// The room under the memory limits of the process's cgroups (the least limit when
// `limit_only`), from the lines "id:controllers:path" of /proc/self/cgroup: "0::path" is
// the v2 hierarchy, a line whose controllers include "memory" the v1 memory hierarchy.
uint64_t cgroup_room(const MemoryFiles& files, bool limit_only = false) {
  std::ifstream in(files.own_cgroups);
  std::string line;
  uint64_t room = kUnlimited;
  while (std::getline(in, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') continue;
    if (controllers.empty() && line.compare(0, first, "0") == 0) {
      room = std::min(room, room_up_from(files.cgroup_root, path, "memory.max",
                                         limit_only ? nullptr : "memory.current"));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
      if (name == "memory")
        room = std::min(room, room_up_from(files.cgroup_root + "/memory", path,
                                           "memory.limit_in_bytes",
                                           limit_only ? nullptr : "memory.usage_in_bytes"));
  }
  return room;
}

}  // namespace

namespace {
std::atomic<uint64_t> memory_cap{0};
}  // namespace

uint64_t available_memory(const MemoryFiles& files) {
  const uint64_t cap = memory_cap.load();
  return std::min({mem_available(files.meminfo), cgroup_room(files), cap != 0 ? cap : kUnlimited});
}

void cap_available_memory(uint64_t bytes) { memory_cap.store(bytes); }

uint64_t cgroup_memory_limit(const MemoryFiles& files) { return cgroup_room(files, true); }

uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

uint64_t peak_resident_bytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}
