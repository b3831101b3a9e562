// The emulated UART's quick register reads against its full ones: IIR, LSR
// and MSR answered inline must give the value and leave the machine and the
// line exactly as the general read does, in every state the driver can meet
// (bytes waiting in the line, error bits, modem line changes, a refused
// line, FIFO on and off, each interrupt enabled or not).
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/line/line.h"
#include "platform/line/uart.h"
#include "tests/platform/line_fixture.h"

using namespace platform;
using namespace line_testing;

namespace {

// The first serial port's usual address; the fixture attaches the UART here on IRQ 4.
constexpr std::uint16_t base = 0x3F8;

// Everything a register read may change, as text, so that a difference
// shows which field it is.
std::string machine_text() {
    // Byte fields go through int, as a stream would print them as characters. Two equal texts are
    // what the tests take for two equal states, so a new field that a read can change must be
    // added here.
    const uart_detail::machine_state& m = uart_detail::machine;
    const uart_detail::uart_state& u = m.uart;
    const line_detail::hot_state& h = line_detail::hot;
    std::ostringstream o;
    o << "ier " << int(u.ier) << " lcr " << int(u.lcr) << " mcr " << int(u.mcr) << " fifo " << u.fifo_on << " fcr "
      << int(u.fcr) << " rx " << u.rx_head << '/' << u.rx_count << " rbr " << int(u.last_rbr) << " tx " << u.tx_head
      << '/' << u.tx_count << " thre " << u.thre_int << " lsr_err " << int(u.lsr_errors) << " next_err "
      << int(u.error_on_next) << " msr " << int(u.msr_now) << " delta " << int(u.msr_delta) << " irq_out "
      << u.irq_out << " line_input " << u.line_input << " | irr " << int(m.pic.irr) << " isr " << int(m.pic.isr)
      << " mask " << int(m.pic.mask) << " | line " << h.in_start << '-' << h.in_end << " blocked " << h.blocked;
    // Walks the receive ring from its head and wraps at fifo_size. Slots outside the count hold
    // leftovers and stay out of the text.
    for (int i = 0; i < u.rx_count; ++i) o << ' ' << int(u.rx[(u.rx_head + i) % uart_detail::fifo_size]);
    return o.str();
}

struct uart_read_test : line_fixture {
    void SetUp() override {
        line_fixture::SetUp();
        machine_reset();
        open_socket();
        uart_attach(base, 4);
    }
    void TearDown() override {
        // The blocked flag is global and would otherwise reach the next test.
        line_detail::hot.blocked = false;
        machine_reset();
        line_fixture::TearDown();
    }

