/*
 * Launches a graphics server as a separate process and talks to it over two links: a shared memory
 * image that holds the call block, and a socket that carries events. A call writes its words into
 * the image and then goes through the channel page in the same mapping, while the socket's state
 * tells whether the server still lives. start comes first, since it sets up the mapping and socket
 * the other methods use.
 */
#include "graph_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace morvenix {

namespace {
void put_word(unsigned char* at, int v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
int word_at(const unsigned char* at) {
    // The cast brings back the sign: bytes FF FF join to 65535 and read as -1.
    return static_cast<std::int16_t>(at[0] | at[1] << 8);
}
std::string far_text(std::uint32_t far) {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(far));
    return text;
}
}  // namespace

bool graph_client::start(const std::string& server, std::vector<std::string> arguments) {
    memory_fd = memfd_create("graph-client", MFD_CLOEXEC);
    if (memory_fd < 0 || ftruncate(memory_fd, static_cast<off_t>(far_channel::mapping_size)) != 0)
        return false;
    void* map =
        mmap(nullptr, far_channel::mapping_size, PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd, 0);
    if (map == MAP_FAILED) return false;
    memory = static_cast<unsigned char*>(map);
    page = far_channel::channel_in(map);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    socket = pair[0];
    if (arguments.empty())
        arguments = {far_text(area_segment << 16), far_text((area_segment << 16) + 4)};
    const pid_t child = fork();
    if (child == 0) {
        // Out of the way of 3 and 4 first, then into place without close-on-exec.
        const int m = fcntl(memory_fd, F_DUPFD, 10), sock = fcntl(pair[1], F_DUPFD, 10);
        // dup2 of a descriptor onto itself leaves close-on-exec set, and onto a number in use it
        // closes what was there; sources at 10 and above avoid both.
        dup2(m, far_channel::memory_fd);
        dup2(sock, far_channel::socket_fd);
        std::vector<char*> argv{const_cast<char*>("graph.dll")};
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(server.c_str(), argv.data());
        _exit(127);
    }
    // With this copy left open, the server's end would never count as closed and server_alive
    // could not see a hangup.
    close(pair[1]);
    if (child < 0) return false;
    int status = 0;
    // Blocks until the first process exits. A failed execv also ends in true, with first_status
    // 127, so true alone does not mean a loaded server.
    if (waitpid(child, &status, 0) != child) return false;
    first_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

graph_client::~graph_client() {
    hang_up();
    if (memory) munmap(memory, far_channel::mapping_size);
    if (memory_fd >= 0) close(memory_fd);
}

bool graph_client::loaded() const {
    return memory[area] | memory[area + 1] | memory[area + 2] | memory[area + 3];
}

// The block's layout is written out, not taken from the protocol header, so that the tests
// hold the server to the interface.
int graph_client::call(int code, std::initializer_list<int> args, std::array<int, 5>* results) {
    unsigned char* block = memory + area + 4;
    put_word(block, code);
    std::size_t i = 0;
    // Arguments begin at byte 4, after the code and the error word, so the third lands at byte 8.
    for (int a : args) put_word(block + 4 + 2 * i++, a);
    if (!far_channel::call(*page, [&] { return server_alive(); })) return -1;
    if (results)
        for (std::size_t r = 0; r < 5; ++r) (*results)[r] = word_at(block + 4 + 2 * r);
    return word_at(block + 2);
}

bool graph_client::next_event(far_channel::event_message& event, int ms) {
    pollfd p{socket, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return false;
    return recv(socket, &event, sizeof event, 0) == static_cast<ssize_t>(sizeof event);
}

bool graph_client::server_alive() const {
    pollfd p{socket, POLLIN, 0};
    // poll reports a hangup or error without being asked for it, and the zero timeout keeps the
    // check from blocking.
    return poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR));
}

void graph_client::hang_up() {
    if (socket >= 0) close(socket);
    socket = -1;
}

pid_t find_server_child() {
    namespace fs = std::filesystem;
    const std::string me = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state, ppid;
        // A process can end between the listing and this read, which then fails and passes over
        // it.
        if (!(stat >> pid >> comm >> state >> ppid)) continue;
        // The kernel takes this name from the executed file, not from argv[0].
        if (comm == "(graph.dll)" && state != "Z" && ppid == me)
            return static_cast<pid_t>(std::stol(pid));
    }
    return -1;
}

}  // namespace morvenix
