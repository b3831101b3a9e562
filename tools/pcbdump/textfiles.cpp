// pcbdump's text files: PCBOARD.DAT line by line with what each line the
// door reads means, the conference file in its 33-line blocks, the
// file-security list in its groups of four, a caller log, and any other
// text. Passwords are shown only as set or not.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pcbdump/dump.h"

namespace pcbdump {

namespace {

// A run of lines with one meaning, both ends included and counted from 1.
struct line_meaning {
    int first, last;
    const char* meaning;
};

// The PCBOARD.DAT lines the door reads.
const line_meaning host_config_lines[] = {
    {1, 1, "version (tested: 14 at columns 21-22)"},
    {2, 2, "sysop name ($SYSOP$)"},
    {3, 3, "sysop password"},
    {5, 5, "colour on a local call"},
    {28, 28, "user index directory (PCBNDX files)"},
    {29, 29, "USERS file"},
    {30, 30, "caller log (node number added on a networked node)"},
    {31, 31, "conference file"},
    {33, 33, "file-security list"},
    {41, 41, "node status file"},
    {47, 47, "logoff display file"},
    {52, 52, "caller's port: COMn, or NONE (with DOOR_COMn)"},
    {56, 56, "modem off-hook command"},
    {57, 57, "send without waiting for clear-to-send"},
    {61, 61, "modem off hook after a logoff"},
    {71, 71, "typed characters not filtered"},
    {78, 78, "end the host after this caller"},
    {81, 81, "subscription mode (expiry dates)"},
    {82, 82, "ESC kept in auto-enter fields"},
    {84, 84, "check message addressees in the user index"},
    {89, 89, "keyboard time-out, minutes"},
    {90, 90, "networked node"},
    {91, 91, "node number ($NODE$)"},
    {92, 92, "message base lock retries (2 s each)"},
    {93, 93, "seconds between chat-request checks"},
    {94, 94, "board name (@BOARDNAME@)"},
    {96, 96, "archive extension"},
    {97, 106, "sysop key macro (Shift-F1 to F10)"},
    {107, 107, "conference flags (X marks a conference)"},
    {109, 109, "most message lines"},
    {110, 110, "default colour code"},
    {111, 111, "default colour intensity"},
    {112, 112, "event scheduled"},
    {113, 113, "event time HH:MM"},
    {114, 114, "event lead minutes"},
    {116, 116, "event never cuts the caller's time"},
    {119, 119, "printer port for the caller log (0: none)"},
    {173, 173, "security to edit any stored message"},
    {174, 174, "security to edit own message marked editable"},
    {177, 177, "security for the snoop toggle"},
};

// The lines of PCBOARD.DAT that hold a password.
bool password_line(int n) { return n == 3; }

std::string host_line_meaning(int n) {
    for (const auto& m : host_config_lines)
        if (n >= m.first && n <= m.last)
            return m.first == m.last ? m.meaning : std::string(m.meaning) + " " + std::to_string(n - m.first + 1);
    return "";
}

// The lines of a conference block that the door reads.
const char* conference_line_meaning(int n) {
    switch (n) {
        case 1: return "name";
        case 5: return "receiver only";
        case 6: return "echo";
        case 7: return "added security";
        case 10: return "message base";
        default: return "";
    }
}

// Shared by the caller log and plain text dumps, which differ in how they prepare the lines. It
// shows content as it stands, so a file that holds a password needs a dump function of its own.
void dump_lines(std::string& out, const dump_input& in, const char* kind, const std::vector<std::string>& lines) {
    if (in.json) {
        out += "{" + json_heading(in, kind) + ",\"lines\":[";
        for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "," : "") + json_text(lines[i]);
        out += "]}";
        return;
    }
    out += heading(in, kind, counted(lines.size(), "lines"));
    char num[32];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::snprintf(num, sizeof num, "%5zu  ", i + 1);
        out += num + text_of(lines[i], false) + "\n";
    }
}

}  // namespace

// Lists the lines the file has, including those without a known meaning. The version tests change
// only the flags, the heading and the warning, not which lines are listed.
void dump_host_config(std::string& out, const dump_input& in) {
    std::vector<std::string> lines = text_lines(in.data);
    std::string version = lines.empty() ? "" : lines[0];
    // Columns 21 and 22 are indexes 20 and 21. The length is tested first, so a short or empty
    // version line counts as untested instead of being read past its end.
    bool tested = version.size() >= 22 && version[20] == '1' && version[21] == '4';
    // Looks at column 24 alone, apart from the tested version: a character of '5' or above there
    // means the extended format.
    bool extended = version.size() >= 24 && static_cast<unsigned char>(version[23]) >= '5';
    if (in.json) {
        out += "{" + json_heading(in, "PCBOARD.DAT") + ",\"line_count\":" + std::to_string(lines.size()) +
               ",\"tested_version\":" + (tested ? "true" : "false") + ",\"extended\":" +
               (extended ? "true" : "false") + ",\"lines\":[";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int n = static_cast<int>(i + 1);
            std::string value = password_line(n) ? "\"" + password_state(lines[i]) + "\"" : json_text(lines[i]);
            out += (i ? ",{" : "{") + std::string("\"line\":") + std::to_string(n) +
                   ",\"meaning\":" + json_text(host_line_meaning(n)) + ",\"value\":" + value + "}";
        }
        out += "]}";
        return;
    }
    out += heading(in, "PCBOARD.DAT", counted(lines.size(), "lines") + ", " +
                                          (extended ? "extended format" : "lines 172-180 not read"));
    if (!tested) out += "  (the door warns: not the version it was tested with)\n";
    char line[96];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int n = static_cast<int>(i + 1);
        std::string meaning = host_line_meaning(n);
        // The width of 46 is a minimum: a longer meaning isn't cut but pushes its value to the
        // right. The value stays out of this buffer, since a line of the file can have any length.
        std::snprintf(line, sizeof line, "  %3d  %-46s ", n, meaning.empty() ? "-" : meaning.c_str());
        std::string value = password_line(n) ? password_state(lines[i]) : "\"" + text_of(lines[i], false) + "\"";
        out += line + value + "\n";
    }
}

