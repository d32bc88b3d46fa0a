#include "PrivateXServer.h"

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

PrivateXServer::PrivateXServer()
{
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return;

    pid = ::fork();

    if (pid == 0)
    {
        // Never outlives the test's process, however that ends.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);

        // The display's number comes back on descriptor 3, which must stay open across exec.
        if (fds[1] == 3)
            ::fcntl (3, F_SETFD, 0);
        else
            ::dup2 (fds[1], 3);

        const int quiet = ::open ("/dev/null", O_WRONLY);
        ::dup2 (quiet, 1);
        ::dup2 (quiet, 2);

        // Told not to reset when its last client leaves: it would refuse connections meanwhile,
        // and a test connects and disconnects again and again.
        ::execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-noreset", (char*) nullptr);
        ::_exit (127);
    }

    ::close (fds[1]);

    std::string number;
    char c;

    while (pid > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;

    ::close (fds[0]);

    if (! number.empty())
        name = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    stop();
}

void PrivateXServer::stop()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
    pid = -1;
}
