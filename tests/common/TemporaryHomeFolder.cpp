#include "TemporaryHomeFolder.h"

#if ! _WIN32
 #include <cerrno>
 #include <cstdlib>
 #include <filesystem>
 #include <system_error>
#endif

#if _WIN32

TemporaryHomeFolder::TemporaryHomeFolder() = default;
TemporaryHomeFolder::~TemporaryHomeFolder() = default;

#else

TemporaryHomeFolder::TemporaryHomeFolder()
{
    // CTest runs test processes side by side: mkdtemp picks and creates the folder in one
    // step, so no two processes can end up sharing (and deleting) one home.
    char path[] = "/tmp/quillmere-home-XXXXXX";

    if (::mkdtemp (path) == nullptr)
        throw std::system_error (errno, std::generic_category(), "cannot create a temporary home folder");

    folder = path;

    if (const char* old = std::getenv ("HOME"))
    {
        previous = old;
        hadPrevious = true;
    }

    ::setenv ("HOME", folder.c_str(), 1);
}

TemporaryHomeFolder::~TemporaryHomeFolder()
{
    if (hadPrevious)
        ::setenv ("HOME", previous.c_str(), 1);
    else
        ::unsetenv ("HOME");

    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

#endif
