// The local keyboard: the sysop terminal's bytes through the key decoder,
// and the queue of decoded keys.
#include "platform/console/keyboard.h"

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/sstr.h"
#include "platform/console/terminal.h"

namespace platform {

// The queue the door reads from.
namespace {

struct keyboard_state {
    key_decoder decoder{&sysop_key_table, {}, 0, 0, false};
    std::uint8_t queue[keyboard_queue_limit];
    std::size_t head = 0;   // next byte to read
    std::size_t count = 0;  // bytes waiting
    // A key is queued whole or not at all: bytes of one key collect here first.
    std::uint8_t key[2];
    std::size_t key_len = 0;
};

keyboard_state kb;

void enqueue(const std::uint8_t* bytes, std::size_t n) {
    if (kb.count + n > keyboard_queue_limit) return;  // the sysop typed far ahead: drop the key
    for (std::size_t i = 0; i < n; ++i) kb.queue[(kb.head + kb.count + i) % keyboard_queue_limit] = bytes[i];
    kb.count += n;
}

// The decoder's output: a 0 opens an extended key, whose scan code follows.
void decoded_byte(void*, std::uint8_t b) {
    kb.key[kb.key_len++] = b;
    if (kb.key[0] == 0 && kb.key_len < 2) return;
    enqueue(kb.key, kb.key_len);
    kb.key_len = 0;
}

constexpr key_sink queue_sink{decoded_byte, nullptr};

// An escape sequence left unfinished ends after the table's wait: a waiting
// door wakes for it, and a lone ESC is a key then.
std::uint64_t escape_deadline(void*, std::uint64_t now) {
    if (kb.decoder.npending == 0) return no_deadline;
    key_decoder_timeout(kb.decoder, now, queue_sink);
    if (kb.decoder.npending == 0) return now;  // a key came out: the wait looks at once
    return kb.decoder.pending_since_ms + kb.decoder.table->escape_wait_ms;
}
bool escape_deadline_added = false;

}  // namespace

bool keyboard_key_waiting() {
    terminal_read_input();
    if (kb.decoder.npending > 0) key_decoder_timeout(kb.decoder, monotonic_ms(), queue_sink);
    return kb.count > 0;
}

std::uint8_t keyboard_read() {
    if (kb.count == 0) return 0;
    std::uint8_t b = kb.queue[kb.head];
    kb.head = (kb.head + 1) % keyboard_queue_limit;
    --kb.count;
    return b;
}

void keyboard_push(const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) enqueue(&bytes[i], 1);
}

void keyboard_feed(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    if (!escape_deadline_added) escape_deadline_added = add_deadline_source({escape_deadline, nullptr}) >= 0;
    std::uint64_t now = monotonic_ms();
    for (std::size_t i = 0; i < n; ++i) key_decoder_feed(kb.decoder, bytes[i], now, queue_sink);
}

void keyboard_reset() {
    key_decoder_reset(kb.decoder);
    kb.head = 0;
    kb.count = 0;
    kb.key_len = 0;
}

}  // namespace platform