    // A state of the machine as the driver may find it.
    void random_state(std::mt19937& rng) {
        // Gives 0 to n - 1. The calls draw from one generator, so adding or moving a pick changes
        // every state after it for the same seed.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        uart_detail::uart_state& u = uart_detail::machine.uart;
        u.ier = static_cast<std::uint8_t>(pick(16));
        // 83h is 03h with the divisor latch bit, under which registers 0 and 1 mean something
        // else.
        u.lcr = pick(4) == 0 ? 0x83 : 0x03;
        // 0Bh has OUT2 (08h) set and 03h has not; on a PC that bit lets the UART's interrupt
        // through to the controller.
        u.mcr = pick(4) == 0 ? 0x03 : 0x0B;
        u.fifo_on = pick(4) != 0;
        static constexpr std::uint8_t fcrs[] = {0x01, 0x41, 0x81, 0xC1};
        // The top two bits choose the receive trigger level: 1, 4, 8 or 14 bytes.
        u.fcr = fcrs[pick(4)];
        // Without the FIFO there is a single holding register, so the counts below stay at 0 or 1.
        // The head may still be at any slot.
        const int capacity = u.fifo_on ? uart_detail::fifo_size : 1;
        u.rx_head = pick(uart_detail::fifo_size);
        u.rx_count = pick(3) == 0 ? capacity : pick(capacity + 1);
        for (auto& b : u.rx) b = static_cast<std::uint8_t>(pick(256));
        u.tx_head = pick(uart_detail::fifo_size);
        u.tx_count = pick(8) == 0 ? 1 + pick(capacity) : 0;
        u.thre_int = pick(2) != 0;
        // The shift puts the random value in bits 1 to 4, the error bits of LSR: 0Fh becomes 1Eh.
        // Bit 0, data ready, and the transmitter bits are left out.
        u.lsr_errors = pick(4) == 0 ? static_cast<std::uint8_t>(pick(16) << 1) : 0;
        u.error_on_next = pick(8) == 0 ? 0x08 : 0;
        static constexpr std::uint8_t modem[] = {0xB0, 0xA0, 0x10, 0x00};
        // In about a third of the rounds the remembered modem lines are picked without regard to
        // the real ones, so that a read of MSR can meet a change.
        u.msr_now = pick(3) != 0 ? line_modem_bits() : modem[pick(4)];
        u.msr_delta = pick(3) == 0 ? static_cast<std::uint8_t>(pick(16)) : 0;
        u.irq_out = pick(2) != 0;
        u.line_input = pick(2) != 0;
        uart_detail::pic_state& p = uart_detail::machine.pic;
        p.irr = static_cast<std::uint8_t>(pick(256));
        // 10h is bit 4, the UART's own IRQ, as if its handler were running.
        p.isr = static_cast<std::uint8_t>(pick(2) ? 0x10 : 0x00);
        p.mask = static_cast<std::uint8_t>(pick(256));
        line_detail::hot.blocked = pick(4) == 0;
        // Now and then the caller has sent something the UART has not taken.
        if (pick(4) == 0 && line_available() == 0) {
            // Rounds in which the caller sends start with an open line, whatever was picked above.
            // One to 20 bytes are sent, and only when none are waiting.
            line_detail::hot.blocked = false;
            caller_sends(std::string(1 + pick(20), static_cast<char>('a' + pick(26))));
            settle();
        }
    }
};

}  // namespace

TEST_F(uart_read_test, quick_reads_agree_with_full_reads_in_every_state) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(27);
    int quick = 0;
    for (int round = 0; round < 20000; ++round) {
        random_state(rng);
        // Both globals are copied by value. Each read below starts from these copies, so neither
        // the other way of reading nor the register before it leaves a trace in the comparison.
        const uart_detail::machine_state saved_machine = uart_detail::machine;
        const line_detail::hot_state saved_line = line_detail::hot;
        const std::string before = machine_text();
        for (unsigned reg : {uart_detail::IIR_FCR, uart_detail::LSR, uart_detail::MSR}) {
            uart_detail::machine = saved_machine;
            line_detail::hot = saved_line;
            const std::uint8_t fast = uart_detail::read_register(reg);
            const std::string after_fast = machine_text();
            uart_detail::machine = saved_machine;
            line_detail::hot = saved_line;
            const std::uint8_t full = uart_detail::read_register_fully(reg);
            const std::string after_full = machine_text();
            ASSERT_EQ(int(fast), int(full)) << "register " << reg << " from " << before;
            ASSERT_EQ(after_fast, after_full) << "register " << reg << " from " << before;
            // Counts the quick reads that left everything as it was, up to three a round. The
            // check at the end makes sure such reads were met often enough among the random
            // states.
            if (after_fast == before) ++quick;
        }
        uart_detail::machine = saved_machine;
        line_detail::hot = saved_line;
        // What the transmitter handed on in the full reads leaves, so that
        // the line's buffer never fills.
        line_detail::hot.blocked = false;
        line_flush();
        read_now(sv[1]);
    }
    EXPECT_GT(quick, 1000) << "the states include the reads that change nothing";
}

TEST_F(uart_read_test, an_emptied_transmitter_raises_the_interrupt_as_the_general_rule_does) {
    std::mt19937 rng(14);
    for (int round = 0; round < 5000; ++round) {
        random_state(rng);
        // Overrides the even pick of random_state: in three of four rounds no transmitter
        // interrupt is pending, which is the case where something has to happen.
        uart_detail::machine.uart.thre_int = rng() % 4 == 0;
        const uart_detail::machine_state saved = uart_detail::machine;
        const std::string before = machine_text();
        uart_detail::transmitter_emptied();
        const std::string quick = machine_text();
        uart_detail::machine = saved;
        // The general rule, written out: a new cause is recorded and the interrupt line worked out
        // again, while a cause already pending changes nothing.
        if (!uart_detail::machine.uart.thre_int) {
            uart_detail::machine.uart.thre_int = true;
            uart_detail::interrupt_line_changed();
        }
        ASSERT_EQ(quick, machine_text()) << "from " << before;
    }
}

