// The save journal: what a save is about to change, written beside the
// message file (its name + ".JNL") before the save changes anything, and
// removed once the save is in place or undone.
//
// It is how the next writer knows that a "LOCKED" field was left by a door
// that stopped in the middle of a save (and not by another program that may
// still be at work): the journal is there, the base header on disk is still
// the one that save wrote while it worked, and the files have grown by no
// more than that save meant to add. The next writer then cuts the files back
// to what the journal says and goes on at once.
//
// Layout (little-endian): "ZMDJ", version 1, the base header written while
// the save works (the header as found, "LOCKED"), the message file's size
// before the save, the size an undo cuts it back to, the bytes the save
// appends, the index's size before the save, the index entry the save
// writes and what that entry held (with a flag telling whether the index
// reached it), then a checksum of all that.
#pragma once

#include <cstdint>
#include <string_view>

struct save_journal {
    std::uint8_t working[128] = {};   // the base header as found, "LOCKED": on disk while the save works
    std::uint64_t message_size = 0;   // bytes before the save
    std::uint64_t message_keep = 0;   // whole records before the save: what an undo keeps
    std::uint64_t message_adds = 0;   // bytes the save appends after message_keep
    std::uint64_t index_size = 0;
    std::uint32_t entry = 0;          // the index entry the save writes
    std::uint8_t old_entry[4] = {};
    bool entry_existed = false;       // the index reached the entry before the save
};

// False when the journal could not be written whole; files.write_short and
// files.last_dos_error tell why. A journal left half written is removed.
// Written whole, it stays open and locked in `handle` until the save
// closes it.
bool write_save_journal(std::string_view message_file, const save_journal& j, int& handle);
// False when there is no journal, or none that was written whole.
bool read_save_journal(std::string_view message_file, save_journal& j);
void remove_save_journal(std::string_view message_file);
