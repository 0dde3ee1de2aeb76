// Runs a fuzz target once on every file given (directories: on every file in them), for the
// builds without libFuzzer: the seeds and the regression inputs become an ordinary test.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void collect(const std::string& path, std::vector<std::string>& files) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") collect(path + "/" + name, files);
    }
    closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) collect(argv[i], files);
    // Every input is read before the first runs: a session works in a folder of its own.
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const std::string& file : files) {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        std::vector<std::uint8_t>& data = inputs.emplace_back();
        for (int c = std::getc(in); c != EOF; c = std::getc(in))
            data.push_back(static_cast<std::uint8_t>(c));
        std::fclose(in);
    }
    for (const std::vector<std::uint8_t>& data : inputs)
        LLVMFuzzerTestOneInput(data.data(), data.size());
    std::fprintf(stderr, "%zu inputs ran\n", files.size());
    return 0;
}
