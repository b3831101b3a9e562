/*
 * Opens a printer's target on the first byte sent to it, then writes byte by byte without a
 * buffer, keeping the descriptor until printer_reset.
 */
#include "platform/dos/printer.h"

#include "platform/sstr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
constexpr int printer_count = 4;
int handles[printer_count] = {-1, -1, -1, -1};
bool opened[printer_count] = {false, false, false, false};
}  // namespace

bool printer_put(int number, std::uint8_t byte) {
    if (number < 0 || number >= printer_count) return false;
    if (!opened[number]) {
        // Set before the open is tried, so an unset name or failed open stays a time-out until
        // printer_reset.
        opened[number] = true;
        // Number 0 gives DOOR_LPT1.
        std::string var = "DOOR_LPT" + std::to_string(number + 1);
        const char* path = std::getenv(var.c_str());
        if (path && *path)
            handles[number] = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    }
    if (handles[number] < 0) return false;
    for (;;) {
        ssize_t n = ::write(handles[number], &byte, 1);
        if (n == 1) return true;
        // A signal came before the byte was written, so trying again cannot print it twice.
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

void printer_reset() {
    for (int i = 0; i < printer_count; ++i) {
        if (handles[i] >= 0) ::close(handles[i]);
        handles[i] = -1;
        // Makes the next printer_put read the environment again.
        opened[i] = false;
    }
}

}  // namespace platform
