#pragma once

#include "common/ComponentAndController.h"

// A component and controller of the module that the suite's main loaded, created from its
// factory, initialised and connected as a host pairs them.
struct ModuleInstance : ComponentAndController
{
    ModuleInstance();
};
