#pragma once

// The built module as the module targets load it: once, for the life of the process, with
// a private home folder, through its exported entry points only, as a host does.

#include "FuzzCheck.h"

#include "common/TemporaryHomeFolder.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace LoadedModule
{
using Cid = std::array<uint8_t, 16>;

// The SDK stores class IDs big-endian word by word on Linux.
inline const Cid componentCid  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'B', 'r', 'n', 'v', 'Q', 'l', 'm', 'r' };
inline const Cid controllerCid { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'B', 'r', 'n', 'v', 'Q', 'l', 'm', 'r' };

inline Steinberg::FIDString asFid (const Cid& cid) { return reinterpret_cast<Steinberg::FIDString> (cid.data()); }

// The module's factory, held with the module until the process ends.
inline Steinberg::IPluginFactory* factory()
{
    // The module reads the per-user settings file in every new instance: a private home,
    // removed when the process ends, keeps the real one out of it.
    static const TemporaryHomeFolder home;

    void* module = dlopen (QUILLMERE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        std::fprintf (stderr, "%s\n", dlerror());

    fuzzCheck (module != nullptr, "the module loads");

    using ModuleEntryProc = bool (*) (void*);
    using GetFactoryProc = Steinberg::IPluginFactory* (PLUGIN_API*)();

    auto entry = reinterpret_cast<ModuleEntryProc> (dlsym (module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (module, "GetPluginFactory"));
    fuzzCheck (entry != nullptr && getFactory != nullptr && entry (module), "the module's entry points");

    auto* result = getFactory();
    fuzzCheck (result != nullptr, "the module's factory");
    return result;
}
}
