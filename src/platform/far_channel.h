#pragma once
// How the interpreter and a server it starts (the graphics server) meet. The memory image
// lives in a shared memory file: the server maps the same file, so the far addresses it is
// given mean what they say. The page after the 1 MiB image carries the call channel: a far
// call is one request number up and the same number back, waited for with a futex after a
// short spin. A socket pair beside it carries the server's events (keys typed into its
// window, the window closed) and tells either side when the other has gone.
//
// This header is shared by both programs and includes nothing of the interpreter; what
// the calls carry is in graph_protocol.h beside it.
#ifndef __EMSCRIPTEN__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/graph_protocol.h"

namespace morvenix::far_channel {

// File descriptors the server finds open when it starts.
constexpr int memory_fd = 3;  // the shared image, mapping_size bytes
constexpr int socket_fd = 4;  // its end of a SOCK_SEQPACKET socket pair

constexpr std::size_t image_size = std::size_t{1} << 20;
constexpr std::size_t channel_offset = image_size;
constexpr std::size_t mapping_size = image_size + 4096;

struct channel_page {
    std::atomic<std::uint32_t> request;          // raised by one for each call
    std::atomic<std::uint32_t> reply;            // set to request when the call is done
    std::atomic<std::uint32_t> server_sleeping;  // the server sleeps on `request`
    std::atomic<std::uint32_t> client_sleeping;  // the interpreter sleeps on `reply`
    // The server's current video mode (3 while in text), kept current by the server.
    std::atomic<std::int32_t> mode;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(channel_page) <= mapping_size - channel_offset);

// Messages on the socket, from the server.
enum class event_kind : std::uint8_t { key = 'K', window_closed = 'C' };
struct event_message {
    event_kind kind = event_kind::key;
    std::uint8_t shift = 0;  // BIOS shift-state byte with the key
    std::uint8_t make = 0;   // the make code port 60h shows
    std::uint8_t unused = 0;
    std::uint16_t code = 0;  // BIOS key code: scan x 256 + character
};
static_assert(sizeof(event_message) == 6);

inline channel_page* channel_in(void* mapping) {
    return reinterpret_cast<channel_page*>(static_cast<unsigned char*>(mapping) + channel_offset);
}

#ifdef __EMSCRIPTEN__

// In a web page one module holds both sides: the server is started and called directly.
inline bool (*direct_start)() = nullptr;  // sets graph_entry; false when it cannot
inline void (*direct_request)() = nullptr;

template <class Alive>
bool call(channel_page& c, Alive) {
    if (direct_request == nullptr) return false;
    const std::uint32_t seq = c.request.load(std::memory_order_relaxed) + 1;
    c.request.store(seq, std::memory_order_relaxed);
    direct_request();
    c.reply.store(seq, std::memory_order_relaxed);
    return true;
}

#else

// Shared (not process-private) futex operations on a word of the mapping.
inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected, int timeout_ms) {
    timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000L};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, expected,
            timeout_ms >= 0 ? &timeout : nullptr, nullptr, 0);
}
inline void futex_wake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long either side spins before it sleeps: a drawing loop's calls then never sleep.
constexpr int spin_rounds = 20000;

// Interpreter: sends one request and waits for its reply. `alive` is asked between sleeps
// of `check_ms` and ends the wait with false when the server has gone.
template <class Alive>
bool call(channel_page& c, Alive alive, int check_ms = 20) {
    const std::uint32_t seq = c.request.load(std::memory_order_relaxed) + 1;
    c.request.store(seq, std::memory_order_seq_cst);
    if (c.server_sleeping.load(std::memory_order_seq_cst) != 0) futex_wake(c.request);
    for (int i = 0; i < spin_rounds; ++i) {
        if (c.reply.load(std::memory_order_acquire) == seq) return true;
        spin_pause();
    }
    for (;;) {
        c.client_sleeping.store(1, std::memory_order_seq_cst);
        const std::uint32_t seen = c.reply.load(std::memory_order_seq_cst);
        if (seen != seq) futex_wait(c.reply, seen, check_ms);
        c.client_sleeping.store(0, std::memory_order_relaxed);
        if (c.reply.load(std::memory_order_acquire) == seq) return true;
        if (!alive()) return false;
    }
}

// Server: sleeps up to timeout_ms for a request after `last`, without spinning first (an
// idle server); returns the new request number, or `last` when none came.
inline std::uint32_t sleep_for_request(channel_page& c, std::uint32_t last, int timeout_ms) {
    c.server_sleeping.store(1, std::memory_order_seq_cst);
    if (c.request.load(std::memory_order_seq_cst) == last) futex_wait(c.request, last, timeout_ms);
    c.server_sleeping.store(0, std::memory_order_relaxed);
    return c.request.load(std::memory_order_acquire);
}

// Server: as sleep_for_request, after a spin for a request that comes at once.
inline std::uint32_t wait_request(channel_page& c, std::uint32_t last, int timeout_ms) {
    for (int i = 0; i < spin_rounds; ++i) {
        const std::uint32_t seq = c.request.load(std::memory_order_acquire);
        if (seq != last) return seq;
        spin_pause();
    }
    return sleep_for_request(c, last, timeout_ms);
}

// Server: the request `seq` is done (its error word and results are written).
inline void answer(channel_page& c, std::uint32_t seq) {
    c.reply.store(seq, std::memory_order_seq_cst);
    if (c.client_sleeping.load(std::memory_order_seq_cst) != 0) futex_wake(c.reply);
}

#endif

}  // namespace morvenix::far_channel
