// vdi-trust-ca PEMFILE: adds the CA certificates of PEMFILE to the trusted
// roots of the throwaway Wine prefix it runs in (and does nothing anywhere
// else; see tests/support/throwawaytrust.h). scripts/test-windows uses it so
// that the installed client trusts the mock server it is pointed at.

#include "throwawaytrust.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vdi-trust-ca PEMFILE\n");
        return 2;
    }
    const int added = trustInThrowawayStore(argv[1]);
    std::printf("certificates added: %d\n", added);
    return added > 0 ? 0 : 1;
}
