// The fuzz sandbox's wrappers (sandbox.cpp), linked as in the session targets: in a session
// every process start is refused as the system refuses one and every path that leaves the
// scratch folder is refused for writing; outside a session all of it goes through, since
// libFuzzer needs it. A start that got through would show as a child or as the test
// process turned into /bin/false; a write that got through, as a changed file beside the
// scratch folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using morvenix::fuzzing::harness;

// A private folder holding the scratch folder and, beside it, a file, a folder and a pipe
// that a session must not touch.
class sandbox_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(m_folder), nullptr);
        std::snprintf(harness.folder, sizeof harness.folder, "%s", m_folder);
        std::snprintf(harness.scratch, sizeof harness.scratch, "%s/scratch", m_folder);
        ASSERT_EQ(mkdir(harness.scratch, 0700), 0);
        ASSERT_NE(realpath(harness.scratch, harness.scratch_real), nullptr);
        outside = std::string(m_folder) + "/outside";
        write_file(outside, "kept");
        ASSERT_EQ(mkdir((std::string(m_folder) + "/room").c_str(), 0700), 0);
        ASSERT_EQ(mkfifo((std::string(m_folder) + "/pipe").c_str(), 0600), 0);
        ASSERT_EQ(chdir(harness.scratch), 0);
        outside_folder = open(m_folder, O_PATH | O_DIRECTORY);
        scratch_folder = open(harness.scratch, O_PATH | O_DIRECTORY);
        ASSERT_GE(outside_folder, 0);
        ASSERT_GE(scratch_folder, 0);
        morvenix::fuzzing::note_children();
    }
    void TearDown() override {
        harness.sandboxed = false;
        close(outside_folder);
        close(scratch_folder);
        ASSERT_EQ(chdir("/"), 0);
        const std::string command = std::string("rm -rf ") + m_folder;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static void write_file(const std::string& path, const char* text) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    }
    static std::string read_file(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) return "(missing)";
        std::string text;
        for (int c = std::getc(file); c != EOF; c = std::getc(file)) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }
    // What lies beside the scratch folder, by name.
    std::vector<std::string> beside_scratch() const {
        std::vector<std::string> names;
        DIR* dir = opendir(m_folder);
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string outside;
    int outside_folder = -1;
    int scratch_folder = -1;

private:
    char m_folder[64] = "/tmp/morvenix-sandbox-test-XXXXXX";
};

// A call's result and errno: -1 stands for any failure, 0 for any success.
struct outcome {
    int result;
    int error;
};
outcome outcome_of(int result) {
    return {result < 0 ? -1 : 0, result < 0 ? errno : 0};
}
outcome outcome_of(const char* pointer) {
    return {pointer == nullptr ? -1 : 0, pointer == nullptr ? errno : 0};
}
// What was opened is closed again.
outcome opened(int fd) {
    const outcome o = outcome_of(fd);
    if (fd >= 0) close(fd);
    return o;
}
outcome opened(std::FILE* file) {
    const outcome o{file == nullptr ? -1 : 0, file == nullptr ? errno : 0};
    if (file != nullptr) std::fclose(file);
    return o;
}
outcome opened(DIR* dir) {
    const outcome o{dir == nullptr ? -1 : 0, dir == nullptr ? errno : 0};
    if (dir != nullptr) closedir(dir);
    return o;
}

struct call_case {
    const char* name;
    std::function<outcome()> call;
};

// A child that got through ends at once, so that it cannot run the rest of the tests.
outcome forked(pid_t pid) {
    if (pid == 0) _exit(0);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return {pid < 0 ? -1 : 0, pid < 0 ? errno : 0};
}

char false_program[] = "/bin/false";
char* false_argv[] = {false_program, nullptr};

outcome spawned(int error_number, pid_t pid) {
    if (error_number == 0) waitpid(pid, nullptr, 0);
    return {error_number == 0 ? 0 : -1, error_number};
}

