// pcbgen: writes a complete, consistent PCBoard system directory for the door
// to run on, or, with --exchange, only a fresh PCBOARD.SYS for one caller
// into a system that is there already, as a host does before a door run.
// A system that is there is never overwritten unless --force says so.
//
//   pcbgen DIR [--users N] [--conferences N] [--messages N] [--node N | --nodes N]
//              [--port COMn|NONE] [--subscription] [--dos-drive X] [--force]
//              [--caller N] [--local] [--logon HH:MM] [--minutes N] [--graphics Y|N|7]
//   pcbgen DIR --exchange [--caller N] [--node N] [--local] [--logon HH:MM]
//              [--minutes N] [--graphics Y|N|7] [--dos-drive X]
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pcbgen/pcbgen.h"

using namespace pcbgen;

namespace {

const char usage_text[] =
    "Usage: pcbgen DIR [OPTION]...            write a new PCBoard system into DIR\n"
    "       pcbgen DIR --exchange [OPTION]... write only a fresh PCBOARD.SYS into the system in DIR\n";

const char help_text[] =
    "Writes a complete, consistent PCBoard system for the Zandrel Message Door:\n"
    "PCBOARD.DAT, PCBOARD.SYS, USERS and its PCBNDX index, EXTUSER, the conference\n"
    "file CNAMES, a message base MSGn with its index MSGn.NDX per conference, the\n"
    "node status file USERNET, and display and help files. A system that is there\n"
    "already is left alone unless --force is given.\n"
    "\n"
    "The system:\n"
    "  --users N          callers in USERS, the sysop first (1-65535; 5)\n"
    "  --conferences N    conferences, each with a message base (1-131; 3)\n"
    "  --messages N       messages in each base (0-200000; 5)\n"
    "  --node N           a networked system whose PCBOARD.DAT is node N's (1-99)\n"
    "  --nodes N          a system shared by nodes 1 to N: each node's PCBOARD.DAT and\n"
    "                     PCBOARD.SYS in DIR/NODEn, the shared files in DIR (1-99)\n"
    "  --port COMn|NONE   the port on PCBOARD.DAT line 52 (COM1)\n"
    "  --subscription     subscription mode on (PCBOARD.DAT line 81)\n"
    "  --dos-drive X      the system goes into DIR/PCB and its files name it X:\\PCB\\...,\n"
    "                     for a door run with DOOR_DRIVE_X=DIR\n"
    "  --force            replace the files of a system that is in DIR already\n"
    "\n"
    "The caller in PCBOARD.SYS:\n"
    "  --caller N         the caller's USERS record (2)\n"
    "  --local            a local call: \"Local\" as the connect speed\n"
    "  --logon HH:MM      when the call began (now)\n"
    "  --minutes N        minutes allowed for the call (1-1440; 60)\n"
    "  --graphics Y|N|7   colour, plain text, or seven-bit text (Y)\n"
    "\n"
    "  --exchange         write only PCBOARD.SYS for the caller of USERS record N\n"
    "                     (--caller) into the system in DIR, or into node N's\n"
    "                     directory DIR/NODEn with --node N; the caller's name comes\n"
    "                     from the USERS file PCBOARD.DAT names (line 29)\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 a wrong\n"
    "command line, 3 DIR holds a system already (nothing written).\n"
    "See pcbgen(1) and zandrel(1).\n";

// Never returns, and parse relies on that: the code after a failed check uses the value as if it
// were good. The message goes to stderr, so stdout stays free for what --help and --version print.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "pcbgen: %s\n%s(pcbgen --help tells more)\n", why.c_str(), usage_text);
    std::exit(exit_usage);
}

