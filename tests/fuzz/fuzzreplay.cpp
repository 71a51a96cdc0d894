// Feeds every file of the corpus folders (or single files) given on the
// command line to the fuzz target once, in name order, so the seed inputs
// and every input that ever found a fault run on each build, with any
// compiler. The name of each file is printed before it runs: a crash or a
// broken property names its input.

#include "fuzzcheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (fs::is_directory(given)) {
            for (const fs::directory_entry &entry : fs::directory_iterator(given))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (fs::is_regular_file(given)) {
            inputs.push_back(given);
        } else {
            std::cerr << "no such corpus: " << given << '\n';
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::cerr << "the corpus is empty\n";
        return 2;
    }

    for (const fs::path &input : inputs) {
        std::cerr << "input " << input.filename().string() << std::endl;
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(content.data()), content.size());
    }
    std::cerr << inputs.size() << " inputs passed\n";
    return 0;
}