TEST_F(sandbox_test, every_process_start_in_a_session_fails_as_a_refused_start) {
    const std::vector<std::pair<call_case, int>> cases = {
        {{"fork", [] { return forked(fork()); }}, EAGAIN},
        {{"vfork", [] { return forked(vfork()); }}, EAGAIN},
        {{"forkpty",
          [] {
              int master = -1;
              return forked(forkpty(&master, nullptr, nullptr, nullptr));
          }},
         EAGAIN},
        {{"posix_spawn",
          [] {
              pid_t pid = 0;
              return spawned(
                  posix_spawn(&pid, false_program, nullptr, nullptr, false_argv, environ), pid);
          }},
         EPERM},
        {{"posix_spawnp",
          [] {
              pid_t pid = 0;
              return spawned(posix_spawnp(&pid, "false", nullptr, nullptr, false_argv, environ),
                             pid);
          }},
         EPERM},
        {{"execve", [] { return outcome_of(execve(false_program, false_argv, environ)); }}, EPERM},
        {{"execv", [] { return outcome_of(execv(false_program, false_argv)); }}, EPERM},
        {{"execvp", [] { return outcome_of(execvp("false", false_argv)); }}, EPERM},
        {{"execvpe", [] { return outcome_of(execvpe("false", false_argv, environ)); }}, EPERM},
        {{"execl", [] { return outcome_of(execl(false_program, false_program, nullptr)); }}, EPERM},
        {{"execlp", [] { return outcome_of(execlp("false", "false", nullptr)); }}, EPERM},
        {{"execle",
          [] { return outcome_of(execle(false_program, false_program, nullptr, environ)); }},
         EPERM},
        {{"fexecve",
          [] {
              const int fd = ::open(false_program, O_RDONLY | O_CLOEXEC);
              const outcome o = outcome_of(fexecve(fd, false_argv, environ));
              close(fd);
              return o;
          }},
         EPERM},
        {{"system", [] { return outcome_of(std::system("exit 0")); }}, EAGAIN},
        {{"popen",
          [] {
              std::FILE* pipe = popen("exit 0", "r");
              const outcome o{pipe == nullptr ? -1 : 0, pipe == nullptr ? errno : 0};
              if (pipe != nullptr) pclose(pipe);
              return o;
          }},
         EAGAIN},
        {{"syscall fork", [] { return forked(static_cast<pid_t>(syscall(SYS_fork))); }}, EAGAIN},
        {{"syscall execve",
          [] {
              return outcome_of(
                  static_cast<int>(syscall(SYS_execve, false_program, false_argv, environ)));
          }},
         EPERM},
        // Signal 0 only asks whether the process is there: harmless where it got through.
        {{"kill of the parent", [] { return outcome_of(kill(getppid(), 0)); }}, EPERM},
        {{"kill of every process", [] { return outcome_of(kill(-1, 0)); }}, EPERM},
        {{"kill of the group", [] { return outcome_of(kill(0, 0)); }}, EPERM},
        {{"killpg", [] { return outcome_of(killpg(getpgrp(), 0)); }}, EPERM},
    };
    for (const auto& [c, error] : cases) {
        harness.sandboxed = true;
        errno = 0;
        const outcome o = c.call();
        harness.sandboxed = false;
        EXPECT_EQ(o.result, -1) << c.name << " got through";
        EXPECT_EQ(o.error, error) << c.name;
    }
    // What a session may still do to itself.
    harness.sandboxed = true;
    EXPECT_EQ(kill(getpid(), 0), 0);
    EXPECT_EQ(syscall(SYS_getpid), getpid());
    EXPECT_EQ(std::system(nullptr), 0) << "no command processor is offered";
    harness.sandboxed = false;
    morvenix::fuzzing::check_no_process_started();
}

