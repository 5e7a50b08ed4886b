// Replays the seed corpus of a fuzz target without the fuzzing engine: every
// file of the folders (or the files) named on the command line is handed to
// the target once. Built with the rest of the tests, so the corpus runs on
// every test pass under the same sanitizers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool replay_file(const std::filesystem::path& path)
{
    std::error_code error;
    uintmax_t       size = std::filesystem::file_size(path, error);
    FILE*           stream = error ? nullptr : std::fopen(path.c_str(), "rb");
    if (!stream)
        return false;
    std::vector<uint8_t> bytes(size);
    bool read = std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    std::fclose(stream);
    if (read)
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return read;
}

int main(int argc, char** argv)
{
    // Every path is taken first: a target may change the working directory.
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path argument = std::filesystem::absolute(argv[i]);
        if (std::filesystem::is_directory(argument))
            for (const auto& entry : std::filesystem::directory_iterator(argument))
                files.push_back(entry.path());
        else
            files.push_back(argument);
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        if (!replay_file(file)) {
            std::fprintf(stderr, "couldn't read %s\n", file.c_str());
            return 1;
        }
    std::printf("replayed %d inputs\n", static_cast<int>(files.size()));
    return files.empty() ? 1 : 0;
}
