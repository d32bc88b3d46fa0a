#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <initializer_list>

// The object behind a VST3 interface pointer as another of its interfaces, or nullptr.
template <typename Interface>
Interface* queryInterface (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == Steinberg::kResultOk
               ? static_cast<Interface*> (result)
               : nullptr;
}

// A new instance of a class of the factory, as the given interface, or nullptr.
template <typename Interface>
Interface* createInstance (Steinberg::IPluginFactory& factory, Steinberg::FIDString cid, const Steinberg::TUID iid)
{
    void* result = nullptr;
    return factory.createInstance (cid, iid, &result) == Steinberg::kResultOk ? static_cast<Interface*> (result) : nullptr;
}

// A component and its controller as a host pairs them: both created from the factory,
// initialised and connected to each other; disconnected, terminated and released again at the
// end. A pointer stays null when the factory or the object refuses it.
struct ComponentAndController
{
    ComponentAndController (Steinberg::IPluginFactory& factory, Steinberg::FIDString componentClass,
                            Steinberg::FIDString controllerClass)
    {
        using namespace Steinberg;

        component = createInstance<Vst::IComponent> (factory, componentClass, Vst::IComponent_iid);
        controller = createInstance<Vst::IEditController> (factory, controllerClass, Vst::IEditController_iid);

        if (component == nullptr || controller == nullptr)
            return;

        component->initialize (nullptr);
        controller->initialize (nullptr);

        componentPoint = queryInterface<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = queryInterface<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);

        if (isConnected())
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~ComponentAndController()
    {
        if (isConnected())
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }

        for (Steinberg::FUnknown* point : std::initializer_list<Steinberg::FUnknown*> { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        if (controller != nullptr) { controller->terminate(); controller->release(); }
        if (component != nullptr)  { component->terminate();  component->release(); }
    }

    ComponentAndController (const ComponentAndController&) = delete;
    ComponentAndController& operator= (const ComponentAndController&) = delete;

    bool isConnected() const { return componentPoint != nullptr && controllerPoint != nullptr; }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
};
