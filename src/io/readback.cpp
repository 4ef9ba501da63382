// Files put in place by this run, by absolute name.
#include "io/readback.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Remembers, for the whole process, which device and inode were put in place under each name, and
// compares a descriptor opened later with that record. Noting, forgetting and checking all turn
// the name into the same key first and touch the map only under one mutex. A name with no record
// passes the check.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

// Names differ in spelling ("counts.txt", "./counts.txt") but not once made absolute and
// normal; a name that cannot be made absolute is kept as given.
std::string key_of(const std::string& path) {
  std::error_code ec;
  // In /data both spellings become "/data/counts.txt". Links are not resolved, so a path through a
  // link has a key of its own.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::mutex& files_lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, FileIdentity>& files_put_in_place() {
  static std::map<std::string, FileIdentity> files;
  return files;
}

}  // namespace

void note_file_put_in_place(const std::string& path, dev_t device, ino_t inode) {
  std::string key = key_of(path);
  std::lock_guard<std::mutex> hold(files_lock());
  // A second file put in place under the name replaces the first record.
  files_put_in_place()[std::move(key)] = {device, inode};
}

void forget_file_put_in_place(const std::string& path) {
  const std::string key = key_of(path);
  std::lock_guard<std::mutex> hold(files_lock());
  files_put_in_place().erase(key);
}

Status check_file_read_back(const std::string& path, int fd, const std::string& what) {
  const std::string key = key_of(path);
  FileIdentity written{};
  {
    std::lock_guard<std::mutex> hold(files_lock());
    const auto it = files_put_in_place().find(key);
    if (it == files_put_in_place().end()) return {};
    // Copied out, so that the lock is not held during fstat() and the entry may be erased
    // meanwhile.
    written = it->second;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return Status::failure("cannot read " + describe_file_error(path));
  if (st.st_dev == written.device && st.st_ino == written.inode) return {};
  return Status::failure(what + " '" + path +
                         "' was replaced by another program after this run wrote it (is "
                         "another run writing the same files?); this run stops rather than "
                         "mix its results with another's");
}
