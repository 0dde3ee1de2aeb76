// graph.dll: the graphics server. Started by the interpreter with the far addresses of
// graph_entry and graph_block, the shared memory image on fd 3 and a socket on fd 4. It
// "stays resident" by forking: the first process exits once the child has answered, the
// child serves calls until the socket closes.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "graph/graph_state.h"
#include "graph/keys.h"
#include "platform/far_channel.h"

namespace morvenix {

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The entry point left in graph_entry: C800:0000, an address of the PC's adapter ROM area.
constexpr std::uint16_t entry_segment = 0xC800, entry_offset = 0x0000;
// A drawing call wakes the picture's refresh at most this often, and within 20 ms.
constexpr auto refresh_interval = milliseconds(17);
constexpr auto event_interval = milliseconds(4);
// After a call the server spins for the next one for this long, then only sleeps.
constexpr auto busy_interval = milliseconds(10);

struct server_state {
    graph_state picture;
    unsigned char* memory = nullptr;
    far_channel::channel_page* page = nullptr;
    std::uint8_t* block = nullptr;
    int socket = far_channel::socket_fd;
    bool video = false;  // SDL video is running: a graphics mode shows a window
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int shown_width = 0, shown_height = 0;
    std::uint32_t shown_changes = 0;
    bool redraw = false;
    clock_type::time_point last_present{}, last_events{}, last_request{};
};

// A far address "%#lx" (segment x 65536 + offset) as a linear address that has room for
// `size` bytes in the image; -1 when it does not.
long linear_address(const char* text, std::size_t size) {
    char* end = nullptr;
    errno = 0;
    const unsigned long far = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || far > 0xFFFFFFFFul) return -1;
    const unsigned long linear =
        (((far >> 16) << 4) + (far & 0xFFFF)) & (far_channel::image_size - 1);
    return linear + size <= far_channel::image_size ? static_cast<long>(linear) : -1;
}

bool video_wanted() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

void close_window(server_state& s) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    s.texture = nullptr, s.renderer = nullptr, s.window = nullptr;
    s.shown_width = s.shown_height = 0;
}

// Shows the picture of the current mode: a window at the monitor's 4:3, its width a whole
// multiple of the picture's and at least 640; no window in text modes.
void follow_mode(server_state& s) {
    const graph_state& p = s.picture;
    if (!s.video) return;
    if (graph_in_text(p)) {
        if (s.window) close_window(s);
        return;
    }
    if (s.window && s.shown_width == p.width && s.shown_height == p.height) return;
    const int scale = (640 + p.width - 1) / p.width;
    const int w = p.width * scale, h = w * 3 / 4;
    if (!s.window) {
        s.window = SDL_CreateWindow("Morvenix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                    h, SDL_WINDOW_RESIZABLE);
        if (s.window) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
        if (!s.renderer)
            s.renderer =
                s.window ? SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        if (!s.renderer) {
            // The picture lives on without a window, as it does with no display.
            close_window(s);
            s.video = false;
            return;
        }
    } else {
        SDL_SetWindowSize(s.window, w, h);
    }
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  p.width, p.height);
    SDL_RenderSetLogicalSize(s.renderer, w, h);
    s.shown_width = p.width, s.shown_height = p.height;
    s.redraw = true;
}

void present(server_state& s, clock_type::time_point now) {
    const graph_state& p = s.picture;
    s.last_present = now;
    s.shown_changes = p.changes;
    s.redraw = false;
    if (!s.texture) return;
    std::uint32_t colour[256];
    for (std::size_t i = 0; i < 256; ++i)
        colour[i] = 0xFF000000u | static_cast<std::uint32_t>(p.palette[i].r) << 16 |
                    static_cast<std::uint32_t>(p.palette[i].g) << 8 | p.palette[i].b;
    void* out = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(s.texture, nullptr, &out, &pitch) == 0) {
        for (int y = 0; y < p.height; ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(out) + y * pitch);
            const std::uint8_t* in = &p.pixels[static_cast<std::size_t>(y * p.width)];
            for (int x = 0; x < p.width; ++x) row[x] = colour[in[x]];
        }
        SDL_UnlockTexture(s.texture);
    }
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_RenderPresent(s.renderer);
}

