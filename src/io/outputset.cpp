// Renaming the files of a run into place as one step.
#include "io/outputset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <tuple>
#include <utility>

#include "io/tempfiles.h"

namespace {

std::function<void(size_t)>& rename_hook() {
  static std::function<void(size_t)> hook;
  return hook;
}

// An open directory, by its identity.
struct Directory {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

// The directories that receive the files, each once, locked in the order of their
// identities (so two runs with overlapping sets never wait on each other in a circle), and
// closed (which unlocks them) when this goes.
class LockedDirectories {
 public:
  explicit LockedDirectories(std::span<const PlacedFile> files) {
    for (const PlacedFile& file : files) {
      struct stat st {};
      // A device or a FIFO was written in place: nothing is renamed there.
      if (stat(file.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
      add(std::filesystem::path(file.path).parent_path().string());
    }
    std::sort(directories_.begin(), directories_.end(), [](const Directory& a, const Directory& b) {
      return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    // Where the file system has no such locks (some network ones), the run goes on
    // unlocked rather than failing at its last step.
    for (const Directory& d : directories_)
      while (flock(d.fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~LockedDirectories() {
    for (const Directory& d : directories_) ::close(d.fd);
  }
  LockedDirectories(const LockedDirectories&) = delete;
  LockedDirectories& operator=(const LockedDirectories&) = delete;

  // Writes the directories' entries to the disk. A directory that cannot be synced
  // (EINVAL: the file system does not) is no failure: the renames are done.
  void sync() const {
    for (const Directory& d : directories_) fsync(d.fd);
  }

 private:
  void add(std::string name) {
    if (name.empty()) name.assign(1, '.');
    // A directory that cannot be opened for reading (write and search permission alone) is
    // neither locked nor synced; the renames into it work all the same.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      ::close(fd);
      return;
    }
    for (const Directory& d : directories_)
      if (d.device == st.st_dev && d.inode == st.st_ino) {
        ::close(fd);
        return;
      }
    directories_.push_back({fd, st.st_dev, st.st_ino});
  }

  std::vector<Directory> directories_;
};

// Removes an earlier file that describes the one about to be renamed; only a regular
// file, as a device or FIFO under that name is written in place.
void remove_stale(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

}  // namespace

void set_rename_hook(std::function<void(size_t)> hook) {
  rename_hook() = std::move(hook);
}

Status put_in_place_together(std::span<const PlacedFile> files) {
  const LockedDirectories directories(files);
  Status placed;
  {
    const EndingSignalsHeld held;
    for (size_t i = 0; i < files.size() && placed.ok(); ++i) {
      for (const std::string& stale : files[i].stale_first) remove_stale(stale);
      if (rename_hook()) rename_hook()(i);
      placed = files[i].put_in_place();
    }
    directories.sync();
  }
  return placed;
}
