// The temporary files that results are written under, known to the handler of the
// signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE): it removes them
// before the process ends, so that no "<name>.partial-XXXXXX" outlives an interrupted run.
// While a set of results is being renamed into place those signals are held, so that the
// set is never left half renamed.
#pragma once

#include <cstddef>
#include <string>

// Installs the handler for each of the five signals that the program was not started
// with ignored: a hang-up under nohup, or an interrupt sent to a background job, stays
// ignored as the caller asked; with SIGPIPE ignored, a write to a closed pipe fails with
// EPIPE and is reported like any failed write. The handler removes every temporary file
// that is still registered, then ends the process by the same signal, so that the exit
// status says which one.
void remove_temporaries_on_signals();

// From hold_ending_signals() to release_ending_signals() (called from one thread), an
// ending signal that arrives, in whichever thread it lands, is held instead of acted on;
// the release then acts on the first one held: the temporary files left are removed and
// the process ends by that signal. Between the two, only renames and a few other system
// calls should run.
void hold_ending_signals();
void release_ending_signals();

// Both, for a scope.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() { hold_ending_signals(); }
  ~EndingSignalsHeld() { release_ending_signals(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// A file under a fresh name beside its final name, "<name>.partial-XXXXXX", registered
// for the signal handler from the moment it exists until it is renamed into place or
// removed. Removed by the destructor when not put in place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  // Creates the file exclusively (mkstemp: nothing planted under the name is opened) and
  // returns its descriptor, or -1 with errno set.
  int create(const std::string& final_path);
  // Renames the file to its final name: 0, or -1 with errno set (it stays registered).
  int put_in_place();
  void remove();
  const std::string& path() const { return path_; }
  bool exists() const { return slot_ >= 0; }

 private:
  std::string final_path_;
  std::string path_;
  int slot_ = -1;
};

// The template that mkstemp fills in for the temporary file beside `path`, in a directory
// that allows names of up to `name_max` bytes: the last component of `path` followed by
// ".partial-XXXXXX", that component cut short (at a character boundary of UTF-8) when
// the whole would be longer, so that any name the directory takes can be written.
std::string temporary_template(const std::string& path, size_t name_max);
