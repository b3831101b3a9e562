// The conference table: the cache of 473-byte conference records, built once
// from the host's conference file of 33-line blocks.
#include "host/conference.h"

#include <cstring>

#include "host/call.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/readbas.h"
#include "support/slots.h"

conference_state conference;

// The cache holds conferences 0 to 130; the registration table ends at 129.
constexpr int last_cached_conference = 130;

void conference_init() {
    std::memset(&conference.rec, 0, sizeof conference.rec);
    conference.highest_conference = 0;
}

// A length-prefixed text slot of `size` bytes, at most size - 1 characters.
static void put_text(std::uint8_t* slot, int size) {
    sstr text = get_text(size);
    std::size_t n = text.size() < std::size_t(size - 1) ? text.size() : std::size_t(size - 1);
    slot[0] = static_cast<std::uint8_t>(n);
    std::memcpy(slot + 1, text.data(), n);
}

// One 33-line block of the host's conference file, in block-line order.
static void read_conference_block(conference_record& r) {
    put_text(r.name, sizeof r.name);        // 1
    r.flag_line2 = get_boolean();           // 2
    skip_line();                            // 3
    r.flag_line4 = get_boolean();           // 4
    r.receiver_only_mode = get_boolean();   // 5
    r.echo_mode = get_boolean();            // 6
    r.added_security.set(static_cast<std::uint16_t>(get_integer()));  // 7
    r.number_line8.set(static_cast<std::uint16_t>(get_integer()));    // 8
    r.number_line9.set(static_cast<std::uint16_t>(get_integer()));    // 9
    put_text(r.message_file, 32);           // 10
    skip_lines(2);                          // 11, 12
    put_text(r.text_line13, 32);            // 13
    skip_line();                            // 14
    put_text(r.text_line15, 32);            // 15
    put_text(r.text_line16, 32);            // 16
    skip_line();                            // 17
    put_text(r.text_line18, 32);            // 18
    put_text(r.text_line19, 32);            // 19
    skip_line();                            // 20
    put_text(r.text_line21, 32);            // 21
    put_text(r.text_line22, 32);            // 22
    skip_line();                            // 23
    put_text(r.text_line24, 32);            // 24
    put_text(r.text_line25, 32);            // 25
    skip_lines(4);                          // 26 to 29
    put_text(r.text_line30, 32);            // 30
    put_text(r.text_line31, 32);            // 31
    skip_line();                            // 32
    put_text(r.text_line33, 32);            // 33
}

void build_conference_cache() {
    const char* cache_name = call.conference_cache_file.c_str();
    if (!dos_exists(cache_name)) {
        // The host's file first: a cache made before it failed to open would
        // stay behind empty and be taken for the cache of every later call.
        openfile(hostcfg.conference_file.present() ? sstr(hostcfg.conference_file.view()).c_str() : "");
        if (!readbas.opened) open_failure(107);
        // Built whole beside its place and then put there: a door stopped
        // on the way leaves no short cache for the next one to trust.
        int cache = dos_create_replacement(cache_name);
        if (cache == -1) open_failure(106);
        // Counted from 0 here whatever an earlier build left: conference n
        // takes character n + 1 of the flag string.
        conference.highest_conference = 0;
        while (!readbas_eof() && conference.highest_conference <= last_cached_conference) {
            std::memset(&conference.rec, 0, sizeof conference.rec);
            read_conference_block(conference.rec);
            conference.highest_conference += 1;
            int k = conference.highest_conference;
            conference.rec.x_flag = hostcfg.conference_flags.size() >= std::size_t(k) &&
                                    hostcfg.conference_flags[std::size_t(k - 1)] == 'X';
            dos_write_exact(cache, &conference.rec, sizeof conference.rec);
        }
        readbas_close();
        // A conference file without a conference is no conference table: no
        // cache is put in place, so that a later call builds it afresh from a
        // mended file, and the door ends saying so.
        if (conference.highest_conference == 0) {
            dos_abandon_replacement(cache);
            slots.param_4 = hostcfg.conference_file.present() ? bstr<64>(hostcfg.conference_file.view()) : bstr<64>();
            fatal_error("NO CONFERENCE IN FN=$4$");
        }
        dos_commit_replacement(cache);  // when it fails, the open below reports the missing cache
        read_conference_record(static_cast<std::uint16_t>(users.current_conference));
    }
    int cache = dos_open_or_fail(cache_name, 2, 125);
    std::int32_t size = 0;
    if (dos_lseek(cache, 0, 2)) size = static_cast<std::int32_t>(dos_seek_result());
    conference.highest_conference = static_cast<std::int16_t>(size / static_cast<std::int32_t>(sizeof(conference_record)) - 1);
    dos_close(cache);
}

void read_conference_record(std::uint16_t n) {
    read_file_record(call.conference_cache_file.c_str(), n, &conference.rec, sizeof conference.rec);
}
