// pcbgen's system writer: PCBOARD.DAT, PCBOARD.SYS, USERS and its PCBNDX
// index, EXTUSER, the host conference file, message bases with their
// indexes, the node status file, and display and help files with colour
// codes and macros. A system shared by several nodes gets one directory per
// node (NODE1, NODE2, ...) holding that node's PCBOARD.DAT and PCBOARD.SYS.
//
// Names in PCBOARD.DAT are host paths to the system's directory by default.
// With --dos-drive X the system goes into DIR/PCB and PCBOARD.DAT names it
// X:\PCB\..., for a door run with DOOR_DRIVE_X=DIR.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pcbgen/layout.h"

namespace pcbgen {

// The one way for the writers here to put a file on disk. The first failure sets `failed`, and
// later calls then return at once, so the writers run on without checking results and write_system
// looks at the flag once at the end.
void layout::write(const std::string& file, const std::string& bytes) {
    if (failed) return;
    // A file outside the plan would have slipped past the check for an existing system and could
    // overwrite something unannounced, so this counts as a programming error and aborts. A new
    // output file therefore needs an entry in planned_files too.
    if (!planned.count(file)) {
        std::fprintf(stderr, "pcbgen: internal error: %s is not in the plan\n", file.c_str());
        std::abort();
    }
    // The write is not atomic, and write_file makes no directories: the root and the NODEn
    // directories must exist before the first call.
    if (!write_file(root / file, bytes)) failed = true;
}

// The last line gets its CR LF as well, and an empty list gives an empty string.
std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

std::string two(int n) {
    char b[8];
    // The remainder keeps the result to two digits for numbers from 0 up: 7 gives "07", 75 gives
    // "75" and 105 gives "05".
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

std::string node_directory(int n) { return "NODE" + std::to_string(n); }

namespace {

// ---------------------------------------------------------------- node status

void write_node_status(layout& l, const options& o) {
    // At least two records are written, even for a system that is not networked. With node 5 and
    // no node directories the file gets five, so the configured node has a record of its own.
    int nodes = std::max({o.node, o.nodes, 2});
    std::string bytes;
    for (int n = 1; n <= nodes; ++n) {
        std::string r(53, ' ');
        std::string num = std::to_string(n);
        // Padding to exactly two characters makes the replacement below as long as what it
        // replaces, so the record stays at 53 bytes: node 3 becomes "3 " at offsets 2 and 3.
        num.resize(2, ' ');
        r.replace(2, 2, num);
        bytes += r;
    }
    l.write("USERNET", bytes);
}

// ---------------------------------------------------------------- PCBOARD.DAT

// The host configuration of one node (0: a system that is not networked).
std::string pcboard_dat(layout& l, const options& o, int node) {
    // The index is the line number in the file, so there are 181 entries for 180 lines and entry 0
    // is never written. A line that is not set below, such as 58 or 62, keeps the default " 0".
    // The file is positional: leaving an entry out would shift the lines after it.
    std::vector<std::string> d(181, " 0");
    auto set = [&](int n, const std::string& v) { d[static_cast<std::size_t>(n)] = v; };
    // Characters 21 and 22 name the release the door was tested with, the
    // 24th marks the extended format.
    set(1, "PCBOARD.DAT version 14.5");
    set(2, "SYSOP");
    set(3, "SECRET");
    set(4, "-1");
    set(5, "-1");
    set(6, "0");
    set(7, "0");
    set(8, "0");
    for (int n = 9; n <= 24; ++n) set(n, "");
    set(25, l.name("HELP", joined_limit));
    set(26, l.name("SEC", joined_limit));
    set(27, l.name("CHAT", joined_limit));
    set(28, l.directory(joined_limit - 8));
    set(29, l.name("USERS", joined_limit));
    set(30, l.name("CALLER", joined_limit - 2));
    set(31, l.name("CNAMES", joined_limit));
    set(32, l.name("PWRD", joined_limit));
    set(33, l.name("FSEC", joined_limit));
    // The length limit applies to each name by itself, so absolute and relative names can mix in
    // one file. With a 45-character host prefix, "SEC" gives 48 characters and stays absolute,
    // while "PCBTEXT34" would give 54 and falls back to the bare name.
    for (int n = 34; n <= 40; ++n) set(n, l.name("PCBTEXT" + std::to_string(n), joined_limit));
    set(41, l.name("USERNET", joined_limit));
    set(42, l.name("DOWNLOAD.TXT", joined_limit));
    set(43, "");
    set(44, "");
    set(45, "");
    set(46, l.name("WELCOME", joined_limit));
    set(47, l.name("LOGOFF", joined_limit));
    set(48, "");
    set(49, l.name("NEWUSER", joined_limit));
    set(50, "");
    set(51, "");
    set(52, o.port);
    set(53, "38400");
    set(54, "-1");
    set(55, "ATZ");
    set(56, "ATH1M0");
    set(57, " 0");
    set(61, " 0");
    set(66, "");
    set(67, "");
    set(81, o.subscription ? "-1" : " 0");
    set(84, "-1");
    set(89, "5");
    set(90, node ? "-1" : " 0");
    set(91, std::to_string(node ? node : 1));
    set(92, "3");
    set(93, "30");
    set(94, "Zandrel Demo BBS");
    set(95, "");
    set(96, ".ZIP");
    static const char* const macros[] = {"Hello from the sysop!", "Please hold on a moment.", "Thanks for calling.",
                                         "Back in a minute.", "Type your message now.", "The system will restart.",
                                         "Welcome to the board.", "Check the bulletins.", "See you soon!",
                                         "Goodbye."};
    for (int i = 0; i < 10; ++i) set(97 + i, macros[i]);
    set(107, "");
    set(108, "0");
    set(109, "99");
    set(110, "37");
    set(111, "0");
    set(112, " 0");
    set(113, "04:00");
    set(114, "5");
    set(119, "0");
    set(120, "0");
    for (int n = 121; n <= 148; ++n) set(n, "");
    set(149, "0");
    set(150, "0");
    for (int n = 151; n <= 171; ++n) set(n, "");
    set(172, "1440");
    set(173, "110");
    set(174, "100");
    set(177, "110");
    set(180, l.name("PCBPROT.DAT", joined_limit));
    // Skips the unused entry 0, so that d[1] becomes the first line of the file.
    return crlf_lines(std::vector<std::string>(d.begin() + 1, d.end()));
}

// ---------------------------------------------------------------- display files

void write_display_files(layout& l) {
    l.write("NEWS", crlf_lines({
        "Welcome to @BOARDNAME@, @USER@!",
        "",
        "You are caller number @NUMTIMESON@ from @CITY@.",
        "Your last call was on @LASTDATEON@ at @LASTTIMEON@.",
        "Time left this call: @TIMELEFT@ minutes.  Download limit: @BYTELIMIT@.",
        "Today is @SYSDATE@, @SYSTIME@.",
    }));
    // Unlike NEWS, this screen mixes @X colour codes, @NAME@ macros and macros between dollar
    // signs, so it exercises the three notations together.
    l.write("NEWSG", crlf_lines({
        "@X1F  Welcome to @BOARDNAME@  @X07",
        "",
        "@X0EHello @X0F@FIRST@@X0E, you are calling from @X0B@CITY@@X07.",
        "@X0AYour last call:@X07 @LASTDATEON@ at @LASTTIMEON@",
        "@X0CTime left:@X07 @TIMELEFT@ minutes   @X0CDownload limit:@X07 @BYTELIMIT@",
        "@X0DNode $NODE$:@X07 @SYSDATE@ @SYSTIME@, your security level is @SECURITY@",
        "$RED$Red $GREEN$Green $YELLOW$Yellow $BLUE$Blue $MAGENTA$Magenta $CYAN$Cyan $WHITE$White$DEFAULT$",
    }));
    std::vector<std::string> long_lines{"@X0FA long bulletin that fills several pages@X07", ""};
    // With the title and the blank line this makes 77 lines. The number from two() is always two
    // digits wide, so the text starts in the same column throughout.
    for (int i = 1; i <= 75; ++i)
        long_lines.push_back("@X0B" + two(i) + "@X07  The quick brown fox jumps over the lazy dog, line " +
                             std::to_string(i) + ".");
    l.write("LONGNEWS", crlf_lines(long_lines));
    l.write("LOGOFF", crlf_lines({
        "@X0EThank you for calling @BOARDNAME@, @FIRST@!@X07",
        "; Lines beginning with a semicolon show with a blank first column.",
    }));
    l.write("QNLCHAT", crlf_lines({"@X0BThe sysop would like to chat with you, @FIRST@.@X07"}));
    l.write("QNLREQ", crlf_lines({"@X0EAnswer the chat request from the node command.@X07"}));
    l.write("QNLDUMP", crlf_lines({"@X0CThe sysop has ended your call.  Goodbye!@X07"}));

    // Help files: an opening screen, a tilde line that asks for a topic,
    // and one ":TOPIC" block per command.
    auto help = [&](const char* file, const char* title,
                    std::vector<std::pair<std::string, std::string>> topics) {
        // Builds the whole file from one topic list, so the opening screen and the topic blocks
        // cannot disagree. The three topics of QNLMORE give 16 lines: title, blank, three list
        // lines, "~", three blocks of three lines, and the closing "~~".
        std::vector<std::string> lines{std::string("@X0F") + title + "@X07", ""};
        for (const auto& [t, text] : topics) lines.push_back("  @X0E" + t + "@X07  " + text);
        lines.push_back("~");
        for (const auto& [t, text] : topics) {
            lines.push_back(":" + t);
            lines.push_back("@X0E" + t + "@X07: " + text);
            lines.push_back("~");
        }
        lines.push_back("~~");
        l.write(file, crlf_lines(lines));
    };
    help("QNLMORE", "Help for the More: prompt",
         {{"Y", "show the next page (Enter does the same)"}, {"N", "stop the listing"},
          {"NS", "show the rest without stopping"}});
    help("QNLENTR", "Help for the message editor",
         {{"S", "save the message"}, {"A", "abort the message"}, {"L", "list the message"},
          {"E", "edit a line"}, {"D", "delete a line"}, {"I", "insert a line"}, {"C", "continue writing"}});
    help("QNLMAIL", "Help for the mail commands",
         {{"C", "leave a comment to the sysop"}, {"R", "read messages"}, {"Q", "quick scan"},
          {"J", "join a conference"}});
    help("QNLVIS", "Help for the full-screen editor",
         {{"CTRL-Z", "this help"}, {"ESC", "the command menu"}, {"CTRL-Y", "delete the line"}});

    // The level 100 of the first rule lies between the 20 that make_user gives ordinary callers
    // and the 110 of the sysop.
    l.write("FSEC", crlf_lines({"# directory, file, security, password", ",SECRET*,100,NONE", ",*.*,0,FREE"}));
}

// ---------------------------------------------------------------- the plan

const char* const display_files[] = {"NEWS",    "NEWSG",   "LONGNEWS", "LOGOFF",  "QNLCHAT", "QNLREQ",
                                     "QNLDUMP", "QNLMORE", "QNLENTR",  "QNLMAIL", "QNLVIS",  "FSEC"};

// Every file a system of these options consists of, relative to its root.
std::vector<std::string> planned_files(const options& o) {
    // Must name whatever the writers pass to layout::write, spelled the same way, because the
    // strings are compared as they are. With the default options that is 50 names: 2 node files,
    // USERS, 26 index files, EXTUSER, CNAMES, 6 for three conferences, USERNET and 12 display
    // files.
    std::vector<std::string> files;
    // Only PCBOARD.DAT and PCBOARD.SYS are multiplied by node; the files added after this branch
    // exist once, in the root, and are shared.
    if (o.nodes) {
        for (int n = 1; n <= o.nodes; ++n) {
            files.push_back(node_directory(n) + "/PCBOARD.DAT");
            files.push_back(node_directory(n) + "/PCBOARD.SYS");
        }
    } else {
        files.push_back("PCBOARD.DAT");
        files.push_back("PCBOARD.SYS");
    }
    files.push_back("USERS");
    // The 26 index files are planned whatever the number of users, since write_users writes a
    // letter without callers as an empty file.
    for (char letter = 'A'; letter <= 'Z'; ++letter) files.push_back(std::string("PCBNDX.") + letter);
    files.push_back("EXTUSER");
    files.push_back("CNAMES");
    for (int c = 0; c < o.conferences; ++c) {
        files.push_back(message_base_file(c));
        files.push_back(message_base_file(c) + ".NDX");
    }
    files.push_back("USERNET");
    for (const char* f : display_files) files.push_back(f);
    return files;
}

// `dir` is put straight in front of the file name, so it is either empty or ends in a slash, as in
// "NODE1/". The same caller goes into the PCBOARD.SYS of each node.
void write_node_files(layout& l, const options& o, const std::string& dir, int node) {
    l.write(dir + "PCBOARD.DAT", pcboard_dat(l, o, node));
    user_record caller = make_user(o.caller, o.conferences);
    l.write(dir + "PCBOARD.SYS", bytes_of(exchange_for(o.caller, caller, o)));
}

}  // namespace

// The path is made absolute because it ends up inside PCBOARD.DAT, where a name relative to
// pcbgen's own working directory would mean nothing. The normalising works on the text alone and
// needs no existing directory.
fs::path system_root(const options& o) {
    fs::path dir = fs::absolute(o.dir).lexically_normal();
    // "DIR/" names DIR itself.
    if (!dir.has_filename() && dir.has_parent_path()) dir = dir.parent_path();
    return o.dos_drive ? dir / "PCB" : dir;
}

// The order matters: the plan comes first, then the check against the disk, then the directories,
// then the files. A refusal thus leaves the disk untouched.
int write_system(const options& o) {
    layout l;
    l.root = system_root(o);
    if (o.dos_drive) l.dos_prefix = std::string(1, o.dos_drive) + ":\\PCB\\";
    l.host_prefix = l.root.string();
    // The slash is added only when missing, because a root of "/" already ends in one.
    // layout::directory relies on exactly one closing character when it cuts the last one off.
    if (l.host_prefix.back() != '/') l.host_prefix += '/';

    const std::vector<std::string> files = planned_files(o);
    l.planned.insert(files.begin(), files.end());
    if (!o.force) {
        // One planned file found is enough to refuse, and the first in plan order is the one
        // reported.
        for (const auto& f : files) {
            std::error_code ec;
            if (fs::exists(l.root / f, ec)) {
                std::fprintf(stderr,
                             "pcbgen: %s holds a PCBoard system already (%s is there): nothing written.\n"
                             "pcbgen: --force replaces its files; --exchange writes only a fresh PCBOARD.SYS\n",
                             l.root.c_str(), f.c_str());
                return exit_refused;
            }
        }
    }

    std::error_code ec;
    fs::create_directories(l.root, ec);
    // Testing `ec` in the condition stops at the first failure; a later successful call would
    // clear the error. Directories that exist already are not an error.
    for (int n = 1; !ec && n <= o.nodes; ++n) fs::create_directories(l.root / node_directory(n), ec);
    if (ec) {
        std::fprintf(stderr, "pcbgen: cannot create %s: %s\n", l.root.c_str(), ec.message().c_str());
        return exit_failed;
    }
    // The door keeps the conference cache it built from the old conference
    // file for good; a replaced system must have it built anew.
    if (o.force) fs::remove(l.root / "CONFINFO", ec);

    if (o.nodes) {
        for (int n = 1; n <= o.nodes; ++n) write_node_files(l, o, node_directory(n) + "/", n);
    } else {
        write_node_files(l, o, "", o.node);
    }
    write_users(l, o);
    write_conferences(l, o);
    write_node_status(l, o);
    write_display_files(l);
    // The summary below is printed only when no write failed; the reason for a failure was already
    // printed by write_file.
    if (l.failed) return exit_failed;

    std::printf("pcbgen: PCBoard system in %s (%d users, %d conferences, %d messages each)\n", l.root.c_str(),
                o.users, o.conferences, o.messages);
    if (o.nodes)
        std::printf("pcbgen: nodes 1 to %d: run the door in %s with %s/NODEn as its system directory\n", o.nodes,
                    l.root.c_str(), l.root.c_str());
    if (o.dos_drive)
        std::printf("pcbgen: run the door with DOOR_DRIVE_%c=%s and system directory %c:\\PCB%s\n", o.dos_drive,
                    l.root.parent_path().c_str(), o.dos_drive, o.nodes ? "\\NODEn" : "");
    // The flag is set while names are being made, so it means something only after the writers
    // have run. It stays false with --dos-drive, where names return before the length is tested.
    if (l.relative_used)
        std::printf("pcbgen: some names were too long for the door and are relative: run the door in %s\n",
                    l.root.c_str());
    return exit_ok;
}

// An empty `why` means success so far, and the steps below test it before going on.
bool write_file(const fs::path& p, const std::string& bytes, bool atomic) {
    // The temporary name lies in the same directory as the target, which keeps the rename within
    // one file system.
    fs::path target = atomic ? fs::path(p.string() + ".pcbgen-new") : p;
    std::string why;
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) why = std::strerror(errno);
    if (f && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) why = std::strerror(errno);
    // The file is closed even after a failed write. Buffered bytes may reach the disk only here,
    // so a full disk can show up at this point; an earlier error message is kept.
    if (f && std::fclose(f) != 0 && why.empty()) why = std::strerror(errno);
    // Only a completely written and closed file is moved over the old one.
    if (why.empty() && atomic) {
        std::error_code ec;
        fs::rename(target, p, ec);
        if (ec) why = ec.message();
    }
    if (why.empty()) return true;
    std::fprintf(stderr, "pcbgen: cannot write %s: %s\n", p.c_str(), why.c_str());
    // Removes the leftover temporary file and ignores errors, as it may never have been created.
    if (atomic) {
        std::error_code ec;
        fs::remove(target, ec);
    }
    return false;
}

}  // namespace pcbgen

