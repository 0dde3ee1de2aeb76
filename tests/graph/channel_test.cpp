// The built graph.dll, started and called exactly as the interpreter does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "graph_client.h"

namespace morvenix {
namespace {

namespace fs = std::filesystem;

// Waits up to five seconds for the orphaned server (our child as subreaper) to end.
bool ends_soon(pid_t server) {
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(server, &status, WNOHANG) == server)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct channel : ::testing::Test {
    void SetUp() override {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);  // never a window from these tests
    }
    // Every server a test started has ended (each hung up) and is reaped here; a server
    // that failed (a sanitizer report, a crash) ends with another status.
    void TearDown() override {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            const pid_t done = waitpid(-1, &status, WNOHANG);
            if (done < 0) return;
            if (done > 0) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "server status " << status;
            }
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "a server outlived its interpreter";
    }
};

TEST_F(channel, the_server_sets_its_entry_point_and_stays_on_its_own) {
    graph_client c;
    ASSERT_TRUE(c.start(GRAPH_SERVER));
    EXPECT_EQ(c.first_status, 0);
    const unsigned char* entry = c.memory + graph_client::area;
    EXPECT_EQ((std::array<int, 4>{entry[0], entry[1], entry[2], entry[3]}),
              (std::array<int, 4>{0, 0, 0, 0xC8}));
    EXPECT_EQ(c.page->mode.load(), 3);
    const pid_t server = find_server_child();
    ASSERT_GT(server, 0);
    // Its own session, so a Ctrl-C at the interpreter's terminal never reaches it.
    EXPECT_EQ(getsid(server), server);
    // Nothing of the interpreter's held open: 0-2 on /dev/null, the socket, nothing else.
    std::vector<int> fds;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(server) + "/fd")) {
        const int n = std::stoi(fd.path().filename());
        fds.push_back(n);
        if (n <= 2) {
            EXPECT_EQ(fs::read_symlink(fd.path()), "/dev/null") << n;
        }
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<int>{0, 1, 2, 4}));
    c.hang_up();
    EXPECT_TRUE(ends_soon(server)) << "the server outlived its interpreter";
}

TEST_F(channel, calls_go_through_the_block_and_come_back_with_the_error_word) {
    graph_client c;
    ASSERT_TRUE(c.start(GRAPH_SERVER));
    std::array<int, 5> r{};
    EXPECT_EQ(c.call(4, {}, &r), 0);
    EXPECT_EQ(r, (std::array<int, 5>{8, 3, 0, 0, 0}));
    EXPECT_EQ(c.call(12, {1, 1}), 36) << "drawing in a text mode";
    EXPECT_EQ(c.call(10, {13}), 0);
    EXPECT_EQ(c.page->mode.load(), 13);
    EXPECT_EQ(c.call(4, {}, &r), 0);
    EXPECT_EQ(r, (std::array<int, 5>{8, 13, 320, 200, 16}));
    EXPECT_EQ(c.call(10, {9}), 36);
    EXPECT_EQ(c.call(11, {10, 20}), 0);
    EXPECT_EQ(c.call(7, {30, 20}), 0);
    EXPECT_EQ(c.call(10, {-1}), 0) << "mode default: back to text, the server stays";
    EXPECT_EQ(c.page->mode.load(), 3);
    EXPECT_EQ(c.call(4, {}, &r), 0);
    EXPECT_EQ(r[1], 3);
}

TEST_F(channel, maps_go_to_the_interpreters_directory_at_the_time_of_the_call) {
    const fs::path before = fs::current_path();
    char a[] = "/tmp/graph_maps_a_XXXXXX", b[] = "/tmp/graph_maps_b_XXXXXX";
    ASSERT_TRUE(mkdtemp(a) && mkdtemp(b));
    graph_client c;
    ASSERT_TRUE(c.start(GRAPH_SERVER));
    ASSERT_EQ(c.call(10, {4}), 0);
    fs::current_path(a);
    EXPECT_EQ(c.call(9, {1}), 0);
    fs::current_path(b);
    EXPECT_EQ(c.call(9, {2}), 0);
    EXPECT_EQ(c.call(8, {1}), 20) << "map1 is in the other directory";
    EXPECT_EQ(c.call(8, {2}), 0);
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(fs::path(a) / "map1.png"));
    EXPECT_TRUE(fs::exists(fs::path(b) / "map2.png"));
    EXPECT_FALSE(fs::exists(fs::path(a) / "map2.png"));
    fs::remove_all(a);
    fs::remove_all(b);
}

TEST_F(channel, the_server_ends_when_its_interpreter_is_killed) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t interpreter = fork();
    if (interpreter == 0) {
        graph_client c;
        const bool ok = c.start(GRAPH_SERVER) && c.call(10, {18}) == 0;
        const char answer = ok ? 'y' : 'n';
        if (write(pipe_fds[1], &answer, 1) != 1) _exit(1);
        pause();  // killed here, the socket closed by the kernel alone
        _exit(0);
    }
    close(pipe_fds[1]);
    char answer = 0;
    ASSERT_EQ(read(pipe_fds[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    kill(interpreter, SIGKILL);
    waitpid(interpreter, nullptr, 0);
    // The orphaned server came to us as the subreaper.
    pid_t server = -1;
    for (int i = 0; i < 100 && server < 0; ++i) {
        server = find_server_child();
        if (server < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (server > 0) {
        EXPECT_TRUE(ends_soon(server));
    }
    // Either already gone, or gone now: none is left behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(find_server_child(), -1);
}

TEST_F(channel, a_server_that_cannot_start_leaves_the_entry_point_zero) {
    struct row {
        std::vector<std::string> arguments;
    };
    // Addresses past the image, text that is no number, a block that runs off the end.
    for (const auto& r :
         {row{{"0x12340000"}}, row{{"0xffff0000", "0xffff0004"}}, row{{"zero", "0x4"}},
          row{{"0x12340000", "-1"}}, row{{"", ""}}, row{{"0x12340000", "0x1234000412"}}}) {
        graph_client c;
        ASSERT_TRUE(c.start(GRAPH_SERVER, r.arguments));
        EXPECT_EQ(c.first_status, 1) << r.arguments[0];
        EXPECT_FALSE(c.loaded());
    }
    EXPECT_EQ(find_server_child(), -1);
}

}  // namespace
}  // namespace morvenix
