// Putting the files of one run in place together: each written whole under its temporary
// name first, then all renamed as one step that neither a signal nor another run writing
// the same names can cut in two.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"

// A finished file of the set: its final name, what renames it there (nothing to do for one
// written in place), and the earlier files that describe it, such as the .fai and .gzi of a
// compressed genome, removed just before it is renamed so that no reader ever finds the new
// file beside an index of the old one (its own indexes follow it in the set).
struct PlacedFile {
  std::string path;
  std::function<Status()> put_in_place;
  std::vector<std::string> stale_first = {};
};

// Renames the files into place in their order, as one step:
// - the directories that receive them are locked (flock, exclusive, in a fixed order), so
//   that runs writing the same names take their turns and the names end up holding one
//   run's files, never some of each; a file system without such locks goes on unlocked;
// - the signals that end a run are held from the first rename to the last and acted on
//   after it (see hold_ending_signals), so an interrupted run leaves either every earlier
//   file or every new one;
// - the directories are synced after the renames, so that the new names survive a crash.
// A failed rename stops the step and is returned; the files renamed before it stay.
Status put_in_place_together(std::span<const PlacedFile> files);

// For tests: called just before the i-th rename (from 0) of put_in_place_together, with the
// signals held and the directories locked. Empty: none.
void set_rename_hook(std::function<void(size_t)> hook);
