// Map files: the picture saved as "map<n>.png" in the interpreter's current directory,
// and any PNG of the picture's size read back as the nearest of the mode's colours.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "graph/graph_state.h"

namespace morvenix {

namespace {

// The interpreter's directory as it is now, held open so one call uses one directory.
struct directory_handle {
    // Negative when the directory could not be opened; map_save and map_load test it before going
    // on.
    int fd;
    // An O_PATH descriptor cannot be read from; it serves here as the base for openat, renameat
    // and unlinkat.
    explicit directory_handle(const std::string& path)
        : fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~directory_handle() {
        if (fd >= 0) close(fd);
    }
    // Two copies would close the same descriptor twice, so the handle cannot be copied.
    directory_handle(const directory_handle&) = delete;
    directory_handle& operator=(const directory_handle&) = delete;
};

// Closing the stream also closes the descriptor given to fdopen, so map_load closes that
// descriptor itself only when fdopen fails.
struct file_handle {
    std::FILE* f;
    ~file_handle() {
        if (f) std::fclose(f);
    }
};

std::string map_name(int n) {
    return "map" + std::to_string(n) + ".png";
}

// A name beside the map that nobody can guess: "map<n>.png.<16 hex digits>.tmp".
std::string temporary_name(const std::string& name) {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // Without the kernel's random numbers the name is only unlikely; O_EXCL still keeps it
        // ours.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        static std::uint64_t counter = 0;
        bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
               static_cast<std::uint64_t>(now.tv_sec) << 32 ^ static_cast<std::uint64_t>(getpid()) ^
               ++counter;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return name + "." + hex + ".tmp";
}

// Creates a new file of that kind of name in dir, never through a link nor over a file that
// is there; the name it took is left in temporary. -1 when none can be made.
int create_temporary(int dir, const std::string& name, std::string& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = temporary_name(name);
        const int fd = openat(dir, temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Limits on reading a map that is not a plain file: the longest wait for its writer's next
// bytes, the longest whole read, and the most it may hold.
constexpr int stream_idle_ms = 10000;
constexpr int stream_total_ms = 60000;
constexpr std::size_t max_stream_bytes = 16u << 20;

std::int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads a non-blocking descriptor to its end into bytes. A FIFO whose writer never comes,
// or stops writing, fails the load as a file that cannot be opened.
std::int16_t read_stream(int fd, std::vector<std::uint8_t>& bytes) {
    const std::int64_t deadline = now_ms() + stream_total_ms;
    std::size_t used = 0;
    for (;;) {
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) return graph_error::cannot_open;
        pollfd p{fd, POLLIN, 0};
        const int ready =
            poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, stream_idle_ms)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return graph_error::cannot_open;
        if (used == bytes.size()) {
            if (used >= max_stream_bytes)
                return graph_error::graphics;  // no picture of a mode is so big
            try {
                bytes.resize(std::min(max_stream_bytes, std::max<std::size_t>(65536, 2 * used)));
            } catch (const std::bad_alloc&) {
                return graph_error::out_of_memory;
            }
        }
        const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
        if (got > 0) {
            used += static_cast<std::size_t>(got);
        } else if (got == 0) {
            bytes.resize(used);
            return graph_error::none;
        } else if (errno != EAGAIN && errno != EINTR) {
            return graph_error::cannot_open;
        }
    }
}

bool write_picture(const graph_state& s, int fd) {
    return write_indexed_png(fd, s.pixels.data(), s.width, s.height, s.palette.data(), s.colours);
}

// The picture written to a file with no name in dir, which gets one only once it is whole,
// so a server killed while writing leaves nothing behind. False where the file system or
// the kernel cannot do it (nothing is then left either); true with error set otherwise.
bool save_unnamed(const graph_state& s, int dir, const std::string& name, std::int16_t& error) {
    const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const int keep = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // write_indexed_png closes the one it is given
    if (keep < 0) {
        close(fd);
        return false;
    }
    if (!write_picture(s, fd)) {
        close(keep);
        error = graph_error::io_error;
        return true;
    }
    // Named beside the map first (a link never replaces a file, nor follows a planted link),
    // then renamed over it; /proc names the open file for an unprivileged process.
    const std::string self = "/proc/self/fd/" + std::to_string(keep);
    std::string temporary;
    bool linked = false;
    for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
        temporary = temporary_name(name);
        linked = linkat(AT_FDCWD, self.c_str(), dir, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST) break;
    }
    close(keep);
    if (!linked) return false;
    if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        unlinkat(dir, temporary.c_str(), 0);
        error = graph_error::io_error;
        return true;
    }
    error = graph_error::none;
    return true;
}

}  // namespace

