// The mock server's data file reader over any text: it adds a whole valid
// file or nothing, without undefined behaviour.

#include "fuzzcheck.h"

#include "mockserver.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One server for all inputs: its TLS identity is costly to make. Each
    // input adds users and machines, so it is renewed now and then.
    static std::unique_ptr<vdimock::MockServer> server;
    static int uses = 0;
    if (!server || ++uses % 1000 == 0)
        server = std::make_unique<vdimock::MockServer>();

    const std::string text(reinterpret_cast<const char *>(data), size);
    server->loadData(text);
    return 0;
}
