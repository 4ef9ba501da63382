// The registry of temporary files and the signal handler that removes them.
#include "io/tempfiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr char kTemporarySuffix[] = ".partial-XXXXXX";
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// A run has a handful of temporary files at once (a result file each); the handler reads
// the registry as it is, so it is a fixed array of names with no allocation anywhere.
constexpr int kSlots = 64;
struct Slot {
  bool used = false;
  char path[PATH_MAX] = {};
};
Slot slots[kSlots];

// Held by whoever reads or changes the registry. A change holds it with the ending signals
// blocked in its thread, so that the handler never waits on its own thread; the handler, in
// whichever thread the signal lands, waits for a change in another thread to end (a few
// system calls) and then never lets go, as the process is ending.
std::atomic_flag registry_busy = ATOMIC_FLAG_INIT;

// Read and changed with the registry held: whether ending signals are held, and the first
// one that arrived meanwhile (0: none).
std::atomic<bool> holding{false};
std::atomic<int> held_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read by a signal handler");

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

class RegistryChange {
 public:
  RegistryChange() {
    const sigset_t block = ending_signals();
    pthread_sigmask(SIG_BLOCK, &block, &before_);
    while (registry_busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~RegistryChange() {
    registry_busy.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  RegistryChange(const RegistryChange&) = delete;
  RegistryChange& operator=(const RegistryChange&) = delete;

 private:
  sigset_t before_;
};

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void remove_temporaries_and_end(int sig) {
  while (registry_busy.test_and_set(std::memory_order_acquire)) {
  }
  if (holding.load(std::memory_order_relaxed)) {
    // A set of files is being renamed into place: the signal is acted on once all are.
    if (held_signal.load(std::memory_order_relaxed) == 0)
      held_signal.store(sig, std::memory_order_relaxed);
    registry_busy.clear(std::memory_order_release);
    return;
  }
  for (const Slot& slot : slots)
    if (slot.used) unlink(slot.path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  // Blocked while the handler runs, the signal is delivered again, with its default
  // action, as the handler returns.
  raise(sig);
}

}  // namespace

void remove_temporaries_on_signals() {
  struct sigaction handler {};
  handler.sa_handler = remove_temporaries_and_end;
  // No ending signal interrupts the handler in its own thread: it would wait forever on
  // the registry that its interrupted self holds.
  handler.sa_mask = ending_signals();
  for (int sig : kEndingSignals) {
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      sigaction(sig, &handler, nullptr);
  }
}

void hold_ending_signals() {
  RegistryChange change;
  holding.store(true, std::memory_order_relaxed);
}

void release_ending_signals() {
  int sig = 0;
  {
    RegistryChange change;
    holding.store(false, std::memory_order_relaxed);
    sig = held_signal.exchange(0, std::memory_order_relaxed);
  }
  // In this thread, with nothing held: the handler removes what is left and ends the run.
  if (sig != 0) raise(sig);
}

std::string temporary_template(const std::string& path, size_t name_max) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t suffix = sizeof kTemporarySuffix - 1;
  size_t keep = path.size() - base;
  if (keep + suffix > name_max) {
    keep = name_max > suffix ? name_max - suffix : 0;
    // Not in the middle of a character: its continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(path[base + keep]) & 0xC0) == 0x80) --keep;
  }
  return path.substr(0, base + keep) + kTemporarySuffix;
}

int TemporaryFile::create(const std::string& final_path) {
  remove();
  final_path_ = final_path;
  std::string directory = std::filesystem::path(final_path).parent_path().string();
  if (directory.empty()) directory.assign(1, '.');
  const long name_max = pathconf(directory.c_str(), _PC_NAME_MAX);
  const std::string name =
      temporary_template(final_path, name_max > 0 ? static_cast<size_t>(name_max) : NAME_MAX);
  if (name.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  RegistryChange change;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.used) continue;
    std::memcpy(slot.path, name.c_str(), name.size() + 1);
    const int fd = mkostemp(slot.path, O_CLOEXEC);
    if (fd < 0) return -1;
    slot.used = true;
    slot_ = i;
    path_ = slot.path;
    return fd;
  }
  errno = EMFILE;
  return -1;
}

int TemporaryFile::put_in_place() {
  if (slot_ < 0) {
    errno = ENOENT;
    return -1;
  }
  RegistryChange change;
  if (std::rename(slots[slot_].path, final_path_.c_str()) != 0) return -1;
  slots[slot_].used = false;
  slot_ = -1;
  return 0;
}

void TemporaryFile::remove() {
  if (slot_ < 0) return;
  RegistryChange change;
  unlink(slots[slot_].path);
  slots[slot_].used = false;
  slot_ = -1;
}