// libpng reports errors by longjmp, so nothing here has a destructor to skip.
bool write_indexed_png(int fd, const std::uint8_t* pixels, int width, int height,
                       const rgb* palette, int colours) {
    std::FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(out);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color entries[256];
    for (int i = 0; i < colours; ++i) entries[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, entries, colours);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::ptrdiff_t>(y) * width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    return std::fclose(out) == 0 && flushed;
}

std::int16_t map_save(graph_state& s, int n) {
    if (n < 0) return graph_error::graphics;
    const directory_handle dir(s.map_directory);
    if (dir.fd < 0) return graph_error::io_error;
    // Written beside the map and renamed over it, so a failed write leaves the old map whole.
    const std::string name = map_name(n);
    if (std::int16_t error = graph_error::none; save_unnamed(s, dir.fd, name, error)) return error;
    // Where files without a name cannot be made: a new file of a name nobody can guess.
    std::string temporary;
    const int fd = create_temporary(dir.fd, name, temporary);
    if (fd < 0) return graph_error::io_error;
    if (!write_picture(s, fd) || renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) != 0) {
        unlinkat(dir.fd, temporary.c_str(), 0);
        return graph_error::io_error;
    }
    return graph_error::none;
}

std::int16_t map_load(graph_state& s, int n) {
    if (n < 0) return graph_error::graphics;
    const directory_handle dir(s.map_directory);
    if (dir.fd < 0) return graph_error::cannot_open;
    // Not blocking, so that a FIFO with no writer (or a terminal) cannot hold the open.
    const int fd = openat(dir.fd, map_name(n).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return graph_error::cannot_open;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return graph_error::cannot_open;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    file_handle in{nullptr};
    std::vector<std::uint8_t> streamed;
    if (S_ISREG(st.st_mode)) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        in.f = fdopen(fd, "rb");
        if (!in.f) {
            close(fd);
            return graph_error::cannot_open;
        }
        if (!png_image_begin_read_from_stdio(&image, in.f)) return graph_error::graphics;
    } else {
        // A FIFO or a device is read whole first, waiting a bounded time for its writer.
        const std::int16_t error = read_stream(fd, streamed);
        close(fd);
        if (error != graph_error::none) return error;
        if (!png_image_begin_read_from_memory(&image, streamed.data(), streamed.size()))
            return graph_error::graphics;
    }
    if (image.width != static_cast<png_uint_32>(s.width) ||
        image.height != static_cast<png_uint_32>(s.height)) {
        png_image_free(&image);
        return graph_error::graphics;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb_rows;
    try {
        rgb_rows.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return graph_error::out_of_memory;
    }
    const png_color black{0, 0, 0};  // under transparent parts
    if (!png_image_finish_read(&image, &black, rgb_rows.data(), 0, nullptr))
        return graph_error::graphics;
    nearest_colour colour_of(s);
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.width * s.height); ++i)
        s.pixels[i] = colour_of(rgb_rows[3 * i], rgb_rows[3 * i + 1], rgb_rows[3 * i + 2]);
    s.changes++;
    return graph_error::none;
}

}  // namespace morvenix
