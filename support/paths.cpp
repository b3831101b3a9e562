// DOS paths and names as the door joins and splits them.
#include "support/paths.h"

#include "platform/sstr.h"
#include "support/text.h"

path_text file_name_part(std::string_view path) {
    path_text p(path);
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == '/') p.at(i) = '\\';
    bool drive_or_root = p.size() < 3 || p[1] == ':' || p[0] == '\\';
    if (!drive_or_root || p.byte(0) <= 0x40) return path_text(path);
    std::size_t cut = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == '\\' || p[i] == ':') cut = i + 1;
    return path_text(p.view().substr(cut));
}

path_text directory_part(std::string_view path) {
    // The Linux host writes its own paths with "/", so both separate.
    std::size_t sep = path.find_last_of("\\/");
    if (sep != std::string_view::npos) return path_text(path.substr(0, sep));
    if (path.size() >= 2 && path[1] == ':') return path_text(path.substr(0, 2));
    return path_text();
}

path_text path_join(std::string_view dir, std::string_view name) {
    path_text r(dir);
    if (r.back() != '\\' && r.back() != '/') r += "\\";
    r += name;
    upper_case(r);
    return path_text(r);
}

path_text path_concat(std::string_view dir, std::string_view name, std::string_view ext) {
    path_text r(dir);
    r += name;
    r += ext;
    upper_case(r);
    return path_text(r);
}

namespace {

// The name holds `len` characters followed by the end mark; "used up" means
// standing on the end mark.
bool match_from(std::string_view p, std::size_t i, std::string_view n, std::size_t j) {
    const std::size_t len = n.size();
    for (; i < p.size(); ++i, ++j) {
        if (j >= len) return false;
        if (p[i] == '*') {
            if (i + 1 == p.size()) return true;
            for (std::size_t k = j; k <= len; ++k)
                if (match_from(p, i + 1, n, k)) return true;
            return false;
        }
        if (p[i] != '?' && p[i] != n[j]) return false;
    }
    return j == len;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    if (pattern == "*.") {
        int dot = char_pos('.', name);
        return dot == 0 || dot > 9;
    }
    bstr<12> n(name);
    sstr upper_name = upper_cased(n.view());
    // A run of stars matches what one star matches; folding it keeps a
    // pattern such as "********X" from trying every split of the name.
    std::string p;
    for (char c : pattern)
        if (c != '*' || p.empty() || p.back() != '*') p += c;
    return match_from(p, 0, upper_name.view(), 0);
}
