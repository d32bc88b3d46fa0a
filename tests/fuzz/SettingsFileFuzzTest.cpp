// Any bytes as the per-user settings file: read by a new processor, read again and
// rewritten by a SAFE click, then read by the next new processor.

#include "ProcessorChecks.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::startFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, size_t size)
{
    const auto file = fuzz::startFramework().settingsFile();
    file.getParentDirectory().createDirectory();
    fuzzCheck (file.replaceWithData (data, size), "the settings file can be written");

    bool clicked = false;
    {
        QuillmereProcessor first;
        fuzz::checkParameters (first);

        clicked = ! first.safeMode;
        first.setSafeMode (clicked);
        fuzzCheck (first.safeMode == clicked, "a SAFE click switches the instance's flag");
    }

    QuillmereProcessor next;
    fuzzCheck (next.safeMode == clicked, "an instance created after a SAFE click starts with the value it wrote");
    fuzz::checkProcessor (next);
    return 0;
}
