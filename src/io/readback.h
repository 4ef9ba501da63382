// The files a run puts in place and reads back later: the stages of a control-file run
// hand their results on through files (the counts, the cloud assignment, the normalised
// genome). Another program, such as a second run given the same file names, may replace
// one of them in between, and reading that file would mix two runs' results without a
// word. So a file read back must still be the very file this run wrote; otherwise the run
// stops and says so.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/status.h"

// Notes that the file of `inode` on `device` is now in place under `path`.
void note_file_put_in_place(const std::string& path, dev_t device, ino_t inode);

// Forgets `path`: for a file whose content follows from its inputs alone (the normalised
// genome), so that one put there by another run is as good as this run's.
void forget_file_put_in_place(const std::string& path);

// Fails when this run put a file in place under `path` and `fd`, just opened by that
// name, is another file. `what` names the file for the message ("the oligo count file").
Status check_file_read_back(const std::string& path, int fd, const std::string& what);
