// Choosing the port (defaults, COMBASE, COMIRQ) and installing and removing
// the UART driver with everything it changed put back.
#include <filesystem>
#include <string>

#include "platform/line/line.h"
#include "platform/sstr.h"
#include "tests/io/serial_fixture.h"

using namespace serial_testing;

namespace {

// The fixture's SetUp unsets COMBASE, COMIRQ, NO16550 and the DOOR_COMn variables before each
// test, so a value left by one test's last row cannot reach the next test; within a test the loops
// must clear it themselves.
struct port_test : serial_fixture {};

// A set bit masks its IRQ: B8h masks IRQ 3, 4, 5 and 7. IRQ 4 has to start masked, or its
// unmasking by the driver would not show.
constexpr std::uint8_t power_on_mask = 0xB8;

}  // namespace

TEST_F(port_test, resolves_base_and_irq_from_table_and_environment) {
    // port_after 0 means the port was refused; such a row checks only that and the closed line,
    // and its base and irq are not compared.
    struct row {
        int port;
        const char* combase;
        const char* comirq;
        std::uint16_t base;
        std::uint16_t irq;
        int port_after;
    };
    // Digits are gathered from anywhere in the text and read as decimal: "base=1,016" gives 1016,
    // while "3F8" loses its F and gives 38.
    const row rows[] = {
        {1, nullptr, nullptr, 0x3F8, 4, 1},
        {2, nullptr, nullptr, 0x2F8, 3, 2},
        {3, nullptr, nullptr, 0x3E8, 4, 3},
        {4, nullptr, nullptr, 0x2E8, 3, 4},
        {7, nullptr, nullptr, 0x2E8, 5, 7},
        {8, nullptr, nullptr, 0x3E8, 5, 8},
        {2, "1016", "4", 0x3F8, 4, 2},     // decimal digits: 1016 is 3F8h
        {1, "3F8", nullptr, 38, 4, 1},     // only the digits count
        {1, "base=1,016", "irq 5", 1016, 5, 1},
        {5, nullptr, nullptr, 0, 0, 0},    // no usual place: no port
        {6, "1000", nullptr, 1000, 0, 0},  // a base without an IRQ is no port either
        {6, "1000", "7", 1000, 7, 6},
        {2, nullptr, "9", 0x2F8, 0, 0},    // beyond the first 8259: refused like 0
        {2, nullptr, "15", 0x2F8, 0, 0},
        {2, nullptr, "x0", 0x2F8, 3, 2},   // 0 means "take the table's"
        {9, nullptr, nullptr, 0xFFFF, 0xFFFF, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "COM" << r.port << " COMBASE=" << (r.combase ? r.combase : "-")
                                          << " COMIRQ=" << (r.comirq ? r.comirq : "-"));
        serial_init();
        // A null column stands for an unset variable, so the previous row's values must go first.
        unsetenv("COMBASE");
        unsetenv("COMIRQ");
        if (r.combase) setenv("COMBASE", r.combase, 1);
        if (r.comirq) setenv("COMIRQ", r.comirq, 1);
        open_port(false, r.port);
        EXPECT_EQ(serial.port_number, r.port_after);
        if (r.port_after == 0) {
            EXPECT_FALSE(platform::line_is_open());
        } else {
            EXPECT_EQ(serial.base_address, r.base);
            EXPECT_EQ(serial.irq, r.irq);
            // The first 8259 delivers IRQ 0 to 7 on vectors 8 to 15: IRQ 4 gives vector 12 and
            // mask bit 10h, IRQ 3 gives vector 11 and bit 08h.
            EXPECT_EQ(serial.vector, 8 + r.irq);
            EXPECT_EQ(serial.irq_mask_bit, 1 << r.irq);
            EXPECT_EQ(platform::line_port(), r.port) << "COM n is DOOR_COMn whatever its base";
            // DTR and RTS are raised on the UART at the resolved base.
            EXPECT_EQ(platform::port_in(static_cast<std::uint16_t>(r.base + 4)) & 0x03, 0x03);
        }
        com_close();
    }
}

