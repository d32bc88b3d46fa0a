#pragma once

#include <string>

#include <sys/types.h>

// An X server of the test's own (Xvfb), started at construction and stopped at the end if not
// before. Xvfb picks a free display and reports it, so parallel runs never collide; its name is
// empty when the server could not be started. Where the module should connect to it, the test
// names it in DISPLAY itself.
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    bool isRunning() const { return pid > 0 && ! name.empty(); }

    // Returns once the server has gone, with every connection to it broken.
    void stop();

    std::string name;

private:
    pid_t pid = -1;
};