void send_event(server_state& s, const far_channel::event_message& m) {
    // A full socket drops the event, as a full keyboard buffer drops a key.
    send(s.socket, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void publish_mode(server_state& s) {
    s.page->mode.store(graph_in_text(s.picture) ? 3 : s.picture.mode->number,
                       std::memory_order_release);
}

void window_closed(server_state& s) {
    set_mode(s.picture, 3);
    publish_mode(s);
    close_window(s);
    far_channel::event_message m;
    m.kind = far_channel::event_kind::window_closed;
    send_event(s, m);
}

void pump_events(server_state& s) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN) {
            far_channel::event_message m;
            m.kind = far_channel::event_kind::key;
            m.make = make_code_of(e.key.keysym.scancode);
            m.shift = bios_shift_state(e.key.keysym.mod);
            if (m.make != 0) send_event(s, m);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (s.window) window_closed(s);
        } else if (e.type == SDL_QUIT) {
            if (s.window) window_closed(s);
        } else if (e.type == SDL_WINDOWEVENT) {
            s.redraw = true;  // exposed, resized, restored: the picture is shown again
        }
    }
}

// True when the interpreter's end of the socket has closed, however the interpreter ended.
bool interpreter_gone(const server_state& s) {
    pollfd p{s.socket, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return errno != EINTR;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    if (p.revents & POLLIN) {
        char discard[64];
        return recv(s.socket, discard, sizeof discard, MSG_DONTWAIT) == 0;
    }
    return false;
}

// `last` is the request count read before the interpreter was let go, so that its first
// request, however soon it comes, is seen as new.
int serve(server_state& s, std::uint32_t last) {
    const std::span<std::uint8_t, block_size> block(s.block, block_size);
    for (;;) {
        auto now = clock_type::now();
        int timeout = s.video ? 4 : 20;
        const bool due = s.window && (s.redraw || s.picture.changes != s.shown_changes);
        if (due) {
            const auto wait =
                std::chrono::duration_cast<milliseconds>(s.last_present + refresh_interval - now)
                    .count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 1, timeout));
        }
        const std::uint32_t seq = now - s.last_request < busy_interval
                                      ? far_channel::wait_request(*s.page, last, timeout)
                                      : far_channel::sleep_for_request(*s.page, last, timeout);
        if (seq != last) {
            last = seq;
            const graph_state& p = s.picture;
            const mode_row* before = p.mode;
            handle_request(s.picture, block);
            if (p.mode != before) {
                publish_mode(s);
                follow_mode(s);
            }
            far_channel::answer(*s.page, seq);
            now = clock_type::now();
            s.last_request = now;
        }
        if (interpreter_gone(s)) return 0;
        if (!s.video) continue;
        if (now - s.last_events >= event_interval) {
            s.last_events = now;
            pump_events(s);
        }
        if (s.window && (s.redraw || s.picture.changes != s.shown_changes) &&
            now - s.last_present >= refresh_interval)
            present(s, now);
    }
}

// The process that stays: everything up to the answer to the first process.
bool start_server(server_state& s, long entry, long block_at) {
    setsid();  // Ctrl-C at the interpreter's terminal is the interpreter's alone
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return false;
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    if (null > 2) close(null);
    if (chdir("/") != 0) return false;  // map files use the interpreter's directory, not ours
    struct stat st;
    if (fstat(far_channel::memory_fd, &st) != 0 ||
        st.st_size < static_cast<off_t>(far_channel::mapping_size))
        return false;
    void* map = mmap(nullptr, far_channel::mapping_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                     far_channel::memory_fd, 0);
    if (map == MAP_FAILED) return false;
    close(far_channel::memory_fd);
    s.memory = static_cast<unsigned char*>(map);
    s.page = far_channel::channel_in(map);
    s.block = s.memory + block_at;
    if (!graph_init(s.picture, default_font_directory())) return false;
    if (video_wanted()) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        s.video = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    publish_mode(s);
    unsigned char* e = s.memory + entry;
    e[0] = entry_offset & 0xFF, e[1] = entry_offset >> 8;
    e[2] = entry_segment & 0xFF, e[3] = entry_segment >> 8;
    return true;
}

}  // namespace

}  // namespace morvenix

int main(int argc, char** argv) {
    using namespace morvenix;
    if (argc < 3) return 1;
    const long entry = linear_address(argv[1], far_channel::entry_size);
    const long block_at = linear_address(argv[2], block_size);
    if (entry < 0 || block_at < 0) return 1;
    // Nothing the interpreter left open but the two channel files stays open in the server.
    close_range(far_channel::socket_fd + 1, ~0u, 0);
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t interpreter = getppid();
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
        close(ready[1]);
        char answer = 0;
        ssize_t got;
        do got = read(ready[0], &answer, 1);
        while (got < 0 && errno == EINTR);
        return got == 1 ? 0 : 1;
    }
    close(ready[0]);
    server_state state;
    if (!start_server(state, entry, block_at)) _exit(1);
    state.picture.map_directory = "/proc/" + std::to_string(interpreter) + "/cwd";
    const std::uint32_t last = state.page->request.load(std::memory_order_acquire);
    const char ok = 1;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    close(ready[1]);
    const int status = serve(state, last);
    if (state.video) {
        close_window(state);
        SDL_Quit();
    }
    return status;
}
