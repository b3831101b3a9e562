// The emulated UART's quick register reads against its full ones, from
// states the input chooses: each input sets the UART's and the 8259's
// registers, what waits in the line and whether the line takes output, then
// makes a run of IIR, LSR and MSR reads. Every read is made twice from the
// same state, the quick way and the full way: the values and the states
// after them must be the same.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/line/line.h"
#include "platform/line/uart.h"

namespace {

using namespace platform;

constexpr std::uint16_t base = 0x3F8;

struct snapshot {
    uart_detail::machine_state machine;
    line_detail::hot_state line;
};

snapshot take() { return {uart_detail::machine, line_detail::hot}; }

void put_back(const snapshot& s) {
    uart_detail::machine = s.machine;
    line_detail::hot = s.line;
}

bool same(const snapshot& a, const snapshot& b) {
    const uart_detail::uart_state &x = a.machine.uart, &y = b.machine.uart;
    if (x.ier != y.ier || x.lcr != y.lcr || x.mcr != y.mcr || x.fifo_on != y.fifo_on || x.fcr != y.fcr ||
        x.rx_head != y.rx_head || x.rx_count != y.rx_count || x.last_rbr != y.last_rbr || x.tx_head != y.tx_head ||
        x.tx_count != y.tx_count || x.thre_int != y.thre_int || x.lsr_errors != y.lsr_errors ||
        x.error_on_next != y.error_on_next || x.msr_now != y.msr_now || x.msr_delta != y.msr_delta ||
        x.irq_out != y.irq_out || x.line_input != y.line_input ||
        std::memcmp(x.rx, y.rx, sizeof x.rx) != 0)
        return false;
    if (a.machine.pic.irr != b.machine.pic.irr || a.machine.pic.isr != b.machine.pic.isr ||
        a.machine.pic.mask != b.machine.pic.mask)
        return false;
    const line_detail::hot_state &p = a.line, &q = b.line;
    return p.in_start == q.in_start && p.in_end == q.in_end && p.blocked == q.blocked && p.hung_up == q.hung_up &&
           p.out_end == q.out_end;
}

// A line on a socketpair, opened once; each input starts from it as opened.
snapshot opened;
int peer = -1;

void open_once() {
    if (peer >= 0) return;
    std::signal(SIGPIPE, SIG_IGN);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    peer = sv[1];
    setenv("DOOR_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    std::string error;
    if (!line_open(1, error)) std::abort();
    uart_attach(base, 4);
    opened = take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    open_once();
    if (size < 12) return 0;
    put_back(opened);
    uart_detail::uart_state& u = uart_detail::machine.uart;
    u.ier = data[0] & 0x0F;
    u.lcr = data[1];
    u.mcr = data[2] & 0x1F;
    u.fifo_on = data[3] & 1;
    u.fcr = static_cast<std::uint8_t>(data[3] | 1);
    const int capacity = u.fifo_on ? uart_detail::fifo_size : 1;
    u.rx_count = (data[4] & 0x1F) % (capacity + 1);
    u.rx_head = data[4] >> 4;
    u.tx_count = (data[5] & 0x1F) % (capacity + 1);
    u.tx_head = data[5] >> 4;
    u.thre_int = data[6] & 1;
    u.irq_out = data[6] & 2;
    u.line_input = data[6] & 4;
    line_detail::hot.blocked = data[6] & 8;
    u.lsr_errors = data[7] & 0x1E;
    u.error_on_next = data[7] & 0x80 ? 0x08 : 0;
    u.msr_now = data[8] & 0xF0;
    u.msr_delta = data[8] & 0x0F;
    uart_detail::machine.pic.irr = data[9];
    uart_detail::machine.pic.isr = data[10] & 0x10;
    uart_detail::machine.pic.mask = data[11];
    uart_detail::machine.cpu_if = false;
    // Bytes the line has read and the UART has not taken (the buffer's own
    // bytes stand for them).
    const std::size_t waiting = size > 12 ? data[12] % 40 : 0;
    line_detail::hot.in_end = line_detail::hot.in_start + waiting;

    static constexpr unsigned regs[3] = {uart_detail::IIR_FCR, uart_detail::LSR, uart_detail::MSR};
    for (std::size_t i = 13; i < size && i < 13 + 64; ++i) {
        const unsigned reg = regs[data[i] % 3];
        const snapshot before = take();
        const std::uint8_t quick = uart_detail::read_register(reg);
        const snapshot after_quick = take();
        put_back(before);
        const std::uint8_t full = uart_detail::read_register_fully(reg);
        if (quick != full || !same(after_quick, take())) std::abort();
        // What the transmitter handed on leaves, so that the buffer never fills.
        if (data[i] & 0x80) line_detail::hot.blocked = false;
        line_flush();
        char sink[4096];
        while (recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    put_back(opened);
    return 0;
}
