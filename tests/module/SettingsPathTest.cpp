// The module's instances read the per-user settings file while the host constructs them:
// whatever lies at that path must not hold the host's thread.

#include "ModuleInstance.h"

#include <gtest/gtest.h>

#if ! _WIN32
 #include "common/StuckReaders.h"

 #include <sys/stat.h>

 #include <cstdio>
 #include <cstdlib>
 #include <string>

TEST (Module, AnInstanceIsCreatedWithoutWaitingOnAPipeAtTheSettingsPath)
{
    // The suite's main points HOME at a folder of its own.
    const std::string folder = std::string (std::getenv ("HOME")) + "/Quillmere";
    const std::string path = folder + "/Quillmere.settings";
    ::mkdir (folder.c_str(), 0700);
    ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);

    bool created = false;
    EXPECT_TRUE (finishesUnaided ([&] { created = ModuleInstance().isConnected(); },
                                  [&] { releaseReadersOf (path); }));
    EXPECT_TRUE (created);

    std::remove (path.c_str());
}
#endif
