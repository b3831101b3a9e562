// When the driver's interrupt routine runs: the CPU's interrupt flag, the
// 8259 mask, OUT2 and the FIFO's trigger level all decide, as on a PC.
#include <string>

#include "platform/sstr.h"
#include "tests/io/serial_fixture.h"

using namespace serial_testing;

namespace {

struct interrupt_test : serial_fixture {};

constexpr std::uint16_t base = 0x3F8;

}  // namespace

TEST_F(interrupt_test, received_bytes_wait_while_interrupts_are_off) {
    open_port(true);
    platform::cli();
    peer_sends("abc");
    settle();
    EXPECT_EQ(serial.receive.count, 0) << "no interrupt with the flag clear";
    // Three bytes are below the FIFO trigger level of 14: the character
    // time-out reports them (IIR 0Ch, with the FIFO bits C0h).
    EXPECT_EQ(platform::port_in(base + 2), 0xCC);
    peer_sends(std::string(20, 'x'));
    settle();
    EXPECT_EQ(platform::port_in(base + 2), 0xC4) << "at the trigger level: received data";
    platform::sti();
    EXPECT_EQ(serial.receive.count, 23) << "delivered as soon as interrupts are enabled";
    EXPECT_EQ(door_reads(3), "abc");
}

TEST_F(interrupt_test, a_masked_irq_or_a_missing_out2_holds_the_interrupt) {
    struct row {
        const char* name;
        void (*block)();
        void (*unblock)();
    };
    const row rows[] = {
        {"8259 mask", [] { platform::port_out(0x21, platform::port_in(0x21) | 0x10); },
         [] { platform::port_out(0x21, platform::port_in(0x21) & ~0x10); }},
        {"OUT2", [] { platform::port_out(base + 4, platform::port_in(base + 4) & ~0x08); },
         [] { platform::port_out(base + 4, platform::port_in(base + 4) | 0x08); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        open_port(true);
        r.block();
        peer_sends("k");
        settle();
        EXPECT_EQ(serial.receive.count, 0);
        r.unblock();
        EXPECT_EQ(serial.receive.count, 1);
        EXPECT_EQ(door_reads(1), "k");
    }
}

TEST_F(interrupt_test, the_bios_driver_polls_without_an_interrupt) {
    open_port(false);
    EXPECT_EQ(platform::port_in(base + 1), 0x00) << "IER as the host left it";
    EXPECT_EQ(platform::port_in(0x21) & 0x10, 0x10) << "IRQ 4 stays masked";
    peer_sends("pq");
    settle();
    EXPECT_EQ(serial.receive.count, 0) << "nothing arrives until the driver polls";
    EXPECT_TRUE(com_char_ready());
    EXPECT_EQ(serial.receive.count, 1) << "one byte per poll";
    EXPECT_EQ(door_reads(2), "pq");
}

TEST_F(interrupt_test, the_bios_carrier_check_takes_a_waiting_byte_and_tells_the_carrier) {
    // The check polls first (a byte there and room in the ring: it is
    // taken) and tells the carrier from the poll's own status call, or from
    // a status call of its own where the poll took a byte or was skipped.
    struct row {
        const char* name;
        bool byte_waiting, ring_full, hung_up;
    };
    const row rows[] = {
        {"nothing waiting", false, false, false},
        {"a byte waiting", true, false, false},
        {"a byte waiting, the ring full", true, true, false},
        {"hung up", false, false, true},
        {"hung up after a byte", true, false, true},
        {"hung up, the ring full", true, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        open_port(false);
        if (r.byte_waiting) peer_sends("q");
        settle();
        if (r.hung_up) {
            peer_hangs_up();
            com_probe();
        }
        if (r.ring_full) serial.receive.count = 3000;
        const std::uint16_t before = serial.receive.count;
        EXPECT_EQ(com_carrier(), !r.hung_up);
        const bool taken = r.byte_waiting && !r.ring_full;
        EXPECT_EQ(serial.receive.count, before + (taken ? 1 : 0));
        if (taken) {
            EXPECT_EQ(serial.receive.data[serial.receive.read_pos - 1], 'q');
        }
        EXPECT_EQ(com_carrier(), !r.hung_up) << "and again, with nothing left to take";
        EXPECT_EQ(serial.receive.count, before + (taken ? 1 : 0));
    }
}
