// Interim definitions: stand-ins that report what is not built yet. The module
// that owns supervise/chat.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "supervise/chat.h"

[[gnu::weak]] void chat_init() { interim_missing("chat_init"); }
[[gnu::weak]] void sysop_chat() { interim_missing("sysop_chat"); }
[[gnu::weak]] void set_node_status(char code) { interim_missing("set_node_status"); }
[[gnu::weak]] void show_node_status() { interim_missing("show_node_status"); }
[[gnu::weak]] void check_chat_requests() { interim_missing("check_chat_requests"); }
[[gnu::weak]] void node_command() { interim_missing("node_command"); }
[[gnu::weak]] void announce_mode(std::string_view text, bool on) { interim_missing("announce_mode"); }
[[gnu::weak]] chat_state chat;
