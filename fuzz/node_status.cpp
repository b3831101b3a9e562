// The node status file on arbitrary bytes, under the three things a node
// does with it: shows every node's status for the sysop, checks for chat
// requests from other nodes, and writes its own status. Nothing ends the
// door; no record but this node's own changes, and the file only grows by
// the blank records up to this node's.
//
// Input: byte 0 is this node's number (1 to 32), the rest is the file.
#include "fuzz/host_fuzzing.h"
#include "fuzz/key_fuzzing.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "supervise/chat.h"

namespace {
constexpr std::size_t record_size = 53;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return host_fuzzing::initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 1) return 0;
    const std::string nodes = file("USERNET");
    const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
    write_string(nodes, before);
    key_fuzzing::start_call(".");
    if (!returns([] { read_host_config(); })) __builtin_trap();
    const int node = 1 + data[0] % 32;
    freestr(hostcfg.node_number);
    savestr(hostcfg.node_number, std::to_string(node));
    hostcfg.networked = true;
    hostcfg.chat_request_interval = 0;
    users.rec.page_length = 0;  // no "More:" between the nodes
    if (!returns([] {
            show_node_status();
            check_chat_requests();
            set_node_status('E');
            set_node_status(' ');
            set_node_status('@');
        }))
        __builtin_trap();
    const std::string after = read_bytes(nodes);
    const std::size_t own = static_cast<std::size_t>(node - 1) * record_size;
    const std::size_t whole = before.size() / record_size * record_size;
    if (after.size() < before.size()) __builtin_trap();
    for (std::size_t i = 0; i < whole && i < after.size(); ++i) {
        if (i >= own && i < own + record_size) continue;
        if (after[i] != before[i]) __builtin_trap();
    }
    // Between the old records and this node's, only blank records.
    for (std::size_t i = whole; i < own && i < after.size(); ++i)
        if (after[i] != ' ') __builtin_trap();
    return 0;
}
