// The BIOS serial service (INT 14h) over the emulated UART of the caller's
// line. DX is the port number minus 1; the BIOS knows the UART wired to the
// open line of that COM port and polls its registers as the ROM does.
//
//   AH=01h  send AL: waits (idle) until the transmitter takes it or the BIOS
//           time-out passes; AH = line status, bit 7 set on time-out. The
//           byte joins the line's output buffer and leaves with its burst.
//   AH=02h  receive: waits until a byte is there or the time-out passes;
//           AL = the byte, AH = line status (bit 7 set on time-out)
//   AH=03h  status: AH = line status (bit 0 data ready, bit 5 transmitter
//           empty), AL = modem status (bit 7 DCD, bit 5 DSR, bit 4 CTS)
//   AH=19h  write block (the FOSSIL extension of INT 14h): sends bytes from
//           the buffer CX long at ES:DI for as long as the transmitter takes
//           them, without waiting; AX = how many it took
//
// A port with no line behind it answers every call with AH=80h (time-out)
// and AL=00h.
#pragma once

#include <cstdint>

namespace platform {

struct int14_regs {
    std::uint8_t ah = 0;
    std::uint8_t al = 0;
    std::uint16_t dx = 0;
    std::uint16_t cx = 0;
    const std::uint8_t* es_di = nullptr;
    std::uint16_t ax = 0;  // the result of AH=19h
};

// How long send and receive wait before reporting a time-out.
constexpr std::uint32_t int14_timeout_ms = 2000;

void int14(int14_regs& r);

}  // namespace platform
