#ifndef VDI_TEST_THROWAWAYTRUST_H
#define VDI_TEST_THROWAWAYTRUST_H

#include <string>

// Schannel under Wine verifies a server only against the system's trusted
// roots and leaves out the CA certificates a program adds to its own TLS
// configuration. Inside a throwaway Wine prefix (cmake/wine-run sets
// VDI_THROWAWAY_WINE_PREFIX, and the process must run under Wine) this adds
// the CA certificates of a PEM file to the current user's trusted roots of
// that prefix. Anywhere else, a real Windows above all, it changes nothing
// and returns 0. Returns the number of certificates added, -1 on an error.
int trustInThrowawayStore(const std::string &pemPath);

// Wine reads the system's trusted roots into a process once, at the first
// opening of a root store, and closes the file it read them from twice: a
// descriptor that another thread of the process opened in between is closed
// under it, and a thread that was about to hand it to the Wine server is
// ended ("wine client error: ... sendmsg: Bad file descriptor"; a mock
// server that loses its accepting thread so never answers). Under Wine this
// opens the local machine's root store, so the caller has that read made
// while it is the only thread opening files (before a server starts its
// workers); elsewhere it does nothing.
void readTrustedRootsAlone();

// True when this Windows program runs under Wine.
bool runsUnderWine();

#endif // VDI_TEST_THROWAWAYTRUST_H
