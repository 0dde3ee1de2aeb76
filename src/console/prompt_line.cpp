// The command prompt's editor on a drawn screen, and the history of the lines entered at it.
#include "console/prompt_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

constexpr std::uint8_t ctrl_d = 4;
constexpr std::uint8_t ctrl_u = 21;

// A full history of the longest prompt lines fits many times over; a bigger file (written by
// hand) is read from its end, where its newest lines are.
constexpr off_t history_read_limit = 256 * 1024;
// Another session holds the lock only while it writes its line.
constexpr int lock_attempts = 20;
constexpr long lock_pause_ns = 10'000'000;

class open_file {
public:
    explicit open_file(int fd) : m_fd(fd) {}
    ~open_file() {
        if (m_fd >= 0) ::close(m_fd);
    }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The history file, when it is a regular file: a link in its place is not followed, and a
// FIFO or a device there neither blocks the open nor is used.
int open_history(const std::string& path, int access) {
    const int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// False only when another process keeps the lock; where the file system has no locks the
// file is used without.
bool lock_history(int fd, int kind) {
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        if (::flock(fd, kind | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        const timespec pause{0, lock_pause_ns};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

bool is_blank_line(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The history's rules for one more line, without its bound.
bool keep_line(std::vector<std::string>& history, std::string_view line) {
    if (is_blank_line(line)) return false;
    if (!history.empty() && history.back() == line) return false;
    history.emplace_back(line);
    return true;
}

void drop_oldest(std::vector<std::string>& history) {
    if (history.size() <= history_capacity) return;
    const auto excess = static_cast<std::ptrdiff_t>(history.size() - history_capacity);
    history.erase(history.begin(), history.begin() + excess);
}

std::vector<std::string> read_lines(int fd) {
    std::vector<std::string> lines;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return lines;
    const off_t start =
        status.st_size > history_read_limit ? status.st_size - history_read_limit : 0;
    std::string text(static_cast<std::size_t>(status.st_size - start), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n =
            ::pread(fd, text.data() + got, text.size() - got, start + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    std::string_view rest = text;
    // Read from the middle, the first piece is the end of a line that was not read.
    if (start > 0) {
        const std::size_t feed = rest.find('\n');
        rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
    }
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        // A zero byte would end the line early in the buffer it is recalled into.
        if (line.find('\0') == std::string_view::npos) keep_line(lines, line);
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    drop_oldest(lines);
    return lines;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

void start_history() {
    console.prompt_line.started = true;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return;
    console.prompt_line.file = std::string(home) + "/" + history_file_name;
    console.prompt_line.history = read_history_file(console.prompt_line.file);
}

// One line as it is edited: its text, the cursor in it, where its first character goes (a
// row above the text area once a long line has scrolled its start away), and how many of
// its characters were drawn last.
struct edited_line {
    std::string text;
    std::size_t cursor = 0;
    int origin_row = 0, origin_column = 0;
    std::size_t drawn = 0;
};

struct cell_place {
    int row, column;
};

// Where character `index` of the line goes: the line wraps at the text area's right edge
// as typed text does.
cell_place place_of(const edited_line& line, std::size_t index) {
    const rect& t = console.screen.text_rect;
    const int width = std::max(1, t.right - t.left);
    const int offset = line.origin_column - t.left + static_cast<int>(index);
    return {line.origin_row + offset / width, t.left + offset % width};
}

// The line drawn again from its start, blanks over what a longer one left, and the cursor
// put in its place. The text area scrolls up as typing at its bottom scrolls it, so that
// the end of the line shows as long as the cursor does, and down again only when the
// cursor goes back above it.
void redraw(edited_line& line) {
    const rect& t = console.screen.text_rect;
    const int top = t.top;
    const int bottom = std::max(top, t.bottom - 1);
    const int cursor_row = place_of(line, line.cursor).row;
    int lines_up = std::max(0, place_of(line, line.text.size()).row - bottom);
    lines_up = std::max(lines_up, cursor_row - bottom);
    lines_up = std::min(lines_up, cursor_row - top);
    if (lines_up != 0) {
        scroll_text(static_cast<std::int16_t>(lines_up));
        line.origin_row -= lines_up;
    }
    const auto attribute = static_cast<std::int16_t>(console.screen.text_attribute & 0xFF);
    const std::size_t cells = std::max(line.text.size(), line.drawn);
    for (std::size_t i = 0; i < cells; ++i) {
        const cell_place at = place_of(line, i);
        if (at.row < top || at.row > bottom) continue;
        const std::uint8_t ch =
            i < line.text.size() ? static_cast<std::uint8_t>(line.text[i]) : ' ';
        put_cell(static_cast<std::int16_t>(at.row), static_cast<std::int16_t>(at.column), ch,
                 attribute);
    }
    line.drawn = line.text.size();
    const cell_place at = place_of(line, line.cursor);
    console.screen.cursor_row = static_cast<std::int16_t>(at.row);
    console.screen.cursor_column = static_cast<std::int16_t>(at.column);
}

// What follows the line (Enter's new row, the Break message) comes after its end.
void cursor_to_end(edited_line& line) {
    line.cursor = line.text.size();
    redraw(line);
}

void show(edited_line& line, const std::string& text, std::size_t room) {
    line.text = text.substr(0, room);
    line.cursor = line.text.size();
}

}  // namespace

std::vector<std::string> read_history_file(const std::string& path) {
    const open_file file(open_history(path, O_RDONLY));
    if (file.fd() < 0) return {};
    // Unlocked, a line being written meanwhile could come in half; the read goes on anyway.
    lock_history(file.fd(), LOCK_SH);
    return read_lines(file.fd());
}

bool write_history_line(const std::string& path, std::string_view line) {
    const open_file file(open_history(path, O_RDWR | O_CREAT));
    if (file.fd() < 0 || !lock_history(file.fd(), LOCK_EX)) return false;
    // Read again under the lock: other sessions' lines since this one started stay.
    std::vector<std::string> lines = read_lines(file.fd());
    if (!keep_line(lines, line)) return true;
    drop_oldest(lines);
    std::string text;
    for (const std::string& kept : lines) {
        text += kept;
        text += '\n';
    }
    return write_all(file.fd(), text);
}

bool remember_line(std::vector<std::string>& history, std::string_view line) {
    if (!keep_line(history, line)) return false;
    drop_oldest(history);
    return true;
}

void read_prompt_line(char* buffer, std::int16_t limit, bool ctrl_d_ends) {
    if (!console.prompt_line.started) start_history();
    const std::vector<std::string>& history = console.prompt_line.history;
    const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    const rect& t = console.screen.text_rect;
    edited_line line;
    line.origin_row =
        std::clamp<int>(console.screen.cursor_row, t.top, std::max<int>(t.top, t.bottom - 1));
    line.origin_column =
        std::clamp<int>(console.screen.cursor_column, t.left, std::max<int>(t.left, t.right - 1));
    // The history entry shown; history.size() while the line being typed is.
    std::size_t recalled = history.size();
    std::string typed;
    for (;;) {
        if (take_interrupt_request()) {
            cursor_to_end(line);
            report_break();
        }
        const std::uint16_t key = read_key();
        const auto ch = static_cast<std::uint8_t>(key & 0xFF);
        if (ch == 0) {
            switch (key) {
                case key_code::left:
                    if (line.cursor == 0)
                        refuse_key();
                    else
                        --line.cursor;
                    break;
                case key_code::right:
                    if (line.cursor == line.text.size())
                        refuse_key();
                    else
                        ++line.cursor;
                    break;
                case key_code::home:
                    line.cursor = 0;
                    break;
                case key_code::end:
                    line.cursor = line.text.size();
                    break;
                case key_code::del:
                    if (line.cursor == line.text.size())
                        refuse_key();
                    else
                        line.text.erase(line.cursor, 1);
                    break;
                case key_code::up:
                    if (recalled == 0) {
                        refuse_key();
                        break;
                    }
                    if (recalled == history.size()) typed = line.text;
                    show(line, history[--recalled], room);
                    break;
                case key_code::down:
                    if (recalled == history.size()) {
                        refuse_key();
                        break;
                    }
                    ++recalled;
                    show(line, recalled == history.size() ? typed : history[recalled], room);
                    break;
                default:
                    refuse_key();
                    break;
            }
            redraw(line);
            continue;
        }
        switch (ch) {
            case key_char::backspace:
                if (line.cursor == 0) {
                    refuse_key();
                    break;
                }
                line.text.erase(--line.cursor, 1);
                break;
            case key_char::escape:
            case ctrl_u:
                line.text.clear();
                line.cursor = 0;
                break;
            case key_char::enter:
            case key_char::ctrl_j:
                cursor_to_end(line);
                std::memcpy(buffer, line.text.data(), line.text.size());
                buffer[line.text.size()] = '\n';
                buffer[line.text.size() + 1] = '\0';
                new_line();
                if (remember_line(console.prompt_line.history, line.text) &&
                    !console.prompt_line.file.empty())
                    write_history_line(console.prompt_line.file, line.text);
                return;
            case key_char::ctrl_c:
                cursor_to_end(line);
                report_break();
            default:
                if (ch == ctrl_d && ctrl_d_ends && line.text.empty()) {
                    new_line();
                    the_host().machine.input_ended();
                    std::exit(0);
                }
                if (line.text.size() >= room) {
                    refuse_key();
                    break;
                }
                line.text.insert(line.cursor++, 1, static_cast<char>(ch));
                break;
        }
        redraw(line);
    }
}

}  // namespace morvenix
