// Runs the image fuzzer's inputs once each without libFuzzer: every file named, and every file in
// every directory named (options starting with '-' are libFuzzer's and are skipped).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_writer.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void run_file(const std::string &path, int &count)
{
    const std::vector<uint8_t> input = read_file(path);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    count++;
}

} // namespace

int main(int argc, char *argv[])
{
    LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] == '-') {
            continue;
        }
        if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    run_file(entry.path().string(), count);
                }
            }
        } else {
            run_file(arg, count);
        }
    }
    printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
