// pcbdump: prints PCBoard host files readably, or as JSON with --json.
//
//   pcbdump [--json] [--kind K] FILE...
//
// Each file's kind is chosen by its name (PCBOARD.SYS, PCBOARD.DAT, USERS,
// PCBNDX.x, a message base with its .NDX index, CNAMES, CONFINFO, EXTUSER,
// USERNET, FSEC, caller logs, the door's text files), by its content only
// for a name no kind claims, or by --kind; the printout says which. Texts
// are CP437 and are printed as UTF-8. Passwords are never printed: only
// whether one is set.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pcbdump/dump.h"

using namespace pcbdump;

namespace {

const char usage_text[] = "Usage: pcbdump [--json] [--kind K] FILE...\n";

void help() {
    std::fputs(usage_text, stdout);
    std::fputs("\n"
               "Prints PCBoard host files readably, or as JSON with --json. Each file's kind\n"
               "is chosen by its name, by its content when no kind has that name, or by\n"
               "--kind; the printout says which. Texts are shown as UTF-8; passwords only as\n"
               "(set) or (none).\n"
               "\n"
               "  --json     one JSON object per file (an array for several files)\n"
               "  --kind K   read every FILE as kind K\n"
               "  --help     show this help and exit\n"
               "  --version  show the version and exit\n"
               "\n"
               "Kinds (K), and the names that choose them:\n",
               stdout);
    for (const kind_info* k = kinds_begin(); k != kinds_end(); ++k) {
        std::string option = k->option;
        if (k->alias) option += ", " + std::string(k->alias);
        std::printf("  %-18s %-20s %s\n", option.c_str(), k->name, k->names);
    }
    std::fputs("\n"
               "Exit status: 0 every file printed, 1 a file could not be read or its kind\n"
               "not told, 2 a wrong command line. See pcbdump(1).\n",
               stdout);
}

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "pcbdump: %s\n%s(pcbdump --help tells more)\n", why.c_str(), usage_text);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    const kind_info* forced = nullptr;
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--kind") {
            if (i + 1 >= argc) usage("--kind needs a kind");
            forced = kind_named(argv[++i]);
            if (!forced) usage(std::string("no kind ") + argv[i] + " (pcbdump --help lists them)");
        } else if (a == "--help" || a == "-h") {
            help();
            return 0;
        } else if (a == "--version") {
            std::printf("pcbdump (The Zandrel Message Door) %s\n", ZANDREL_VERSION);
            return 0;
        } else {
            usage("unknown option " + a);
        }
    }
    if (files.empty()) usage("no file given");

    int status = 0;
    std::string out;
    bool first = true;
    if (json && files.size() > 1) out += "[";
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        if (in) ss << in.rdbuf();
        if (!in || in.bad()) {
            std::fprintf(stderr, "pcbdump: cannot read %s\n", f.c_str());
            status = 1;
            continue;
        }
        dump_input input{f, ss.str(), json, "option"};
        const kind_info* k = forced ? forced : kind_of(f, input.data, input.chosen_by);
        if (!k) {
            std::fprintf(stderr, "pcbdump: %s: neither its name nor its content (%zu bytes) tells its kind; "
                                 "--kind chooses one\n",
                         f.c_str(), input.data.size());
            status = 1;
            continue;
        }
        if (json && files.size() > 1 && !first) out += ",";
        if (!json && !first) out += "\n";
        k->print(out, input);
        first = false;
    }
    if (json && files.size() > 1) out += "]";
    if (json) out += "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status;
}