TEST_F(port_test, the_local_flag_means_no_port) {
    // Set before com_open runs. DOOR_COM1 still names a working socket, so the flag alone is what
    // refuses the port.
    call.local_flag = true;
    open_port(true, 1);
    EXPECT_EQ(serial.port_number, 0);
    EXPECT_FALSE(platform::line_is_open());
    com_send("nothing");
    EXPECT_FALSE(com_carrier());
    EXPECT_FALSE(com_char_ready());
    // Without a port the read returns 0 at once, not the E3h that reports a lost carrier.
    EXPECT_EQ(com_get_char(), 0);
    com_drain();
    com_close();
    EXPECT_EQ(peer_receives(), "");
}

TEST_F(port_test, install_programs_the_uart_and_removal_puts_it_back) {
    // The mask must be in place before the driver is installed, because removal is checked against
    // it.
    platform::port_out(0x21, power_on_mask);
    open_port(true, 1);
    ASSERT_EQ(serial.port_number, 1);
    const std::uint16_t base = 0x3F8;
    EXPECT_NE(platform::get_vector(12), nullptr);
    EXPECT_TRUE(serial.vector_saved);
    EXPECT_EQ(platform::port_in(base + 1), 0x03) << "IER: received data and transmitter empty";
    EXPECT_EQ(platform::port_in(base + 4), 0x0B) << "MCR: DTR, RTS and OUT2";
    EXPECT_EQ(platform::port_in(base + 3), 0x03) << "LCR as the host left it";
    EXPECT_EQ(platform::port_in(0x21), power_on_mask & ~0x10) << "IRQ 4 unmasked";
    // Reading base + 2 gives the IIR, whose top two bits are both set while the FIFO is enabled;
    // writing the same address reaches the FIFO control register.
    EXPECT_EQ(platform::port_in(base + 2) & 0xC0, 0xC0) << "FIFO on";

    // Meanwhile something else unmasks IRQ 0 and masks IRQ 1, and the LCR
    // gets its divisor latch bit.
    platform::port_out(0x21, static_cast<std::uint8_t>((power_on_mask & ~0x10 & ~0x01) | 0x02));
    // With bit 7 of the LCR set, base + 1 addresses the divisor latch instead of the IER, so
    // removal has to clear that bit before it can switch the UART's interrupts off.
    platform::port_out(base + 3, 0x83);

    com_close();
    EXPECT_TRUE(serial.bios_driver);
    EXPECT_FALSE(serial.vector_saved);
    // The mask was AAh before the close and is BAh after it: bit 4 is set again and the later
    // change to bit 1 survives. Writing back the whole saved B8h would have undone that change.
    EXPECT_EQ(platform::port_in(0x21), (power_on_mask & ~0x01) | 0x02)
        << "only IRQ 4's bit returns to what it was";
    EXPECT_EQ(platform::port_in(base + 3), 0x03);
    // OUT2 is dropped, which cuts the UART off from the interrupt line, but DTR and RTS stay up,
    // so closing the port does not hang up the caller.
    EXPECT_EQ(platform::port_in(base + 4), 0x03);
    EXPECT_EQ(platform::port_in(base + 1), 0x00);
    EXPECT_EQ(platform::port_in(base + 2) & 0xC0, 0x00) << "FIFO off again";

    // A second close changes nothing, whatever happened since.
    platform::port_out(base + 1, 0x05);
    // Neither value is one that removal leaves behind (IER 00h, IRQ 4 masked), so a second restore
    // would show.
    platform::port_out(0x21, 0x00);
    com_close();
    EXPECT_EQ(platform::port_in(base + 1), 0x05);
    EXPECT_EQ(platform::port_in(0x21), 0x00);
}

TEST_F(port_test, the_old_vector_comes_back) {
    // Static, so that the lambda can count without a capture; only a captureless lambda converts
    // to a plain function pointer.
    static int calls = 0;
    calls = 0;
    platform::interrupt_routine previous = [] {
        ++calls;
        platform::port_out(0x20, 0x20);
    };
    // COM2 uses IRQ 3, hence vector 11. The routine has to be there before the open for the driver
    // to find and save it.
    platform::set_vector(8 + 3, previous);
    open_port(true, 2);
    EXPECT_NE(platform::get_vector(11), previous);
    com_close();
    EXPECT_EQ(platform::get_vector(11), previous);
    EXPECT_EQ(calls, 0);
}