TEST_F(uart_read_test, the_reads_a_driver_makes_per_fifo_load_show_the_line) {
    // The cases the quick reads stop at, through port_in as a driver reads.
    cli();
    // FIFO on with a trigger level of 14, then DTR, RTS and OUT2, then the receive and transmitter
    // interrupts. The last write makes the empty transmitter pending at once, seen as C2h: C0h for
    // the FIFO and 02h for the cause.
    port_out(base + 2, 0xC1);
    port_out(base + 4, 0x0B);
    port_out(base + 1, 0x03);
    EXPECT_EQ(port_in(base + 2), 0xC2) << "transmitter empty, acknowledged by the read";
    EXPECT_EQ(port_in(base + 2), 0xC1) << "nothing pending after it";
    EXPECT_EQ(port_in(base + 5), 0x60) << "THRE and TEMT";
    EXPECT_EQ(port_in(base + 6), 0xB0) << "DCD, DSR and CTS of a socket that takes output";

    caller_sends("k");
    settle();
    EXPECT_EQ(port_in(base + 5), 0x61) << "a byte the line read is taken at the next LSR read";
    // One byte is far below the 14 of the trigger level, so the cause is 0Ch and not 04h.
    EXPECT_EQ(port_in(base + 2), 0xCC) << "below the trigger level: the character time-out";
    EXPECT_EQ(port_in(base + 0), 'k');

    // The error is injected before the byte is sent, since it is attached to the next one
    // received: 69h is 60h, 08h for framing and 01h for data ready.
    uart_inject_line_status(0x08);
    caller_sends("z");
    settle();
    EXPECT_EQ(port_in(base + 5), 0x69) << "a framing error comes with its byte";
    EXPECT_EQ(port_in(base + 5), 0x61) << "and is cleared by the read";
    EXPECT_EQ(port_in(base + 0), 'z');

    line_detail::hot.blocked = true;
    EXPECT_EQ(port_in(base + 6), 0xA1) << "the line refuses output: CTS drops, its delta is set";
    EXPECT_EQ(port_in(base + 6), 0xA0) << "the delta is cleared by the read";
    line_detail::hot.blocked = false;
    // CTS is back, and coming back is a change too: B0h with the delta 01h.
    EXPECT_EQ(port_in(base + 6), 0xB1);

    close(sv[1]);
    sv[1] = -1;
    line_probe();
    // 10h is CTS, still on; 08h and 02h are the deltas of DCD and DSR.
    EXPECT_EQ(port_in(base + 6), 0x1A) << "hung up: DCD and DSR gone, their deltas set";
    EXPECT_EQ(port_in(base + 6), 0x10);
    sti();
}

TEST_F(uart_read_test, a_read_by_base_and_register_is_the_read_of_their_port) {
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        random_state(rng);
        // random_state leaves this flag alone, so it is set here to give both ways of reading the
        // same start.
        uart_detail::machine.cpu_if = false;
        const uart_detail::machine_state saved_machine = uart_detail::machine;
        const line_detail::hot_state saved_line = line_detail::hot;
        // The UART is attached at 3F8h only, so 2F8h covers ports where it does not answer.
        for (std::uint16_t at : {base, std::uint16_t{0x2F8}}) {
            // Register 8 is one past the UART's eight, so the bound is tested as well: 3F8h + 8 is
            // port 400h, which the split form must treat as the whole one does.
            for (unsigned reg = 0; reg < 9; ++reg) {
                uart_detail::machine = saved_machine;
                line_detail::hot = saved_line;
                const std::uint8_t split = port_in(at, reg);
                const std::string after_split = machine_text();
                uart_detail::machine = saved_machine;
                line_detail::hot = saved_line;
                const std::uint8_t whole = port_in(static_cast<std::uint16_t>(at + reg));
                ASSERT_EQ(int(split), int(whole)) << "port " << at << " + " << reg;
                ASSERT_EQ(after_split, machine_text()) << "port " << at << " + " << reg;
            }
        }
        uart_detail::machine = saved_machine;
        line_detail::hot = saved_line;
        line_detail::hot.blocked = false;
        line_flush();
        read_now(sv[1]);
    }
}