void dump_conference_file(std::string& out, const dump_input& in) {
    std::vector<std::string> lines = text_lines(in.data);
    // Rounds up so that an incomplete last block is still shown: 40 lines give (40 + 32) / 33 = 2
    // blocks, and an empty file gives none.
    std::size_t blocks = (lines.size() + 32) / 33;
    if (in.json) {
        out += "{" + json_heading(in, "conference file") + ",\"conferences\":[";
        for (std::size_t b = 0; b < blocks; ++b) {
            out += b ? ",[" : "[";
            // The first bound matters for an incomplete last block: with 40 lines, block 1 runs
            // from index 33 and stops at 39 instead of 65.
            for (std::size_t i = b * 33; i < lines.size() && i < b * 33 + 33; ++i)
                out += (i > b * 33 ? "," : "") + json_text(lines[i]);
            out += "]";
        }
        out += "]}";
        return;
    }
    out += heading(in, "conference file", counted(blocks, "conferences") + " of 33 lines");
    char num[32];
    for (std::size_t b = 0; b < blocks; ++b) {
        // Conferences are numbered from 0, while the lines within them count from 1.
        out += "conference " + std::to_string(b) + "\n";
        for (std::size_t i = b * 33; i < lines.size() && i < b * 33 + 33; ++i) {
            int n = static_cast<int>(i - b * 33 + 1);
            std::snprintf(num, sizeof num, "  %2d  ", n);
            std::string m = conference_line_meaning(n);
            out += num + (m.empty() ? "" : m + ": ") + "\"" + text_of(lines[i], false) + "\"\n";
        }
    }
    // For 40 lines this reports 7. The JSON form has no such note; there the last array is simply
    // shorter.
    if (lines.size() % 33) out += "  (the last block ends after " + std::to_string(lines.size() % 33) + " lines)\n";
}

// The file-security list: groups of directory, file pattern, security
// level and password, separated by commas or line ends; "#" starts a
// comment. FREE and NOTIME count as no password.
void dump_file_security(std::string& out, const dump_input& in) {
    std::vector<std::string> tokens;
    for (const std::string& line : text_lines(in.data)) {
        std::size_t start = 0;
        // The test allows start to equal the line's length, so a comma at the very end yields one
        // more, empty field: "C:\F,*.ZIP,10," gives four fields, the last an empty password. A
        // blank line likewise gives one empty field.
        while (start <= line.size()) {
            while (start < line.size() && line[start] == ' ') ++start;
            // A "#" counts only where a field would begin, after leading spaces; inside a field it
            // is ordinary text. Breaking here adds no empty field for the comment.
            if (start < line.size() && line[start] == '#') break;
            std::size_t end = line.find(',', start);
            if (end == std::string::npos) end = line.size();
            tokens.push_back(line.substr(start, end - start));
            // At the last field end is the line's length, so start passes it and the loop stops.
            start = end + 1;
        }
    }
    std::size_t groups = tokens.size() / 4;
    if (in.json) out += "{" + json_heading(in, "file-security list") + ",\"groups\":[";
    else out += heading(in, "file-security list", counted(groups, "groups"));
    for (std::size_t g = 0; g < groups; ++g) {
        // Points at the four fields of group g. It stays valid because tokens no longer grows.
        const std::string* t = &tokens[g * 4];
        // Trailing blanks are still on the field here, and must go before the comparison or "FREE
        // " would be reported as a password.
        std::string password = trimmed_right(t[3]);
        std::string state = password.empty() || password == "FREE" || password == "NOTIME" ? "(none)" : "(set)";
        if (in.json) {
            out += (g ? ",{" : "{") + std::string("\"directory\":") + json_text(t[0]) + ",\"pattern\":" +
                   json_text(t[1]) + ",\"security\":" + json_text(t[2]) + ",\"password\":\"" + state + "\"}";
        } else {
            out += "  directory \"" + text_of(t[0], false) + "\"  pattern \"" + text_of(t[1], false) +
                   "\"  security " + text_of(t[2], false) + "  password " + state + "\n";
        }
    }
    // One to three fields left over make no group. Plain text tells how many there are; JSON
    // leaves them out.
    if (in.json) out += "]}";
    else if (tokens.size() % 4) out += "  (" + std::to_string(tokens.size() % 4) + " fields after the last group)\n";
}

void dump_caller_log(std::string& out, const dump_input& in) {
    std::vector<std::string> lines = text_lines(in.data);
    // Trims line ends only. A line of blanks becomes empty but stays in the list, so the count and
    // the line numbers still match the file.
    for (auto& l : lines) l = trimmed_right(l);
    dump_lines(out, in, "caller log", lines);
}

// Unlike the caller log, keeps trailing blanks as they are in the file.
void dump_text(std::string& out, const dump_input& in) {
    std::vector<std::string> lines = text_lines(in.data);
    dump_lines(out, in, "text", lines);
}

}  // namespace pcbdump
