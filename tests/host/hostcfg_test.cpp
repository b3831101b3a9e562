// PCBOARD.DAT: every setting from its own line, the derived values, and
// files that are short, long, odd or missing.
#include <cctype>
#include <map>

#include "platform/clock.h"

#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/console.h"
#include "io/serial.h"
#include "platform/sstr.h"
#include "tests/host/host_system.h"

using namespace host_testing;

namespace {

const char* const version_14_5 = "PCBOARD.DAT version 14.5";

class host_config_file : public host_system {
protected:
    std::string dat() const { return path("PCBOARD.DAT"); }

    // A file of `count` lines, each " 0" unless given.
    void write_dat(const std::map<int, std::string>& lines, int count = 180) {
        std::vector<std::string> v(static_cast<std::size_t>(count), " 0");
        if (count > 0) v[0] = version_14_5;
        for (const auto& [n, text] : lines)
            if (n <= count) v[static_cast<std::size_t>(n - 1)] = text;
        write_file(dat(), join_lines(v));
    }
    // The start has to come first: it gives the door the directory in which it looks for
    // PCBOARD.DAT, and it renews the state between cases of a loop.
    void read() {
        start_door();
        read_host_config();
    }
};

// Copies by the length of the view, so a NUL byte inside a setting is kept and compared.
std::string stored(const heap_string& h) { return std::string(h.view()); }

std::string upper(std::string s) {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(host_config_file, generated_system_is_read_in_full) {
    generate(dir.path);
    read();
    EXPECT_EQ(stored(hostcfg.sysop_name), "SYSOP");
    EXPECT_EQ(stored(hostcfg.users_file), dir.path + "/USERS");
    EXPECT_EQ(stored(hostcfg.user_index_dir), dir.path);
    EXPECT_EQ(stored(hostcfg.conference_file), dir.path + "/CNAMES");
    EXPECT_EQ(stored(hostcfg.board_name), "Zandrel Demo BBS");
    EXPECT_EQ(hostcfg.port_number, 1);
    EXPECT_TRUE(hostcfg.local_colour);
    EXPECT_FALSE(hostcfg.networked);
    EXPECT_TRUE(hostcfg.extended_format);
    EXPECT_EQ(hostcfg.edit_any_level, 110);
    EXPECT_EQ(hostcfg.edit_own_level, 100);
    EXPECT_EQ(hostcfg.default_colour, "0;37");
    // Switched on before colour_word is asked for its escape sequence, since the start renewed the
    // call state.
    call.graphics_on = true;
    EXPECT_EQ(colour_word(0), "\x1b[0;37m");
    EXPECT_EQ(std::string(call.caller_log_name.view()), dir.path + "/CALLER");
    EXPECT_EQ(local_screen_text().find("Warning: not tested"), std::string::npos);
}

TEST_F(host_config_file, networked_node_keeps_its_own_caller_log) {
    generate(dir.path, "--node 3");
    read();
    EXPECT_TRUE(hostcfg.networked);
    EXPECT_EQ(stored(hostcfg.node_number), "3");
    // On a networked system the node number is appended to the caller log name, so CALLER and node
    // 3 give CALLER3.
    EXPECT_EQ(std::string(call.caller_log_name.view()), dir.path + "/CALLER3");
}

// Each line carries its own number, so a reader that slips by one line
// shows up as a wrong value.
TEST_F(host_config_file, every_setting_comes_from_its_own_line) {
    std::map<int, std::string> lines;
    for (int n = 2; n <= 180; ++n) lines[n] = std::to_string(n);
    for (int n : {2, 28, 29, 30, 31, 33, 41, 47, 56, 91, 94, 96, 107, 110, 111, 113})
        lines[n] = "L" + std::to_string(n);
    for (int n = 97; n <= 106; ++n) lines[n] = "L" + std::to_string(n);
    // The port line needs a port name, as its number comes from the fourth character.
    lines[52] = "COM4";
    lines[90] = " 0";
    write_dat(lines);
    read();

    const std::pair<const heap_string*, int> texts[] = {
        {&hostcfg.sysop_name, 2},         {&hostcfg.user_index_dir, 28},  {&hostcfg.users_file, 29},
        {&hostcfg.caller_log, 30},        {&hostcfg.conference_file, 31}, {&hostcfg.file_security_list, 33},
        {&hostcfg.node_status_file, 41},  {&hostcfg.logoff_display_file, 47}, {&hostcfg.off_hook_command, 56},
        {&hostcfg.node_number, 91},       {&hostcfg.board_name, 94},
    };
    for (const auto& [h, n] : texts) EXPECT_EQ(stored(*h), "L" + std::to_string(n)) << "line " << n;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(stored(hostcfg.sysop_macros[i]), "L" + std::to_string(97 + i));
    EXPECT_EQ(hostcfg.archive_extension, "L96");
    EXPECT_EQ(hostcfg.conference_flags, "L107");
    EXPECT_EQ(hostcfg.default_colour_code, "L110");
    EXPECT_EQ(hostcfg.default_colour_intensity, "L111");
    EXPECT_EQ(hostcfg.event_time, "L113");

    // This table copies the values, so it has to be built after the read; the text table above
    // holds pointers instead.
    const std::pair<std::int16_t, int> numbers[] = {
        {hostcfg.keyboard_timeout, 89},   {hostcfg.lock_retry_count, 92}, {hostcfg.chat_request_interval, 93},
        {hostcfg.max_message_lines, 109}, {hostcfg.event_lead_minutes, 114}, {hostcfg.printer_port, 119},
        {hostcfg.edit_any_level, 173},    {hostcfg.edit_own_level, 174}, {hostcfg.snoop_level, 177},
    };
    for (const auto& [value, n] : numbers) EXPECT_EQ(value, n) << "line " << n;
    EXPECT_EQ(hostcfg.port_number, 4);
}

TEST_F(host_config_file, each_switch_reads_only_its_own_line) {
    const std::pair<bool host_config::*, int> switches[] = {
        {&host_config::local_colour, 5},          {&host_config::ignore_cts, 57},
        {&host_config::off_hook_after_call, 61},  {&host_config::no_input_filter, 71},
        {&host_config::end_host_after_caller, 78}, {&host_config::subscription_mode, 81},
        {&host_config::escape_setting, 82},       {&host_config::name_check, 84},
        {&host_config::networked, 90},            {&host_config::event_scheduled, 112},
        {&host_config::event_never_cuts, 116},
    };
    for (const auto& [on, line] : switches) {
        SCOPED_TRACE("line " + std::to_string(line));
        for (const char* yes : {"-1", "Y", "Yes"}) {
            write_dat({{line, yes}});
            read();
            // With one line switched on, every switch in the table is checked, not just its own:
            // exactly one may be true. A reader that took a neighbouring line would fail for both.
            for (const auto& [other, other_line] : switches) EXPECT_EQ(hostcfg.*other, other_line == line) << other_line;
        }
    }
    write_dat({{57, "-1"}});
    read();
    serial_take_host_settings();
    EXPECT_TRUE(serial.ignore_cts);
}

TEST_F(host_config_file, version_line_decides_warning_and_extended_lines) {
    struct version_case {
        std::string line;
        bool warned, extended;
    };
    const version_case cases[] = {
        {"PCBOARD.DAT version 14.5", false, true},  {"PCBOARD.DAT version 14.4", false, false},
        {"PCBOARD.DAT version 14", false, false},   {"PCBOARD.DAT version 15.0", true, false},
        {"   PCBOARD.DAT version 14.5", false, true}, {"short", true, false},
        {"PCBOARD.DAT version 14.9", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_dat({{1, c.line}, {173, "20"}, {174, "30"}, {177, "40"}});
        read();
        EXPECT_EQ(local_screen_text().find("Warning: not tested with this version of PCBoard!") != std::string::npos,
                  c.warned);
        EXPECT_EQ(hostcfg.extended_format, c.extended);
        EXPECT_EQ(hostcfg.edit_any_level, c.extended ? 20 : 110);
        EXPECT_EQ(hostcfg.edit_own_level, c.extended ? 30 : 110);
        EXPECT_EQ(hostcfg.snoop_level, c.extended ? 40 : 110);
    }
}

TEST_F(host_config_file, default_colour_from_intensity_and_code) {
    // An intensity of exactly "1" becomes "0;1"; other texts are taken as they stand, then a
    // semicolon and the code follow. So "1" with 37 gives "0;1;37", but "1 " with its trailing
    // blank gives "1 ;37", and an empty line gives ";37".
    const std::pair<std::string, std::string> cases[] = {
        {"1", "0;1;37"}, {"0", "0;37"}, {"5", "5;37"}, {"1 ", "1 ;37"}, {"", ";37"},
    };
    for (const auto& [intensity, colour] : cases) {
        SCOPED_TRACE("line 111 '" + intensity + "'");
        write_dat({{110, "37"}, {111, intensity}});
        read();
        EXPECT_EQ(hostcfg.default_colour, colour);
        call.graphics_on = true;
        EXPECT_EQ(colour_word(0), "\x1b[" + colour + "m");
    }
}

TEST_F(host_config_file, port_from_the_fourth_character_of_line_52) {
    // Leading blanks are dropped before counting, so "  COM3" gives 3. A missing fourth character,
    // or one that is not a digit, as in "NONE" and "COMX", gives port 0.
    const std::pair<std::string, int> cases[] = {
        {"COM1", 1}, {"COM2", 2}, {"NONE", 0}, {"  COM3", 3}, {"COM", 0}, {"", 0}, {"COMX", 0},
    };
    for (const auto& [line, port] : cases) {
        SCOPED_TRACE("line 52 '" + line + "'");
        write_dat({{52, line}});
        read();
        EXPECT_EQ(hostcfg.port_number, port);
    }
}

TEST_F(host_config_file, derived_values_at_the_end) {
    write_dat({{90, "-1"}, {91, "7"}, {30, "CALLER"}});
    start_door();
    // Set between start and read: the start would wipe both values. The 12 must be back at 0 after
    // the read, and the graphics mode '7' is what makes the serial side seven-bit.
    conference.highest_conference = 12;
    exchange.rec.graphics_mode = '7';
    read_host_config();
    EXPECT_EQ(conference.highest_conference, 0);
    serial_take_host_settings();
    EXPECT_TRUE(serial.seven_bit);
    EXPECT_EQ(std::string(call.caller_log_name.view()), "CALLER7");

    start_door();
    exchange.rec.graphics_mode = 'Y';
    read_host_config();
    serial_take_host_settings();
    EXPECT_FALSE(serial.seven_bit);
}

// A file that ends before a line the door cannot do without (the files, the
// port, the keyboard time-out, the lock retries, the chat interval) is
// refused at start-up, naming the first such line; a DOS end-of-file mark
// ends the file where it stands.
TEST_F(host_config_file, short_files_are_refused_naming_the_first_needed_line) {
    // The lines between needed ones may be absent without being named: a file of 31 lines lacks 32
    // to 51 as well, yet the report names 52. Likewise 89 lines leads to 92, not to 90 or 91.
    struct { int count; int missing; const char* setting; } cases[] = {
        {0, 28, "the user index directory"}, {1, 28, "the user index directory"},
        {27, 28, "the user index directory"}, {28, 29, "the USERS file"},
        {29, 30, "the caller log"},          {30, 31, "the conference file"},
        {31, 52, "the COM port"},            {51, 52, "the COM port"},
        {52, 89, "the keyboard time-out"},   {88, 89, "the keyboard time-out"},
        {89, 92, "the message base lock retries"}, {92, 93, "the chat request interval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " lines");
        write_dat({}, c.count);
        if (c.count == 0) write_file(dat(), "");
        start_door();
        // Taken after the start, so only the read is timed: the refusal may use less than 1000 ms
        // of the virtual clock, which leaves no room for a long wait.
        std::uint64_t before = platform::virtual_elapsed_ms();
        EXPECT_EQ(exit_code_of([] { read_host_config(); }), 99);
        EXPECT_LT(platform::virtual_elapsed_ms() - before, 1000u);
        // The report shows the path in DOS manner, in capitals with a backslash, although the
        // directory itself is not named so.
        std::string message = " Error: " + upper(dir.path) + "\\PCBOARD.DAT ends before line " +
                              std::to_string(c.missing) + " (" + c.setting + "), which the door needs\r\n";
        EXPECT_NE(door_err().find(message), std::string::npos) << door_err();
    }
    // Ctrl-Z at the start of line 60: the file ends there.
    std::vector<std::string> lines(180, " 0");
    lines[0] = version_14_5;
    lines[59] = "\x1A" " 0";
    write_file(dat(), join_lines(lines));
    start_door();
    EXPECT_EQ(exit_code_of([] { read_host_config(); }), 99);
    EXPECT_NE(door_err().find("ends before line 89 (the keyboard time-out)"), std::string::npos) << door_err();
}

// A file that ends after the needed lines leaves each later setting its
// default, never the end-of-file marker: 99 lines to a message, the default
// colour 07h (grey on black), no board name, macros or flags, ".ZIP", no
// event, the extended security levels 110.
TEST_F(host_config_file, files_ending_after_the_needed_lines_take_the_defaults) {
    const std::map<int, std::string> given = {
        {94, "BOARD"}, {96, ".ARJ"}, {97, "first macro"}, {106, "last macro"}, {107, "X"},
        {109, "40"},   {110, "33"},  {111, "1"},           {112, "-1"},        {113, "04:00"},
        {114, "7"},    {173, "20"},  {174, "30"},          {177, "40"},
    };
    for (int count : {93, 95, 100, 108, 109, 110, 111, 120, 150, 172, 175, 180}) {
        SCOPED_TRACE(std::to_string(count) + " lines");
        write_dat(given, count);
        read();
        auto has = [&](int n) { return count >= n; };
        EXPECT_EQ(stored(hostcfg.board_name), has(94) ? "BOARD" : "");
        EXPECT_EQ(hostcfg.archive_extension, has(96) ? ".ARJ" : ".ZIP");
        EXPECT_EQ(stored(hostcfg.sysop_macros[0]), has(97) ? "first macro" : "");
        EXPECT_EQ(stored(hostcfg.sysop_macros[9]), has(106) ? "last macro" : "");
        EXPECT_EQ(hostcfg.conference_flags, has(107) ? "X" : "");
        EXPECT_EQ(hostcfg.max_message_lines, has(109) ? 40 : 99);
        // Intensity and code fall back separately: 109 lines give "0;37", 110 lines give "0;33",
        // and from 111 lines on it is "0;1;33".
        std::string colour = std::string(has(111) ? "0;1" : "0") + ";" + (has(110) ? "33" : "37");
        EXPECT_EQ(hostcfg.default_colour, colour);
        call.graphics_on = true;
        EXPECT_EQ(colour_word(0), "\x1b[" + colour + "m");
        EXPECT_EQ(hostcfg.event_scheduled, has(112));
        EXPECT_EQ(hostcfg.event_time, has(113) ? "04:00" : "");
        EXPECT_EQ(hostcfg.event_lead_minutes, has(114) ? 7 : 0);
        EXPECT_EQ(hostcfg.edit_any_level, has(173) ? 20 : 110);
        EXPECT_EQ(hostcfg.edit_own_level, has(174) ? 30 : 110);
        EXPECT_EQ(hostcfg.snoop_level, has(177) ? 40 : 110);
        EXPECT_EQ(door_err(), "");
        // Byte 1A is the end-of-file marker; finding it on the screen would mean it was taken for
        // the text of a missing line.
        EXPECT_EQ(local_screen_text().find('\x1A'), std::string::npos);
    }
}

TEST_F(host_config_file, long_lines_and_nul_bytes_keep_the_line_order) {
    std::map<int, std::string> lines;
    for (int n = 2; n <= 180; ++n) lines[n] = "L" + std::to_string(n) + std::string(10000, 'x');
    lines[89] = "12";
    lines[94] = std::string("B\0ard", 5);
    lines[90] = std::string("-1\0", 3);
    write_dat(lines);
    read();
    EXPECT_EQ(stored(hostcfg.sysop_name).substr(0, 2), "L2");
    EXPECT_EQ(stored(hostcfg.sysop_name).size(), 254u);
    EXPECT_EQ(stored(hostcfg.users_file).substr(0, 3), "L29");
    EXPECT_EQ(hostcfg.keyboard_timeout, 12);
    EXPECT_TRUE(hostcfg.networked);
    EXPECT_EQ(stored(hostcfg.board_name), std::string("B\0ard", 5));
    EXPECT_EQ(hostcfg.edit_any_level, 0);  // "L173xxx..." is not a number
}

TEST_F(host_config_file, missing_file_ends_the_door) {
    // No file was written, so the open itself fails with code 108, unlike the short files, which
    // open and are refused for a missing line.
    start_door();
    EXPECT_EQ(exit_code_of([] { read_host_config(); }), 99);
    EXPECT_NE(door_err().find("[108] Can't open:"), std::string::npos) << door_err();
    EXPECT_NE(door_err().find("PCBOARD.DAT"), std::string::npos) << door_err();
}

}  // namespace