TEST_F(port_test, no16550_on_leaves_the_fifo_alone) {
    struct row {
        const char* value;
        bool fifo_after_open;
    };
    // The whole value must be ON in either case; "1" and "ON " with its trailing space count as
    // not set.
    const row rows[] = {{nullptr, true}, {"ON", false}, {"on", false}, {"On", false},
                        {"1", true},     {"OFF", true}, {"ON ", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(unset)");
        serial_init();
        unsetenv("NO16550");
        if (r.value) setenv("NO16550", r.value, 1);
        open_port(true, 1);
        EXPECT_EQ((platform::port_in(0x3F8 + 2) & 0xC0) == 0xC0, r.fifo_after_open);
        // With NO16550=ON, removal does not touch the FIFO either.
        platform::port_out(0x3F8 + 2, 0xC1);
        com_close();
        // The FIFO was just switched on by hand. A driver that manages it turns it off on closing,
        // and one told to leave it alone keeps it on, so the expectation is the reverse of the one
        // after opening.
        EXPECT_EQ((platform::port_in(0x3F8 + 2) & 0xC0) == 0xC0, !r.fifo_after_open);
    }
}

TEST_F(port_test, dtr_goes_down_and_up_on_the_uart_with_either_driver) {
    for (bool uart : {false, true}) {
        SCOPED_TRACE(uart ? "UART driver" : "BIOS driver");
        serial_init();
        open_port(uart, 1);
        // Kept for comparison because OUT2 depends on the driver: with the UART driver the
        // register goes 0Bh, 0Ah, 0Bh.
        std::uint8_t mcr = platform::port_in(0x3F8 + 4);
        EXPECT_EQ(mcr & 0x03, 0x03);
        com_drop_dtr();
        EXPECT_EQ(platform::port_in(0x3F8 + 4), mcr & ~0x01) << "only DTR changes";
        com_raise_dtr();
        EXPECT_EQ(platform::port_in(0x3F8 + 4), mcr | 0x03);
        com_close();
    }
}

TEST_F(port_test, dropping_dtr_hangs_up_a_socket_caller) {
    open_port(true, 1);
    com_send("goodbye");
    com_drain();
    EXPECT_TRUE(com_carrier());
    com_drop_dtr();
    EXPECT_FALSE(com_carrier());
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = read(peer, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    // Zero is an orderly end of stream, where an error would give -1; the text sent before the
    // drop is still delivered ahead of it.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, "goodbye");
    EXPECT_FALSE(com_is_tty());
    com_close();
}

TEST_F(port_test, a_line_that_cannot_be_used_ends_the_door_naming_the_setting) {
    struct row {
        const char* value;
        const char* report;
    };
    const row rows[] = {
        {"fd:987", "DOOR_COM2=fd:987: descriptor 987 is not open: Bad file descriptor"},
        {"fd:two", "DOOR_COM2=fd:two: \"two\" is not a descriptor number"},
        {"/nonexistent/ttyS1", "DOOR_COM2=/nonexistent/ttyS1: cannot open /nonexistent/ttyS1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        testing_support::temp_dir dir;
        freestr(call.caller_log_name);  // the module start-up replaces the call state whole
        // Three arguments: an absent one reaches a null-data view in the start-up code.
        testing_support::reset_door({"DOOR.CFG", dir.path, "-"}, {{"DOOR_COM2", r.value}});
        // The error log is looked for in the temporary directory, so the door runs from there; the
        // old directory is restored before the temporary one goes away.
        std::string here = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        // With the local flag set, com_open would take no port and DOOR_COM2 would not be tried.
        // open_port is not used here, as it would point the variable at the socketpair.
        call.local_flag = false;
        serial.port_number = 2;
        serial.bios_driver = false;
        int code = testing_support::exit_code_of([] { com_open(); });
        std::filesystem::current_path(here);
        EXPECT_EQ(code, 99);
        EXPECT_EQ(serial.port_number, 0);
        EXPECT_FALSE(platform::line_is_open());
        std::string log = testing_support::read_file(dir.file("$door.err"));
        // A substring match: for the device path, the system's own reason after the name is left
        // open.
        EXPECT_NE(log.find(r.report), std::string::npos) << log;
        // No carrier to wait for on a line that never opened, and no sysop
        // terminal to wait for: the door ends at once.
        EXPECT_LT(platform::virtual_elapsed_ms(), 1000u);
    }
}
