// The fault seam of the file services: a test (or a whole run of the door,
// through DOOR_FAULT) makes the Nth open, write or sync fail with a chosen
// errno, come up short, find the disk full, or end the process there.
//
// What counts: an open is every file_open and file_create and the creation
// of a replacement file; a write is every call that changes a file (a
// write, a positioned write, setting a file's size, a rename, a delete);
// a sync is every file_sync and the syncs of a replacement. Calls are
// counted from the moment the plan is armed, 1 for the first; a plan with a
// path part counts only calls on files whose host path contains it.
//
// DOOR_FAULT=OP:N:ACTION[:PATH-PART] arms a plan for a whole run from its
// start: OP is open, write or sync; ACTION is an errno name (ENOSPC, EIO,
// EFBIG, EDQUOT, EACCES, EROFS, EPERM, EMFILE) or number, "short" (the write
// moves half its bytes, as on a disk that fills up in the middle of it),
// "full" (from that call on the disk is full: writes that would make a file
// longer stop at its old end), "kill" (SIGKILL before the call) or "stop"
// (SIGSTOP before the call; the run goes on when continued).
// DOOR_FAULT_REPORT=FILE appends one line "OP N PATH" to FILE when the plan
// fires, so a test can tell which call it hit.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum fault_op : int { FAULT_OPEN, FAULT_WRITE, FAULT_SYNC, fault_op_count };

enum fault_action : int {
    FAULT_ERROR,      // the call fails with `error` and does nothing
    FAULT_SHORT,      // a write moves half its bytes (at least one when it has two) and stops
    FAULT_DISK_FULL,  // from this call on, writes past a file's current end find no space
    FAULT_KILL,       // the process is killed before the call
    FAULT_STOP,       // the process is stopped before the call
    FAULT_CALL,       // `call(ctx)` runs before the call, which then goes on
};

struct fault_plan {
    fault_op op = FAULT_WRITE;
    unsigned at = 0;  // 1-based; 0 never fires (the calls are only counted)
    fault_action action = FAULT_ERROR;
    int error = 0;
    std::string path_part;
    void (*call)(void* ctx) = nullptr;
    void* ctx = nullptr;
};

// The plan that fails (or cuts, fills, kills, stops at) the at-th call of op.
fault_plan fault_at(fault_op op, unsigned at, fault_action action, int error = 0, const std::string& path_part = "");

void fault_arm(const fault_plan& plan);
void fault_disarm();
// Calls of a kind counted since the plan was armed.
unsigned fault_calls(fault_op op);
bool fault_fired();
// A plan in DOOR_FAULT's form; false when the text is not one.
bool fault_plan_from_text(const std::string& text, fault_plan& plan);

// Used by the file services before each counted call. fd is the handle of
// the call (-1 for calls by name, which pass the host path). For writes,
// offset and count describe the bytes to go out; count may be cut. False
// when the call must fail with `error` instead.
bool fault_point(fault_op op, int fd, const std::string* path, std::uint64_t offset, std::uint32_t& count,
                 int& error);

}  // namespace platform
