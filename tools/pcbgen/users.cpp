// pcbgen's callers: USERS with the sysop as record 1, the PCBNDX name
// index files and EXTUSER.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/bits.h"
#include "support/numbers.h"
#include "tools/pcbgen/layout.h"

namespace pcbgen {

// A few named callers, then generated ones spread over the alphabet so that
// every PCBNDX file gets entries on a large system.
person person_for(int number) {
    // Ordered by record number, so entry 0 is the sysop. The hex escapes in the fourth name end
    // where they should because R and T are not hex digits.
    static const person named[] = {
        {"SYSOP", "ZANDREL", "555-0100"},
        {"JOHN DOE", "SPRINGFIELD, IL", "217-555-0101"},
        {"MARY SMITH", "PORTLAND, OR", "503-555-0102"},
        {"BJ\x9DRN S\x92THER", "BERGEN, NORWAY", "47-555-0103"},
        {"ANNA BERG", "UPPSALA, SWEDEN", "46-555-0104"},
    };
    // Numbers start at 1; 0 would index before the table.
    if (number <= 5) return named[number - 1];
    static const char* const first[] = {"ALICE", "BORIS", "CARLA", "DAVID", "ELENA", "FRANK", "GRETA", "HENRY",
                                        "IRIS", "JONAS", "KARIN", "LUKAS", "MARTA", "NIELS", "OLGA", "PETER",
                                        "QUINN", "ROSA", "SVEN", "TINA", "ULF", "VERA", "WALT", "XENIA",
                                        "YUSUF", "ZOE"};
    person p;
    // The first names begin with A to Z in turn: caller 6 is ALICE, 31 is ZOE and 32 is ALICE
    // again. The number at the end keeps the full names distinct.
    p.name = std::string(first[(number - 6) % 26]) + " CALLER " + std::to_string(number);
    p.city = "NODE CITY " + std::to_string(number % 97);
    p.phone = "555-" + std::to_string(1000 + number % 9000);
    return p;
}

// The result depends only on the two arguments, so the caller that write_node_files puts into
// PCBOARD.SYS matches the record in USERS.
user_record make_user(int number, int conferences) {
    user_record u;
    // The record is later written byte for byte, so fields not set below must hold zeros and not
    // stray memory.
    std::memset(&u, 0, sizeof u);
    person p = person_for(number);
    bool sysop = number == 1;
    u.name.set(p.name);
    u.city.set(p.city);
    u.password.set(sysop ? "SECRET" : "PASS" + std::to_string(number));
    u.data_phone.set(p.phone);
    u.home_phone.set(p.phone);
    u.last_date_on.set("261220");
    u.last_time_on.set("18:45");
    u.expert_mode = 'N';
    u.other_99 = ' ';
    u.option_flags = 0;
    u.scan_date.set("261201");
    u.security_level = sysop ? 110 : 20;
    u.times_on.set(static_cast<std::uint16_t>(10 + number));
    u.page_length = 23;
    u.uploads.set(static_cast<std::uint16_t>(number % 7));
    u.downloads.set(static_cast<std::uint16_t>(number % 11));
    real_to_mbf_double(sysop ? 0.0 : 20480.0, u.daily_download_bytes);
    u.user_comment.set(sysop ? "The sysop" : "A caller");
    u.sysop_comment.set("");
    u.minutes_used_today.set(0);
    u.expiry_date.set("000000");
    u.expired_security_level = 10;
    u.last_conference = 0;
    // The record's flags are filled for conferences 0 to 39 only; write_users marks those from 40
    // on in EXTUSER.
    for (int c = 0; c < conferences && c < 40; ++c) {
        bit_set(u.conference_registered, c, true);
        bit_set(u.conference_selected, c, true);
    }
    // The remainders vary the totals in a repeatable way: caller 7 gets 2097152 bytes down and
    // 65536 up, caller 5 gets 0 down and 131072 up.
    real_to_mbf_double(1048576.0 * (number % 5), u.total_download_bytes);
    real_to_mbf_double(65536.0 * (number % 3), u.total_upload_bytes);
    // Counts from 0, matching the order in which write_users appends the EXTUSER records.
    u.extuser_record_number.set(static_cast<std::uint16_t>(number - 1));
    u.option_flags2 = 0;
    u.conference_byte = 0;
    u.file_number = 1;
    u.download_k_extra.set(0);
    u.last_conference_word.set(0);
    return u;
}

void write_users(layout& l, const options& o) {
    std::string users;
    users.reserve(static_cast<std::size_t>(o.users) * sizeof(user_record));
    std::map<char, std::vector<std::pair<std::string, int>>> index;
    for (int n = 1; n <= o.users; ++n) {
        user_record u = make_user(n, o.conferences);
        users += bytes_of(u);
        // The name is read back from the record, so the index holds it as USERS stores it.
        std::string name(u.name.view());
        index[name[0]].push_back({name, n});
    }
    l.write("USERS", users);

    // One index file per letter, sorted by name as the host keeps them.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // The lookup creates an empty list for a letter without callers, which then gives an empty
        // file.
        auto& entries = index[letter];
        // Names compare as text, then by record number: "ALICE CALLER 32" comes before "ALICE
        // CALLER 6".
        std::stable_sort(entries.begin(), entries.end());
        std::string bytes;
        for (const auto& [name, n] : entries) {
            pcbndx_record r;
            r.user_record_number.set(static_cast<std::uint16_t>(n));
            r.name.set(name);
            bytes += bytes_of(r);
        }
        l.write((std::string("PCBNDX.") + letter), bytes);
    }

    // EXTUSER: record k-1 for user k; the name must match USERS.
    constexpr std::size_t extuser_size = 569;
    std::string ext;
    ext.reserve(static_cast<std::size_t>(o.users) * extuser_size);
    for (int n = 1; n <= o.users; ++n) {
        std::string rec(extuser_size, '\0');
        std::string name = person_for(n).name;
        // Exactly 25 characters, blank padded, so that the replacement leaves the record size
        // unchanged.
        name.resize(25, ' ');
        rec.replace(5, 25, name);
        // Five bytes per conference from offset 119: conference 40 sets byte 119 and 41 sets byte
        // 124. Conference 129 sets byte 564, the last such slot inside the record.
        for (int c = 40; c < o.conferences; ++c) rec[119 + 5 * (c - 40)] = static_cast<char>(0x81);
        ext += rec;
    }
    l.write("EXTUSER", ext);
}


}  // namespace pcbgen
