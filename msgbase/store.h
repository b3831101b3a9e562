// Adding a message to the base, safe against a full disk, a failing write,
// a door killed at any point and a node stalled in the middle of a save.
//
// lock_message_base waits for the base and decides; store_message writes;
// unlock_message_base lets the base go. Between the first two nothing is
// read from the caller. The order on disk:
//
//   1. The record lock on the base header (bytes 0..127 of the message
//      file) is taken and held to the end: while a live door holds it, no
//      other door reads or writes the base header. A live holder is waited
//      for ("Network Delay - Message File Busy" every 2 seconds) for at most
//      live_holder_wait_ms, then the base is busy and nothing is written.
//   2. The base header, the index's lock (taken after the base's), and the
//      files' sizes are read fresh, through descriptors of their own that
//      no cache of this machine serves (msgbase/save_view.h): on a shared
//      file system the lock does not make the caches current. A base on a
//      mount where that cannot be made sure is refused (BASE_STALE_MOUNT). A "LOCKED" field under a lock this
//      door could take was left by someone no longer holding it: when the
//      save journal shows it was a door stopped in the middle of a save, its
//      leftovers are cut away and the base is taken over at once; otherwise
//      (another program may be at work) the retry count's 2-second waits
//      run as they always have, and then the base is taken over.
//   3. Everything that can refuse the message is decided before anything is
//      written: a base header whose numbers cannot be trusted, a base past
//      the last record or index entry the door can address.
//   4. The save journal is written, then the base header with "LOCKED" and
//      the old numbers (other programs wait while they see it).
//   5. The message's header and text blocks go out in one write at the end
//      of the file, then its index entry; both files are synced.
//   6. The base header with the new numbers and the lock field cleared goes
//      out in one write and is synced: from here on the message is stored.
//   7. The journal is removed and the record lock released.
//
// Before each write that could meet another node's (the "LOCKED" header,
// the message, the new header) the lock is taken again on the save's own
// handle and the base header read fresh: a base no longer the one this save
// left is another's, and nothing more is written (a file server may drop a
// lock while its machine is cut off). After a failed write, sync or lock on
// a file server, the undo is written only through a handle locked then that
// shows the base as the journal describes; otherwise the journal stays for
// the next save.
//
// A kill between any two steps leaves a base that reads as it was before the
// save (the base header is the last thing to change) or with the message
// in it. A write that fails or comes up short undoes the save: the message
// file cut back to its old length, the index entry as it was, the base header
// as it was with the lock field clear.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sstr.h"

enum base_result {
    BASE_OK,
    BASE_BUSY,          // a live node held the base past the bound; nothing written
    BASE_FULL,          // refused: past the last record or index entry; nothing written
    BASE_DAMAGED,       // refused: the base header's numbers cannot be trusted; nothing written
    BASE_DISK_FULL,     // a write found no space or came up short; undone
    BASE_WRITE_FAILED,  // a file could not be opened, written or synced; undone
    BASE_STALE_MOUNT,   // refused: on this mount the door cannot read the base past a cache; nothing written
};

// What the last save met: for the words the caller is shown and the logs.
struct base_save_report {
    base_result result = BASE_OK;
    std::uint16_t dos_error = 0;  // of the call that failed; 0 for a short write or a refusal
    path_text file;                // the file it failed on
    bool repair_left = false;     // an undo could not finish; the next writer finishes it
    bool took_over = false;       // a stopped door's unfinished save was undone first
    std::string mount, cache;     // BASE_STALE_MOUNT: the mount point and what caches there
};
extern base_save_report base_save;
// The syncs of step 5 and 6 (on; a benchmark turns them off to weigh them).
extern bool base_save_syncs;

// How long a live node that holds the base is waited for.
constexpr std::uint32_t live_holder_wait_ms = 60000;

// Waits for the base, reads its header, decides, and sets it "LOCKED"; the
// message number goes into the message header image. The text buffer must
// hold the message already (its length decides whether it fits). On
// anything but BASE_OK the base is left as it was and not held.
base_result lock_message_base();
// Writes the message (header image and text buffer), its index entry and
// the base header, synced in that order; undoes them on a failure. The base
// stays held until unlock_message_base.
base_result store_message();
// Lets the base go (after lock_message_base gave BASE_OK).
void unlock_message_base();
