// run-command: the program's command runner, in a process of its own. The
// program starts it with a sequenced-packet socket as descriptor 3 and hands
// it each run over that socket (see CommandWire.h); it starts the programs
// and says back what fails. A start from the program's own large process,
// whose threads share the address space the new program briefly runs in,
// made a ring that came meanwhile measurably slower.
//
// It ends when the program closes the socket (or ends itself), ending with
// it what still runs.

#include "calls/CommandRunner.h"
#include "calls/CommandWire.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>

namespace {

constexpr int SOCKET = 3;

bool isSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

int main(int argc, char**) {
    if (argc != 1 || !isSocket(SOCKET)) {
        std::fprintf(stderr, "run-command: started by ringtrak only, which hands it its runs\n");
        return 2;
    }
    // The terminal's ^C is for the program, which then ends us in order.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    CommandRunner runner(
        [](const std::string& text) { CommandWire::send(SOCKET, CommandWire::say(text), true); });
    std::string message;
    while (CommandWire::receive(SOCKET, message) > 0) {
        switch (CommandWire::kindOf(message)) {
        case CommandWire::RUN:
            if (auto run = CommandWire::readRun(message)) {
                runner.run(std::move(*run));
            } else {
                CommandWire::send(SOCKET, CommandWire::say("a damaged run was not started"), true);
            }
            break;
        case CommandWire::SETTLE:
            if (auto number = CommandWire::readNumber(message, CommandWire::SETTLE)) {
                runner.settle();
                CommandWire::send(SOCKET, CommandWire::settled(*number), true);
            }
            break;
        default:
            break;
        }
    }
    return 0;
}
