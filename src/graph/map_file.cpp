// Map files: the picture saved as "map<n>.png" in the interpreter's current directory,
// and any PNG of the picture's size read back as the nearest of the mode's colours.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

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

std::string map_name(int n) { return "map" + std::to_string(n) + ".png"; }

// At most 3 * 255 * 255 = 195075, so the sum fits an int. The square root is left out, as it would
// not change which colour is nearest.
int squared_distance(const rgb& a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int dr = a.r - r, dg = a.g - g, db = a.b - b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

// libpng reports errors by longjmp, so nothing here has a destructor to skip.
bool write_indexed_png(int fd, const std::uint8_t* pixels, int width, int height,
                       const rgb* palette, int colours) {
    // Takes over fd on every path: fclose closes it once the stream exists, and a plain close does
    // so when fdopen fails.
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
    // Any libpng error from here on returns to this point a second time with a nonzero value. png
    // and info are not changed after the call, so both still hold what has to be released.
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
    // colours must be at most 256, the size of entries; only that many palette entries go into the
    // file.
    for (int i = 0; i < colours; ++i) entries[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, entries, colours);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<std::ptrdiff_t>(y) * width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a full disk can show up in fflush or fclose
    // after every row seemed written. The caller renames the file only when both succeed.
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    return std::fclose(out) == 0 && flushed;
}

std::int16_t map_save(graph_state& s, int n) {
    if (n < 0) return graph_error::graphics;
    const directory_handle dir(s.map_directory);
    if (dir.fd < 0) return graph_error::io_error;
    // Written beside the map and renamed over it, so a failed write leaves the old map whole.
    const std::string name = map_name(n);
    // The process number keeps two servers saving the same map from writing into one temporary
    // file. With n = 7 and process 1234 the name is "map7.png.1234.tmp".
    const std::string temporary = name + "." + std::to_string(getpid()) + ".tmp";
    const int fd = openat(dir.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return graph_error::io_error;
    // The rename runs only after a complete write, and because both names are in one directory it
    // replaces the old map in a single step. If either part fails, the temporary file is removed.
    if (!write_indexed_png(fd, s.pixels.data(), s.width, s.height, s.palette.data(), s.colours) ||
        renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) != 0) {
        unlinkat(dir.fd, temporary.c_str(), 0);
        return graph_error::io_error;
    }
    return graph_error::none;
}

// The file is decoded into a separate buffer first, and pixels is written only after the last
// check, so a failed load leaves the picture as it was.
std::int16_t map_load(graph_state& s, int n) {
    if (n < 0) return graph_error::graphics;
    const directory_handle dir(s.map_directory);
    if (dir.fd < 0) return graph_error::cannot_open;
    const int fd = openat(dir.fd, map_name(n).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return graph_error::cannot_open;
    file_handle in{fdopen(fd, "rb")};
    if (!in.f) {
        close(fd);
        return graph_error::cannot_open;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // A failed begin or finish call releases libpng's own state, so png_image_free is needed only
    // on the returns in between.
    if (!png_image_begin_read_from_stdio(&image, in.f)) return graph_error::graphics;
    if (image.width != static_cast<png_uint_32>(s.width) || image.height != static_cast<png_uint_32>(s.height)) {
        png_image_free(&image);
        return graph_error::graphics;
    }
    // Has libpng convert any kind of PNG to three bytes a pixel, whatever palette or depth the
    // file uses.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb_rows;
    try {
        rgb_rows.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return graph_error::out_of_memory;
    }
    const png_color black{0, 0, 0};   // under transparent parts
    if (!png_image_finish_read(&image, &black, rgb_rows.data(), 0, nullptr)) return graph_error::graphics;
    // Nearest colour as shown (colour 0 as the background), remembered for the last colour
    // met, which most pictures repeat row after row.
    std::uint32_t last_key = 0xFFFFFFFF;
    std::uint8_t last_colour = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.width * s.height); ++i) {
        const std::uint8_t r = rgb_rows[3 * i], g = rgb_rows[3 * i + 1], b = rgb_rows[3 * i + 2];
        const std::uint32_t key = static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
        if (key != last_key) {
            int best = 0, best_distance = squared_distance(s.palette[0], r, g, b);
            // An equal distance keeps the lower number, and an exact match ends the search. With
            // background 15 in a 16-colour mode, a white pixel therefore loads as colour 0, not
            // 15.
            for (int c = 1; c < s.colours && best_distance != 0; ++c) {
                const int d = squared_distance(s.palette[static_cast<std::size_t>(c)], r, g, b);
                if (d < best_distance) best = c, best_distance = d;
            }
            last_key = key;
            last_colour = static_cast<std::uint8_t>(best);
        }
        s.pixels[i] = last_colour;
    }
    s.changes++;
    return graph_error::none;
}

}  // namespace morvenix
