// pcbdump's message files: a conference's message base (the base header,
// then each message's header and its lines of text) and its index.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "support/bits.h"
#include "support/numbers.h"
#include "tools/pcbdump/dump.h"

namespace pcbdump {

namespace {

// Walks files of four-byte numbers and fixed-size records and appends their printout to out, as
// text or as JSON. number_text turns each stored number into decimal digits for both printers. The
// message base is read front to back, and a header's block count tells where the next header
// stands, so one wrong count shifts everything read after it. The index is read on its own, entry
// by entry, and is not checked against the base.
std::string number_text(const std::uint8_t* mbf4) { return std::to_string(mbf_single_to_long(mbf4)); }

}  // namespace

// The message file: the base header, then each message's header and its
// lines of text (split at the 0xE3 separators). A header numbered past the
// high number is what a save that did not finish left behind: no reader
// takes it for a message of the base, and it is shown as such.
void dump_message_base(std::string& out, const dump_input& in) {
    const std::string& data = in.data;
    const bool json = in.json;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t records = data.size() / message_record_size;
    // Zeroed, so a file shorter than one record still prints a header, with its numbers as 0,
    // instead of reading past the data.
    base_header_record base{};
    if (records) std::memcpy(&base, p, sizeof base);
    if (json) {
        out += "{" + json_heading(in, "message base") + ",\"records\":" + std::to_string(records) +
               ",\"high\":" + number_text(base.high_message_number) + ",\"low\":" + number_text(base.low_message_number) +
               ",\"active\":" + number_text(base.active_messages) + ",\"lock\":" + json_text(base.lock.view()) +
               ",\"messages\":[";
    } else {
        out += heading(in, "message base", counted(records, "records"));
        out += "  high " + number_text(base.high_message_number) + "  low " + number_text(base.low_message_number) +
               "  active " + number_text(base.active_messages) + "  lock \"" + text_of(base.lock.view(), false) + "\"\n";
    }
    bool first = true;
    // Record 0 is the base header, so messages start at 1. The step stands at the end of the body
    // because it depends on the message's length.
    for (std::size_t r = 1; r < records;) {
        message_header_record h;
        std::memcpy(&h, p + r * message_record_size, sizeof h);
        // The count includes the header itself: a count of 3 at r = 1 means text in records 2 and
        // 3 and the next header at r = 4. A count outside 2 to 179 is taken as one text block,
        // which keeps 0 from wrapping to a huge number and keeps the walk moving forward.
        std::size_t blocks = h.block_count >= 2 && h.block_count <= 179 ? h.block_count - 1u : 1u;
        std::size_t text_start = (r + 1) * message_record_size;
        // The last message may claim more blocks than the file holds, so its text stops at the end
        // of the data. The start is never past that end, since r + 1 is at most records.
        std::size_t text_end = std::min(data.size(), text_start + blocks * message_record_size);
        std::vector<std::string> lines;
        std::string line;
        for (std::size_t i = text_start; i < text_end; ++i) {
            // A line is kept only when its separator is met, so bytes after the last separator,
            // such as the padding of the final block, are not printed.
            if (p[i] == line_separator) {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(p[i]);
            }
        }
        // Only this state is printed, not the field. The JSON form puts it between plain quotes
        // without json_text, so it must stay free of characters that need escaping.
        const std::string password = password_state(h.password.view());
        const char* active = h.active_flag == message_active ? "active" : h.active_flag == message_killed ? "killed" : "?";
        const bool past_high = mbf_single_to_long(h.number) > mbf_single_to_long(base.high_message_number);
        if (json) {
            out += first ? "{" : ",{";
            // Record numbers are shown 1-based, as the index stores them: the first message, at r
            // = 1, is record 2. The member past_high_number appears only when it is true.
            out += "\"record\":" + std::to_string(r + 1) + ",\"status\":" + json_text({&h.status, 1}) +
                   ",\"number\":" + number_text(h.number) + ",\"reference\":" + number_text(h.reference) +
                   ",\"block_count\":" + std::to_string(h.block_count) + ",\"date\":" + json_text(h.date.view()) +
                   ",\"time\":" + json_text(h.time.view()) + ",\"to\":" + json_text(h.to.view()) +
                   ",\"read_date\":" + number_text(h.read_date) + ",\"read_time\":" + json_text(h.read_time.view()) +
                   ",\"reply\":" + json_text({&h.reply_flag, 1}) + ",\"from\":" + json_text(h.from.view()) +
                   ",\"subject\":" + json_text(h.subject.view()) + ",\"password\":\"" + password + "\",\"active\":\"" + active + "\",\"echo\":" +
                   json_text({&h.echo_flag, 1}) + (past_high ? ",\"past_high_number\":true" : "") + ",\"lines\":[";
            for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "," : "") + json_text(lines[i]);
            out += "]}";
        } else {
            // The block count is shown as stored, even where the walk used one text block in its
            // place.
            out += "message " + number_text(h.number) + " (record " + std::to_string(r + 1) + ", " +
                   std::to_string(h.block_count) + " blocks, " + active +
                   (past_high ? ", past the high number: left by an unfinished save" : "") + ")\n";
            out += "  status '" + text_of({&h.status, 1}, false) + "'  " + text_of(h.date.view(), false) + " " +
                   text_of(h.time.view(), false) + "  refer " + number_text(h.reference) + "  reply '" +
                   text_of({&h.reply_flag, 1}, false) + "'  echo '" + text_of({&h.echo_flag, 1}, false) + "'\n";
            out += "  to \"" + text_of(h.to.view(), false) + "\"  from \"" + text_of(h.from.view(), false) + "\"\n";
            out += "  subject \"" + text_of(h.subject.view(), false) + "\"  password " + password + "  read " + number_text(h.read_date) + " " +
                   text_of(h.read_time.view(), false) + "\n";
            for (const auto& l : lines) out += "  | " + text_of(l, false) + "\n";
        }
        first = false;
        r += 1 + blocks;
    }
    if (json) out += "]}";
}

// The message index: entry k belongs to message low + k; it holds the
// 1-based record number of the header, negated for a killed message.
void dump_message_index(std::string& out, const dump_input& in) {
    const std::string& data = in.data;
    const bool json = in.json;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t n = data.size() / 4;
    // Only the run of zeros at the end is cut; a zero between other entries stays, so positions
    // still match message numbers. Entries 2, -5, 0, 0 give n = 4 and last = 2, printed as 4
    // entries with 2 empty at the end.
    std::size_t last = n;
    while (last > 0 && mbf_single_to_long(p + 4 * (last - 1)) == 0) --last;
    if (json) {
        // The member entries counts the empty tail too, so it can be larger than the length of the
        // records array.
        out += "{" + json_heading(in, "message index") + ",\"entries\":" + std::to_string(n) + ",\"records\":[";
        for (std::size_t i = 0; i < last; ++i) out += (i ? "," : "") + number_text(p + 4 * i);
        out += "]}";
        return;
    }
    out += heading(in, "message index",
                   counted(n, "entries") + " (" + std::to_string(n - last) + " empty at the end)");
    for (std::size_t i = 0; i < last; ++i) out += "  entry " + std::to_string(i) + ": record " + number_text(p + 4 * i) + "\n";
}

}  // namespace pcbdump
