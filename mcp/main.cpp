// nimbral-mcp: the Model Context Protocol server that MCP clients start as a child process.
// Standard input and output carry the protocol and nothing else; every tool call goes to
// the running Nimbral app over the local bridge.
#include "core/files/fd_write.h"
#include "mcp/mcp_server.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

int main() {
    // A client that closes its end early must not kill the server with SIGPIPE; the
    // failed write is simply dropped.
    std::signal(SIGPIPE, SIG_IGN);
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0 || ::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        std::fprintf(stderr, "nimbral-mcp: standard input and output must be open: %s\n",
                     std::strerror(errno));
        return 1;
    }
    // Requests and answers may be as long as a line (an id of megabytes is allowed), and
    // the call threads build them. Once such a block is freed, glibc raises its threshold
    // for mapping blocks of their own and keeps later ones in each thread's heap, so the
    // process would go on holding many times what is in use; a fixed threshold hands every
    // large block back as it is freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Writes one whole line; a client that has gone away loses it, which ends nothing here:
    // the end of standard input does.
    nimbral::McpServer server(
        [](const QByteArray& line) { nimbral::writeFully(STDOUT_FILENO, line); });
    return server.run(STDIN_FILENO);
}
