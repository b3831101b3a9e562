// The attachable sysop console: with DOOR_CONSOLE=attach (or attach:PATH) a
// door that runs headless listens on a Unix-domain socket, and a sysop's
// client (`zandrel --attach PATH`) becomes the sysop terminal until it
// detaches. While nobody is attached the door runs exactly as headless.
//
// The client sends frames: a type byte, a 16-bit little-endian length and the
// payload.
//   'H' flags rows cols    hello, first of all (flags bit 0: take the console
//                          over from a sysop already attached); rows and
//                          columns are 16-bit little-endian
//   'K' bytes              keys, as the sysop's terminal sent them
//   'W' rows cols          the sysop's window changed size
// Detaching is closing the connection. The door answers the hello with one
// byte: 'A', then the screen as a terminal draws it (the whole screen first,
// then every change); or 'R', then the reason in words, and closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// DOOR_CONSOLE asks for an attachable console; `path` is its own path, empty
// when the setting names none.
bool console_attach_requested(std::string& path);
// The socket of node `node` when the setting names no path: in the user's
// runtime directory (XDG_RUNTIME_DIR) when there is one, else in the system
// directory `system_dir` (a host path).
std::string console_attach_default_path(const std::string& system_dir, std::string_view node);

// Listens on `path` (mode 0600, or 0660 with the group of the socket's
// directory when DOOR_ATTACH_GROUP=yes). A socket file left by a door that
// is gone is replaced; a live door's socket or any other file is not. False,
// with the reason, when the door cannot listen; the call goes on headless.
bool console_listen(const std::string& path, std::string& error);
void console_stop_listening();  // closes the socket and removes its file
bool console_listening();
const std::string& console_listen_path();

// The check of a connecting sysop (SO_PEERCRED): the door's own user or
// root, and with DOOR_ATTACH_GROUP=yes a member of the socket's group. Tests
// replace the peer's uid to see the refusal.
bool console_peer_allowed(int fd);
void console_set_peer_uid_for_tests(long uid);  // -1: the real peer's

// The frames a client sends, parsed by a resumable feed function (no I/O).
struct attach_frames {
    std::uint8_t head[3];
    std::size_t head_len;
    std::uint8_t type;
    std::size_t left;       // payload bytes still to come
    std::uint8_t fixed[5];  // the payload of 'H' and 'W'
    std::size_t fixed_len;
};
struct attach_sink {
    void (*hello)(void* ctx, bool take_over, int rows, int columns);
    void (*keys)(void* ctx, const std::uint8_t* bytes, std::size_t n);
    void (*size)(void* ctx, int rows, int columns);
    void* ctx;
};
void attach_frames_reset(attach_frames& f);
void attach_frames_feed(attach_frames& f, const std::uint8_t* bytes, std::size_t n, const attach_sink& out);
// One frame as bytes, for the client.
std::string attach_frame(char type, std::string_view payload);
std::string attach_size_payload(int rows, int columns);

}  // namespace platform
