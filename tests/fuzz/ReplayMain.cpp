// Runs a fuzz target's check, without libFuzzer, on each file named (or each file inside
// each folder named), the way libFuzzer runs it on one input. A failed check aborts.

#include "FuzzCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
void replay (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    fuzzCheck (in.good(), "the corpus file can be read");

    const std::vector<unsigned char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    std::fprintf (stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <corpus file or folder>...\n", argv[0]);
        return 2;
    }

    LLVMFuzzerInitialize (&argc, &argv);

    for (int i = 1; i < argc; ++i)
    {
        if (! std::filesystem::is_directory (argv[i]))
        {
            replay (argv[i]);
            continue;
        }

        std::vector<std::filesystem::path> files;

        for (const auto& entry : std::filesystem::directory_iterator (argv[i]))
            if (entry.is_regular_file())
                files.push_back (entry.path());

        std::sort (files.begin(), files.end());

        for (const auto& file : files)
            replay (file);
    }

    return 0;
}
