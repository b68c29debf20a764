// Runs a fuzz target over saved inputs without libFuzzer, so that every build, whatever the
// compiler, replays the corpus: TARGET FILE_OR_DIRECTORY...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declared here and supplied by whichever fuzz target is linked with this file, so one replay
// program serves every target.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;

    for (int i = 1; i < argc; ++i)
    {
        const fs::path path (argv[i]);
        if (fs::is_directory (path))
        {
            // Only the directory's own entries are taken: subdirectories and anything that is not
            // a regular file are passed over without an error.
            for (const auto& entry : fs::directory_iterator (path))
                if (entry.is_regular_file())
                    inputs.push_back (entry.path());
        }
        else if (fs::is_regular_file (path))
            inputs.push_back (path);
        else
        {
            // An argument that is neither a directory nor a regular file stops the run before any
            // input is replayed.
            std::fprintf (stderr, "replay: no such file or directory: %s\n", argv[i]);
            return 1;
        }
    }

    // Sorting the paths gives the same replay order on every run, whatever order the directory
    // iteration yields.
    std::sort (inputs.begin(), inputs.end());
    if (inputs.empty())
    {
        std::fprintf (stderr, "replay: no inputs\n");
        return 1;
    }

    for (const auto& path : inputs)
    {
        std::ifstream file (path, std::ios::binary);
        // The whole file is read as raw bytes; the extra parentheses around the first iterator
        // keep the line from parsing as a function declaration.
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        // The target's return value is ignored; this loop does not report failures itself.
        LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    }

    // Printed only once every input has returned from the target.
    std::printf ("replay: %zu inputs, no failure\n", inputs.size());
    return 0;
}