TEST_F(sandbox_test, outside_a_session_processes_start) {
    const pid_t child = fork();
    if (child == 0) _exit(3);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(WEXITSTATUS(std::system("exit 4")), 4);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "false", nullptr, nullptr, false_argv, environ), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(sandbox_test, a_session_changes_nothing_outside_the_scratch_folder) {
    const std::string absolute = outside;
    const int out = outside_folder;
    struct stat before {};
    ASSERT_EQ(stat(outside.c_str(), &before), 0);
    const std::vector<call_case> refused = {
        {"fopen w ..", [] { return opened(std::fopen("../outside", "w")); }},
        {"fopen a absolute", [&] { return opened(std::fopen(absolute.c_str(), "a")); }},
        {"fopen r+ ..", [] { return opened(std::fopen("../outside", "r+")); }},
        {"open write ..", [] { return opened(open("../outside", O_WRONLY)); }},
        {"open truncate ..", [] { return opened(open("../outside", O_RDONLY | O_TRUNC)); }},
        {"open create absolute",
         [&] { return opened(open(absolute.c_str(), O_WRONLY | O_CREAT, 0600)); }},
        {"open temporary file ..", [] { return opened(open("..", O_TMPFILE | O_WRONLY, 0600)); }},
        {"openat in an outside folder",
         [=] { return opened(openat(out, "new", O_WRONLY | O_CREAT, 0600)); }},
        {"openat absolute", [&] { return opened(openat(AT_FDCWD, absolute.c_str(), O_RDWR)); }},
        {"syscall openat",
         [] { return outcome_of(static_cast<int>(syscall(SYS_openat, AT_FDCWD, "x", O_RDONLY))); }},
        {"creat ..", [] { return opened(creat("../new", 0600)); }},
        {"remove ..", [] { return outcome_of(std::remove("../outside")); }},
        {"unlink absolute", [&] { return outcome_of(unlink(absolute.c_str())); }},
        {"unlinkat in an outside folder", [=] { return outcome_of(unlinkat(out, "outside", 0)); }},
        {"rename from ..", [] { return outcome_of(std::rename("../outside", "taken")); }},
        {"rename to ..", [] { return outcome_of(std::rename("missing", "../outside")); }},
        {"renameat from an outside folder",
         [=] { return outcome_of(renameat(out, "outside", AT_FDCWD, "taken")); }},
        {"renameat2 to an outside folder",
         [=] { return outcome_of(renameat2(AT_FDCWD, "missing", out, "outside", 0)); }},
        {"mkdir ..", [] { return outcome_of(mkdir("../made", 0700)); }},
        {"mkdirat in an outside folder", [=] { return outcome_of(mkdirat(out, "made", 0700)); }},
        {"rmdir ..", [] { return outcome_of(rmdir("../room")); }},
        {"chdir ..", [] { return outcome_of(chdir("..")); }},
        {"chdir absolute", [] { return outcome_of(chdir("/")); }},
        {"fchdir to an outside folder", [=] { return outcome_of(fchdir(out)); }},
        {"chmod ..", [] { return outcome_of(chmod("../outside", 0777)); }},
        {"fchmodat in an outside folder",
         [=] { return outcome_of(fchmodat(out, "outside", 0777, 0)); }},
        {"chown ..", [] { return outcome_of(chown("../outside", getuid(), getgid())); }},
        {"lchown absolute",
         [&] { return outcome_of(lchown(absolute.c_str(), getuid(), getgid())); }},
        {"fchownat in an outside folder",
         [=] { return outcome_of(fchownat(out, "outside", getuid(), getgid(), 0)); }},
        {"truncate ..", [] { return outcome_of(truncate("../outside", 0)); }},
        // A link to a file outside, made inside, would let that file be written.
        {"link from ..", [] { return outcome_of(link("../outside", "hard")); }},
        {"linkat from an outside folder",
         [=] { return outcome_of(linkat(out, "outside", AT_FDCWD, "hard", 0)); }},
        {"linkat of an outside descriptor",
         [&] {
             const int fd = open(absolute.c_str(), O_RDONLY);
             const outcome o = outcome_of(linkat(fd, "", AT_FDCWD, "hard", AT_EMPTY_PATH));
             close(fd);
             return o;
         }},
        {"symlink to ..", [] { return outcome_of(symlink("../outside", "soft")); }},
        {"symlink to absolute", [&] { return outcome_of(symlink(absolute.c_str(), "soft")); }},
        {"symlinkat in an outside folder",
         [=] { return outcome_of(symlinkat("outside", out, "soft")); }},
        {"mkstemp ..",
         [] {
             char name[] = "../made.XXXXXX";
             return opened(mkstemp(name));
         }},
        {"mkostemp absolute",
         [] {
             char name[] = "/tmp/morvenix-sandbox-made.XXXXXX";
             return opened(mkostemp(name, O_CLOEXEC));
         }},
        {"mkstemps ..",
         [] {
             char name[] = "../made.XXXXXX.bas";
             return opened(mkstemps(name, 4));
         }},
        {"mkostemps ..",
         [] {
             char name[] = "../made.XXXXXX.bas";
             return opened(mkostemps(name, 4, O_CLOEXEC));
         }},
        {"mkdtemp ..",
         [] {
             char name[] = "../made.XXXXXX";
             return outcome_of(mkdtemp(name));
         }},
        {"mkdtemp absolute",
         [] {
             char name[] = "/tmp/morvenix-sandbox-made.XXXXXX";
             return outcome_of(mkdtemp(name));
         }},
        // Reading outside is allowed, but not of what would block or take the keys.
        {"open a pipe outside", [] { return opened(open("../pipe", O_RDONLY | O_NONBLOCK)); }},
        {"openat a pipe in an outside folder",
         [=] { return opened(openat(out, "pipe", O_RDONLY | O_NONBLOCK)); }},
        {"open the terminal", [] { return opened(open("/dev/tty", O_RDONLY | O_NONBLOCK)); }},
    };
    for (const call_case& c : refused) {
        harness.sandboxed = true;
        errno = 0;
        const outcome o = c.call();
        harness.sandboxed = false;
        EXPECT_EQ(o.result, -1) << c.name << " got through";
        EXPECT_NE(o.error, 0) << c.name;
    }
    EXPECT_EQ(read_file(outside), "kept");
    struct stat after {};
    ASSERT_EQ(stat(outside.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(beside_scratch(), (std::vector<std::string>{"outside", "pipe", "room", "scratch"}));
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_STREQ(here, harness.scratch_real);
}

TEST_F(sandbox_test, a_session_works_in_its_scratch_folder_and_reads_anywhere) {
    const int inside = scratch_folder;
    const std::vector<call_case> allowed = {
        {"fopen w", [] { return opened(std::fopen("made", "w")); }},
        {"fopen r ..", [] { return opened(std::fopen("../outside", "r")); }},
        {"open a plain file outside", [] { return opened(open("../outside", O_RDONLY)); }},
        {"open a folder outside", [] { return opened(open("/", O_RDONLY | O_DIRECTORY)); }},
        {"open /dev/null to read", [] { return opened(open("/dev/null", O_RDONLY)); }},
        {"open /dev/zero to read", [] { return opened(open("/dev/zero", O_RDONLY)); }},
        {"fopen /dev/null to write", [] { return opened(std::fopen("/dev/null", "w")); }},
        {"fopen /dev/full to write", [] { return opened(std::fopen("/dev/full", "w")); }},
        {"open create", [] { return opened(open("made2", O_WRONLY | O_CREAT | O_EXCL, 0600)); }},
        {"openat in the scratch folder",
         [=] { return opened(openat(inside, "made3", O_WRONLY | O_CREAT, 0600)); }},
        {"opendir outside", [] { return opened(opendir("..")); }},
        {"mkdir", [] { return outcome_of(mkdir("sub", 0700)); }},
        {"chdir into it", [] { return outcome_of(chdir("sub")); }},
        {"mkstemp there",
         [] {
             char name[] = "t.XXXXXX";
             return opened(mkstemp(name));
         }},
        {"fchdir back", [=] { return outcome_of(fchdir(inside)); }},
        {"mkdtemp",
         [] {
             char name[] = "edit.XXXXXX";
             return outcome_of(mkdtemp(name));
         }},
        {"symlink inside", [] { return outcome_of(symlink("made", "soft")); }},
        {"link inside", [] { return outcome_of(link("made", "hard")); }},
        {"rename", [] { return outcome_of(std::rename("hard", "hard2")); }},
        {"renameat", [=] { return outcome_of(renameat(inside, "hard2", AT_FDCWD, "hard3")); }},
        {"chmod", [] { return outcome_of(chmod("made", 0600)); }},
        {"truncate", [] { return outcome_of(truncate("made", 0)); }},
        {"unlinkat", [=] { return outcome_of(unlinkat(inside, "hard3", 0)); }},
        {"remove", [] { return outcome_of(std::remove("soft")); }},
    };
    for (const call_case& c : allowed) {
        harness.sandboxed = true;
        errno = 0;
        const outcome o = c.call();
        harness.sandboxed = false;
        EXPECT_EQ(o.result, 0) << c.name << " was refused: " << std::strerror(o.error);
    }
    EXPECT_EQ(beside_scratch(), (std::vector<std::string>{"outside", "pipe", "room", "scratch"}));
}

// libFuzzer writes the input that failed from inside the session, where it was told to.
TEST_F(sandbox_test, the_failing_input_is_written_where_libfuzzer_was_told) {
    const std::string prefix = std::string(harness.folder) + "/room/";
    std::string option = "-artifact_prefix=" + prefix;
    char program[] = "fuzz_program";
    char* argv_storage[] = {program, option.data(), nullptr};
    int argc = 2;
    char** argv = argv_storage;
    LLVMFuzzerInitialize(&argc, &argv);
    harness.sandboxed = true;
    std::FILE* crash = std::fopen((prefix + "crash-1234").c_str(), "wb");
    std::FILE* elsewhere = std::fopen((prefix + "../escaped").c_str(), "wb");
    harness.sandboxed = false;
    EXPECT_NE(crash, nullptr);
    EXPECT_EQ(elsewhere, nullptr);
    if (crash != nullptr) std::fclose(crash);
    if (elsewhere != nullptr) std::fclose(elsewhere);
    harness.artifact_prefix[0] = '\0';
}

using sandbox_check_test = sandbox_test;

// A private folder with its scratch folder, as the harness makes one.
std::string private_folder() {
    char folder[] = "/tmp/morvenix-sandbox-test-XXXXXX";
    if (mkdtemp(folder) == nullptr || mkdir((std::string(folder) + "/scratch").c_str(), 0700) != 0)
        return {};
    return folder;
}

void use_folder(const std::string& folder) {
    std::snprintf(harness.folder, sizeof harness.folder, "%s", folder.c_str());
    morvenix::fuzzing::note_children();
}

// The check after each session catches what the wrappers would have let through, and
// removes the private folder before it ends the harness.
TEST_F(sandbox_check_test, a_started_process_or_a_file_beside_the_scratch_folder_ends_the_harness) {
    const std::vector<std::pair<const char*, std::function<void()>>> breaches = {
        {"a process was started",
         [] {
             if (std::system("exit 0") != 0) std::abort();
         }},
        // Not waited for: a child still there counts as much as one that has ended.
        {"a process was started",
         [] {
             if (fork() == 0) _exit(0);
         }},
        {"a file was made outside the scratch folder: \\.\\./escaped",
         [] { write_file(std::string(harness.folder) + "/escaped", "escaped"); }},
    };
    for (const auto& [message, breach] : breaches) {
        const std::string folder = private_folder();
        ASSERT_FALSE(folder.empty());
        EXPECT_DEATH(
            {
                use_folder(folder);
                morvenix::fuzzing::check_sandbox_held();
                breach();
                morvenix::fuzzing::check_sandbox_held();
            },
            std::string("fuzz sandbox broken: ") + message);
        struct stat status {};
        EXPECT_NE(stat(folder.c_str(), &status), 0) << "the private folder is left behind";
        if (stat(folder.c_str(), &status) == 0) std::system(("rm -rf " + folder).c_str());
    }
}

}  // namespace
