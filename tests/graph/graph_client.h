#pragma once
// Plays the interpreter's side of the graphics server: the shared memory image, the socket
// pair, graph.dll started with the two far addresses, and far calls through the channel.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/far_channel.h"

namespace morvenix {

struct graph_client {
    // graph_area at 1234:0000, so graph_entry is 0x12340000 and graph_block 0x12340004.
    static constexpr std::uint32_t area_segment = 0x1234;
    static constexpr std::size_t area = std::size_t{area_segment} << 4;

    int memory_fd = -1;
    unsigned char* memory = nullptr;
    far_channel::channel_page* page = nullptr;
    int socket = -1;
    int first_status = -1;  // exit status of the process the client started

    // Starts the server with these arguments (the two far addresses when empty).
    bool start(const std::string& server, std::vector<std::string> arguments = {});
    ~graph_client();

    bool loaded() const;  // graph_entry is set
    // One far call: returns the error word; results gets argument words 0 to 4.
    int call(int code, std::initializer_list<int> args, std::array<int, 5>* results = nullptr);
    // Waits up to ms for an event from the server; false when none came.
    bool next_event(far_channel::event_message& event, int ms);
    bool server_alive() const;
    void hang_up();
};

// With the calling process as the subreaper of its orphans, the pid of its graph.dll child
// (the server's staying process); -1 when there is none.
pid_t find_server_child();

}  // namespace morvenix
