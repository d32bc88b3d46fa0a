// Any bytes as a host's state blob, handed to a new processor's setStateInformation.

#include "ProcessorChecks.h"

#include <limits>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::startFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    QuillmereProcessor processor;
    processor.setStateInformation (data, (int) size);
    fuzz::checkProcessor (processor);
    return 0;
}
