// The save's look at the base as its file server holds it now, past the
// caches of this machine (platform/dos/dos_fresh.h): fresh descriptors of
// the message file and its index, the check before each write that the base
// is still the save's own, and after a failure whether the files are as the
// save's journal describes them.
#pragma once

#include <cstdint>

#include "msgbase/journal.h"

struct base_view {
    int msg = -1;
    int ndx = -1;
    bool owned = false;  // descriptors of its own (else the handles themselves)
};

// On a file server (`served`), opens a fresh descriptor of each file the
// handles hold; on a local file system, whose one cache every process
// shares, the handles themselves serve. False when one did not open: err
// set, index_failed telling which.
bool open_base_view(base_view& v, int msg, int ndx, bool served, std::uint16_t& err, bool& index_failed);
void close_base_view(base_view& v);

// The record lock on the base header taken again on `msg` (a file server
// that dropped it and gave it to another refuses), and the base header read
// through the view still `expected` (`bytes` long).
bool base_still_held(int msg, const base_view& v, const std::uint8_t* expected, std::int32_t bytes);

// Whether the files under two handles, read fresh, hold what journal j
// describes: the base header the save wrote, or the one it found (`found`,
// `found_bytes`) when its "LOCKED" never went out, and files grown by no
// more than the save meant to add.
bool files_as_journal_says(int msg, int ndx, const save_journal& j, const std::uint8_t* found,
                           std::int32_t found_bytes);
