#pragma once

#include <string>

// Points HOME at a fresh, empty folder for as long as it lives, so nothing a test (or a module
// or tool it runs) does reaches the real per-user settings file; then puts the previous HOME
// back and removes the folder with everything in it. The framework resolves "~" from HOME at
// every use.
//
// On Windows the per-user folders do not come from HOME, and the Windows suites run in a
// throwaway Wine prefix whose application data is their own: there it changes nothing.
class TemporaryHomeFolder
{
public:
    TemporaryHomeFolder();
    ~TemporaryHomeFolder();

    TemporaryHomeFolder (const TemporaryHomeFolder&) = delete;
    TemporaryHomeFolder& operator= (const TemporaryHomeFolder&) = delete;

    // Empty on Windows.
    const std::string& path() const noexcept { return folder; }

private:
    std::string folder;
    std::string previous;
    bool hadPrevious = false;
};
