// The attachable sysop console, the sysop's side: `zandrel --attach PATH`.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The sysop's side: connects to `path`, puts the terminal in raw mode, shows
// the door's screen and sends the keys until the detach key (Ctrl-]), a
// closed terminal or the door's end. Returns the process's exit code: 0
// after a detach or the door's end, 1 when the door could not be reached or
// refused the sysop.
int attach_client(const std::string& path, bool take_over);
constexpr std::uint8_t attach_detach_key = 0x1D;  // Ctrl-]

}  // namespace platform
