// The PCBOARD.DAT reader on arbitrary files: it always finishes, refusing
// through the fatal path a file that ends before a line the door needs;
// what it accepts holds no end-of-file marker in any setting, and the
// values it derives stay within their bounds.
#include "fuzz/host_fuzzing.h"
#include "host/hostcfg.h"

namespace {
bool has_marker(std::string_view text) { return text.find('\x1A') != std::string_view::npos; }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return host_fuzzing::initialize(argc, argv, {.system = false});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    write_bytes(system_dir() + "/PCBOARD.DAT", data, size);
    start_door();
    if (!returns([] { read_host_config(); })) return 0;
    if (hostcfg.port_number > 9) __builtin_trap();
    if (hostcfg.default_colour.size() > 12) __builtin_trap();
    const heap_string* texts[] = {&hostcfg.sysop_name,       &hostcfg.user_index_dir,  &hostcfg.users_file,
                                  &hostcfg.caller_log,       &hostcfg.conference_file, &hostcfg.file_security_list,
                                  &hostcfg.node_status_file, &hostcfg.logoff_display_file, &hostcfg.off_hook_command,
                                  &hostcfg.node_number,      &hostcfg.board_name};
    for (const heap_string* h : texts)
        if (has_marker(h->view())) __builtin_trap();
    for (const heap_string& h : hostcfg.sysop_macros)
        if (has_marker(h.view())) __builtin_trap();
    for (std::string_view t : {hostcfg.archive_extension.view(), hostcfg.conference_flags.view(),
                               hostcfg.default_colour.view(), hostcfg.event_time.view()})
        if (has_marker(t)) __builtin_trap();
    return 0;
}
