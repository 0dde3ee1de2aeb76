// The graphics server inside the web module: graph_entry's far call is a direct call of the
// request handler, the picture is posted to the page to draw in its canvas, and map files
// are written and read as PNG by the page's canvas.
#include <emscripten.h>

#include <string>

#include "graph/graph_state.h"
#include "platform/far_channel.h"
#include "platform/platform.h"
#include "platform/web.h"

EM_JS(void, web_post_picture,
      (const std::uint8_t* pixels, int width, int height, const std::uint8_t* palette),
      { Module.web.postPicture(pixels, width, height, palette); });
EM_JS(void, web_post_text_mode, (), { Module.web.postTextMode(); });
EM_JS(int, web_request_encode,
      (const std::uint8_t* pixels, int width, int height, const std::uint8_t* palette,
       const char* name),
      { return Module.web.requestEncode(pixels, width, height, palette, UTF8ToString(name)); });
EM_JS(int, web_request_decode, (const char* name),
      { return Module.web.requestDecode(UTF8ToString(name)); });
EM_JS(int, web_reply_state, (int id), { return Module.web.replyState(id); });
EM_JS(int, web_take_decoded, (int id, std::uint8_t* out, int capacity),
      { return Module.web.takeDecoded(id, out, capacity); });

namespace morvenix {

namespace {

// The entry point left in graph_entry, as the server program leaves it.
constexpr std::uint16_t entry_segment = 0xC800, entry_offset = 0x0000;
constexpr int present_interval_ms = 16;
// How long the page may take to write or read a picture.
constexpr int reply_patience_ms = 20000;

struct web_graph_state {
    graph_state picture;
    bool initialised = false;
    std::uint32_t shown_changes = 0;
    bool picture_shown = false;  // the page shows the picture, not the text screen
    double last_present_ms = -1e9;
    std::array<std::uint8_t, 256 * 3> palette{};
    std::vector<std::uint8_t> rgba;
};
web_graph_state graph;

far_channel::channel_page& channel() {
    return *static_cast<far_channel::channel_page*>(memory_channel_page());
}

void publish_mode() {
    const graph_state& p = graph.picture;
    channel().mode.store(graph_in_text(p) ? 3 : p.mode->number, std::memory_order_relaxed);
}

void present(bool force) {
    if (!graph.initialised) return;
    const graph_state& p = graph.picture;
    if (graph_in_text(p)) {
        if (graph.picture_shown) web_post_text_mode();
        graph.picture_shown = false;
        return;
    }
    if (!force && graph.picture_shown && p.changes == graph.shown_changes) return;
    for (std::size_t i = 0; i < 256; ++i) {
        graph.palette[3 * i] = p.palette[i].r;
        graph.palette[3 * i + 1] = p.palette[i].g;
        graph.palette[3 * i + 2] = p.palette[i].b;
    }
    web_post_picture(p.pixels.data(), p.width, p.height, graph.palette.data());
    graph.shown_changes = p.changes;
    graph.picture_shown = true;
    graph.last_present_ms = emscripten_get_now();
}

bool start() {
    if (!graph.initialised) {
        if (!graph_init(graph.picture, default_font_directory())) return false;
        graph.initialised = true;
    }
    publish_mode();
    const std::uint16_t at = far_channel::entry_at;
    poke_word(graph_segment, at, entry_offset);
    poke_word(graph_segment, static_cast<std::uint16_t>(at + 2), entry_segment);
    return true;
}

void request() {
    std::uint8_t* block = memory_image() + linear_address(graph_segment, far_channel::block_offset);
    handle_request(graph.picture, std::span<std::uint8_t, block_size>(block, block_size));
    publish_mode();
    // A drawing loop shows its picture as it goes, at the screen's pace.
    if (emscripten_get_now() - graph.last_present_ms >= present_interval_ms) present(false);
}

// 1 when the page has done the request, -1 when it failed or took too long.
int await_reply(int id) {
    for (int waited = 0; waited < reply_patience_ms; waited += 20) {
        const int state = web_reply_state(id);
        if (state != 0) return state;
        web_wait_signal(20);
    }
    return -1;
}

std::string map_name(int n) {
    return "map" + std::to_string(n) + ".png";
}

}  // namespace

void web_graph_install() {
    far_channel::direct_start = start;
    far_channel::direct_request = request;
    install_web_hooks({present});
}

std::int16_t map_save(graph_state& s, int n) {
    if (n < 0) return graph_error::graphics;
    present(true);
    const int id = web_request_encode(s.pixels.data(), s.width, s.height, graph.palette.data(),
                                      map_name(n).c_str());
    return id >= 0 && await_reply(id) > 0 ? graph_error::none : graph_error::io_error;
}

std::int16_t map_load(graph_state& s, int n) {
    if (n < 0) return graph_error::graphics;
    const int id = web_request_decode(map_name(n).c_str());
    if (id < 0) return graph_error::cannot_open;
    if (await_reply(id) < 0) return graph_error::graphics;
    const auto pixels = static_cast<std::size_t>(s.width * s.height);
    graph.rgba.resize(pixels * 4);
    const int size = web_take_decoded(id, graph.rgba.data(), static_cast<int>(graph.rgba.size()));
    if (size != (s.width << 16 | s.height)) return graph_error::graphics;
    // Transparent parts are black.
    nearest_colour colour_of(s);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t alpha = graph.rgba[4 * i + 3];
        const auto over_black = [&](std::size_t k) {
            return static_cast<std::uint8_t>(graph.rgba[4 * i + k] * alpha / 255);
        };
        s.pixels[i] = colour_of(over_black(0), over_black(1), over_black(2));
    }
    s.changes++;
    return graph_error::none;
}

}  // namespace morvenix