// Returns only a number within low and high, both allowed; otherwise the program ends in usage. A
// null value means the option was the last argument.
int number_arg(const std::string& opt, const char* value, int low, int high) {
    if (!value) usage(opt + " needs a value");
    char* end = nullptr;
    long v = std::strtol(value, &end, 10);
    // An empty value and trailing characters, as in "12x", are refused. A number too large for
    // long comes back from strtol as its limit, which lies outside the ranges used here, so it is
    // refused too.
    if (*value == 0 || *end != 0 || v < low || v > high)
        usage(opt + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(v);
}

// Options that describe a whole system and mean nothing to --exchange.
const char* const system_only[] = {"--users", "--conferences", "--messages", "--nodes",
                                   "--port",  "--subscription", "--force"};

// Goes through the arguments once, then checks how they fit together, so the order in which
// options are given doesn't matter. It returns only a usable set of options; --help, --version and
// errors end the program from within.
options parse(int argc, char** argv) {
    options o;
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Null for the last argument. The options that take a value must test for that before they
        // read it.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            std::fputs("\n", stdout);
            std::fputs(help_text, stdout);
            std::exit(exit_ok);
        }
        if (a == "--version") {
            std::printf("pcbgen (The Zandrel Message Door) %s\n", ZANDREL_VERSION);
            std::exit(exit_ok);
        }
        // Option values don't get here, because the branches that take one step past it. So given
        // holds option names, not a value that begins with a dash.
        if (!a.empty() && a[0] == '-') given.push_back(a);
        // The ++i after the comma skips the value just used. Without it the next round would take
        // the value for the directory or for an unknown option.
        if (a == "--caller") o.caller = number_arg(a, next, 1, 65535), ++i;
        else if (a == "--local") o.local = true;
        else if (a == "--users") o.users = number_arg(a, next, 1, 65535), ++i;
        else if (a == "--conferences") o.conferences = number_arg(a, next, 1, 131), ++i;
        else if (a == "--messages") o.messages = number_arg(a, next, 0, 200000), ++i;
        else if (a == "--node") o.node = number_arg(a, next, 1, 99), ++i;
        else if (a == "--nodes") o.nodes = number_arg(a, next, 1, 99), ++i;
        else if (a == "--minutes") o.minutes = number_arg(a, next, 1, 1440), ++i;
        else if (a == "--subscription") o.subscription = true;
        else if (a == "--force") o.force = true;
        else if (a == "--exchange") o.exchange_only = true;
        else if (a == "--port") {
            if (!next) usage("--port needs a value");
            std::string p = next;
            // Made upper case before the test, so "com2" is accepted and stored as "COM2".
            for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The length is tested first, which makes p[3] valid and keeps out names such as
            // COM10.
            bool com = p.size() == 4 && p.rfind("COM", 0) == 0 && p[3] >= '1' && p[3] <= '8';
            if (!com && p != "NONE") usage("--port needs COM1 to COM8 or NONE");
            o.port = p, ++i;
        } else if (a == "--graphics") {
            // The length test must come before strchr, which also finds the terminating zero:
            // without it an empty value would pass as a mode.
            if (!next || std::strlen(next) != 1 || !std::strchr("YN7", std::toupper(static_cast<unsigned char>(*next))))
                usage("--graphics needs Y, N or 7");
            o.graphics = static_cast<char>(std::toupper(static_cast<unsigned char>(*next))), ++i;
        } else if (a == "--logon") {
            bool ok = next && std::strlen(next) == 5 && next[2] == ':';
            // Once ok is false the digits are no longer looked at, which protects against a
            // missing value or one too short to index.
            for (int k : {0, 1, 3, 4}) ok = ok && std::isdigit(static_cast<unsigned char>(next[k]));
            if (!ok || std::atoi(next) > 23 || std::atoi(next + 3) > 59) usage("--logon needs HH:MM");
            // Kept as minutes since midnight: "14:30" gives 14 * 60 + 30 = 870. Midnight is a
            // valid 0; exchange_for takes a negative value to mean the present time.
            o.logon_minute = std::atoi(next) * 60 + std::atoi(next + 3), ++i;
        } else if (a == "--dos-drive") {
            if (!next || std::strlen(next) != 1 || !std::isalpha(static_cast<unsigned char>(next[0])))
                usage("--dos-drive needs a drive letter");
            o.dos_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(next[0]))), ++i;
        } else if (!a.empty() && a[0] == '-') {
            // Tested before the directory, so a mistyped option is reported instead of becoming
            // the directory's name. A directory whose name begins with a dash has to be given as
            // ./-name.
            usage("unknown option " + a);
        } else if (o.dir.empty()) {
            o.dir = a;
        } else {
            usage("one directory only (" + o.dir + " and " + a + ")");
        }
    }
    if (o.dir.empty()) usage("no directory given");
    if (o.exchange_only) {
        // Goes by what was typed, not by the values in o, so an option is refused even when it
        // repeats the default.
        for (const auto& g : given)
            for (const char* s : system_only)
                if (g == s) usage(g + " describes a whole system; --exchange writes only PCBOARD.SYS");
    } else {
        // Zero means not given, as number_arg accepts no value below 1 for either option.
        if (o.node && o.nodes) usage("--node and --nodes do not go together");
        // Checked only for a new system, whose number of users is known here. With --exchange,
        // read_caller compares the caller with the records in the USERS file instead.
        if (o.caller > o.users) usage("--caller names a user beyond --users");
    }
    return o;
}

}  // namespace

// Both functions return the exit status. A wrong command line doesn't come this far, since parse
// has ended the program by then.
int main(int argc, char** argv) {
    options o = parse(argc, argv);
    return o.exchange_only ? refresh_exchange(o) : write_system(o);
}
