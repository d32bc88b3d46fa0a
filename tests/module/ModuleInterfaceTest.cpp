// The built module seen the way a bare VST3 host sees it: loaded by the system's loader
// (dlopen, or LoadLibrary for the Windows module) and queried
// only through the SDK's interfaces, with well-formed and with hostile input.

#include "ModuleInstance.h"

#include "common/ComponentAndController.h"
#include "common/HostBlocks.h"
#include "common/MemoryStream.h"
#include "common/TemporaryHomeFolder.h"

#include <gtest/gtest.h>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vsttypes.h"

#if _WIN32
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
// Set from the command line in main before any test runs, and used only for the load and for its
// error message.
std::string modulePath;

using GetFactoryProc = IPluginFactory* (PLUGIN_API*)();

#if _WIN32
// On Windows the handle is the HMODULE cast to void*, and a null return means the load failed;
// findSymbol casts it back before looking a name up.
void* loadModule (const std::string& path) { return (void*) LoadLibraryA (path.c_str()); }
void* findSymbol (void* handle, const char* name) { return (void*) GetProcAddress ((HMODULE) handle, name); }
#else
// RTLD_NOW resolves every symbol at load, so a module with an unresolved dependency fails here in
// main rather than in the middle of a test. RTLD_LOCAL keeps its symbols from resolving anything
// loaded later.
void* loadModule (const std::string& path) { return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* findSymbol (void* handle, const char* name) { return dlsym (handle, name); }
#endif
using ModuleEntryProc = bool (*) (void*);
using ModuleExitProc = bool (*)();

// The one module the whole suite shares: main sets both fields before RUN_ALL_TESTS, and every
// test and fixture reads them without taking ownership.
struct LoadedModule
{
    void* handle = nullptr;
    // Holds the reference from main's single GetPluginFactory call, released after the tests and
    // before the module's exit function.
    IPluginFactory* factory = nullptr;
};

LoadedModule module;

using Cid = std::array<uint8_t, 16>;

// On Linux the SDK stores class IDs big-endian word by word; the Windows module uses the
// COM byte order.
#if COM_COMPATIBLE
const Cid componentCid  { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'B', 'r', 'n', 'v', 'Q', 'l', 'm', 'r' };
const Cid controllerCid { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'B', 'r', 'n', 'v', 'Q', 'l', 'm', 'r' };
#else
const Cid componentCid  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'B', 'r', 'n', 'v', 'Q', 'l', 'm', 'r' };
const Cid controllerCid { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'B', 'r', 'n', 'v', 'Q', 'l', 'm', 'r' };
#endif

// The FIDString points into the array itself, so the Cid must outlive every call that is given it;
// the global IDs always do, and local ones last for their test.
FIDString asFid (const Cid& cid) { return reinterpret_cast<FIDString> (cid.data()); }

// Copies the 16 bytes out of a TUID so IDs compare with == and print in gtest's failure messages.
Cid cidOf (const TUID id)
{
    Cid c;
    std::memcpy (c.data(), id, 16);
    return c;
}

// Copies up to the first zero with no length bound, so it relies on the module terminating every
// String128 it fills.
std::u16string fromString128 (const char16* text)
{
    std::u16string s;
    while (*text != 0)
        s.push_back ((char16_t) *text++);
    return s;
}

// A fixed-width text field holds the text and nothing but zero bytes after it.
template <size_t N, typename Char>
void expectField (const Char (&field)[N], const std::basic_string<Char>& text)
{
    // Strictly less than N leaves room for at least one zero, so a text that fills the whole field
    // fails here instead of passing unterminated.
    ASSERT_LT (text.size(), N);
    // The string is built up to the first zero, so this checks the text but not what follows it;
    // the loop below covers the rest.
    EXPECT_EQ (std::basic_string<Char> (field), text);

    // Starts at the terminator itself, so the zero ending the text is checked too. The ASSERT
    // stops at the first stray byte rather than flooding the log with one failure per byte.
    for (size_t i = text.size(); i < N; ++i)
        ASSERT_EQ (field[i], 0) << "padding at " << i;
}

// The 8-bit overload compares the field directly with the expected ASCII text.
template <size_t N>
void expectText (const char8 (&field)[N], const char* text) { expectField (field, std::string (text)); }

// The 16-bit overload widens each byte to one code unit, so it suits only expected texts that are
// plain ASCII.
template <size_t N>
void expectText (const char16 (&field)[N], const char* text)
{
    std::u16string wide;
    for (const char* c = text; *c != 0; ++c)
        wide.push_back ((char16_t) *c);
    // The cast lets expectField deduce char16_t and compare with the widened std::u16string.
    expectField (reinterpret_cast<const char16_t (&)[N]> (field), wide);
}

// The extended description, in its 8-bit (PClassInfo2) or 16-bit (PClassInfoW) form.
template <typename Info>
void expectExtendedInfo (const Info& info, const Cid& cid, const char* category)
{
    EXPECT_EQ (cidOf (info.cid), cid);
    // 0x7FFFFFFF is the SDK's kManyInstances: the factory puts no limit on how many instances a
    // host creates.
    EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
    expectText (info.category, category);
    expectText (info.name, "Quillmere");
    EXPECT_EQ (info.classFlags, 0u);
    expectText (info.subCategories, "Fx|Reverb");
    expectText (info.vendor, "Brenvik");
    expectText (info.version, QUILLMERE_VERSION);
    // Whatever SDK the framework carries: "VST 3.7.2" with JUCE 7.0.5.
    expectText (info.sdkVersion, kVstVersionString);
}

// The module's component and controller as a host pairs them: both initialised and connected.
struct ConnectedPair : ComponentAndController
{
    // Reads module.factory, so it can only be built inside a test, after main has set it; the base
    // class creates, initialises and connects the two objects.
    ConnectedPair() : ComponentAndController (*module.factory, asFid (componentCid), asFid (controllerCid)) {}
};

// Worked example for "mix": 'm' gives 109, then 109 × 31 + 105 = 3484, then 3484 × 31 + 120 =
// 108124; the product wraps modulo 2^32 for longer names.
uint32 hashedParameterId (const char* id)
{
    uint32 h = 0;
    for (const char* c = id; *c != 0; ++c)
        h = h * 31u + (uint32) (unsigned char) *c;
    // The mask clears the top bit, which ControllerParameters checks for every ID it reads back.
    return h & 0x7FFFFFFFu;
}
}

// Constructs exactly as ConnectedPair does, from the shared factory and the two class IDs, so it
// too needs main to have set the factory first.
ModuleInstance::ModuleInstance() : ComponentAndController (*module.factory, asFid (componentCid), asFid (controllerCid)) {}

// Each system's loader looks for its own pair of entry points besides the factory, and the
// module carries that pair only.
TEST (Module, ExportsItsSystemsEntryPointsOnly)
{
   #if _WIN32
    // The Windows module answers through InitDll and ExitDll, and must not also carry the other
    // system's pair.
    const char* present[] { "InitDll", "ExitDll" };
    const char* absent[] { "ModuleEntry", "ModuleExit" };
   #else
    const char* present[] { "ModuleEntry", "ModuleExit" };
    const char* absent[] { "InitDll", "ExitDll" };
   #endif

    // GetPluginFactory is required on every system; an ASSERT so a module without it stops the
    // test before the per-name checks.
    ASSERT_NE (findSymbol (module.handle, "GetPluginFactory"), nullptr);

    for (auto* name : present)
        EXPECT_NE (findSymbol (module.handle, name), nullptr) << name;

    for (auto* name : absent)
        EXPECT_EQ (findSymbol (module.handle, name), nullptr) << name;
}

TEST (Module, FactoryInformation)
{
    PFactoryInfo info;
    // Filling with 0x55 makes every byte the factory leaves unwritten nonzero, so expectText's
    // padding loop catches fields that were not cleared.
    std::memset (&info, 0x55, sizeof (info));
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);

    expectText (info.vendor, "Brenvik");
    expectText (info.url, "");
    expectText (info.email, "");
    // Checks both the named flag and its value 16, so a change in either the module's flags or the
    // SDK constant shows.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (info.flags, 16);

    // A null info pointer must be refused with kInvalidArgument, not dereferenced.
    EXPECT_EQ (module.factory->getFactoryInfo (nullptr), kInvalidArgument);
}

TEST (Module, FactoriesAndTheirReferenceCounts)
{
    // Calls the export again as a host would, instead of reusing the factory main holds, so the
    // counts below include the call's own reference.
    auto getFactory = reinterpret_cast<GetFactoryProc> (findSymbol (module.handle, "GetPluginFactory"));
    IPluginFactory* first = getFactory();
    IPluginFactory* second = getFactory();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

   #if JUCE_MAJOR_VERSION >= 8
    // A new factory per call, each with a single reference.
    EXPECT_NE (first, second);
    // A fresh factory starts at one reference, so the first addRef returns 2 and the release
    // returns it to one.
    EXPECT_EQ (first->addRef(), 2u);
    EXPECT_EQ (second->addRef(), 2u);
    first->release();
    second->release();
   #else
    // JUCE 7 hands out one global factory and raises its count on every call: here the
    // suite's own reference plus the two above.
    EXPECT_EQ (first, second);
    // The suite's reference from main plus the two calls above make 3, and this addRef the fourth;
    // the release brings it back to 3.
    EXPECT_EQ (first->addRef(), 4u);
    first->release();
   #endif

    // A successful queryInterface adds a reference; the release just after balances it on either
    // framework version.
    EXPECT_EQ (queryInterface<IPluginFactory3> (first, IPluginFactory3_iid), first);
    first->release();

    // These two releases drop the references the two getFactory calls took, leaving JUCE 7's
    // shared factory with only the suite's reference from main.
    first->release();
    second->release();
}

TEST (Module, ClassDescriptions)
{
    // Exactly two classes, the component and its controller, in the order the expected table lists
    // them.
    ASSERT_EQ (module.factory->countClasses(), 2);

    auto* factory2 = queryInterface<IPluginFactory2> (module.factory, IPluginFactory2_iid);
    auto* factory3 = queryInterface<IPluginFactory3> (module.factory, IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    struct Expected { Cid cid; const char* category; };
    const Expected expected[] = { { componentCid, "Audio Module Class" }, { controllerCid, "Component Controller Class" } };

    // Writes the SDK text into gtest's XML report, so each run records which SDK the module was
    // checked against.
    RecordProperty ("sdkVersion", kVstVersionString);

    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);

        // PClassInfo has no subcategories, vendor or version, so only these four fields are
        // checked here; expectExtendedInfo covers the rest.
        PClassInfo plain;
        ASSERT_EQ (module.factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_EQ (cidOf (plain.cid), expected[i].cid);
        EXPECT_EQ (plain.cardinality, 0x7FFFFFFF);
        expectText (plain.category, expected[i].category);
        expectText (plain.name, "Quillmere");

        PClassInfo2 extended;
        // factory2 and factory3 come from the same factory, so for each index the three
        // descriptions must agree on every shared field.
        ASSERT_EQ (factory2->getClassInfo2 (i, &extended), kResultOk);
        expectExtendedInfo (extended, expected[i].cid, expected[i].category);

        // The 16-bit descriptions carry the same values.
        PClassInfoW wide;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        expectExtendedInfo (wide, expected[i].cid, expected[i].category);
    }

    // Balances the two references queryInterface added above.
    factory2->release();
    factory3->release();
}

TEST (Module, CreateInstanceAnswers)
{
    // An ID that neither of the module's classes uses.
    const Cid unknownCid { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    const TUID zeroIid = {};

    struct Case { const char* name; FIDString cid; const char* iid; tresult result; };

    // Success needs an interface the class implements; a known class asked for the other class's
    // interface, or an unknown class, gets kNoInterface, while a null class ID or the zero
    // interface ID is an argument error.
    const Case cases[] = {
        { "component as component",   asFid (componentCid),  Vst::IComponent_iid,      kResultOk },
        { "component as processor",   asFid (componentCid),  Vst::IAudioProcessor_iid, kResultOk },
        { "controller as controller", asFid (controllerCid), Vst::IEditController_iid, kResultOk },
        { "component as controller",  asFid (componentCid),  Vst::IEditController_iid, kNoInterface },
        { "controller as component",  asFid (controllerCid), Vst::IComponent_iid,      kNoInterface },
        { "unknown class",            asFid (unknownCid),    Vst::IComponent_iid,      kNoInterface },
        { "missing class ID",         nullptr,               Vst::IComponent_iid,      kInvalidArgument },
        { "all-zero interface ID",    asFid (componentCid),  zeroIid,                  kInvalidArgument },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Preset to a non-null dummy, never dereferenced, so each failure case proves
        // createInstance wrote nullptr rather than leaving the pointer alone.
        void* object = reinterpret_cast<void*> (0x1);
        EXPECT_EQ (module.factory->createInstance (c.cid, c.iid, &object), c.result);

        if (c.result == kResultOk)
        {
            ASSERT_NE (object, nullptr);
            // A release returning 0 proves createInstance handed over exactly one reference and
            // kept none; it also frees the object.
            EXPECT_EQ (static_cast<FUnknown*> (object)->release(), 0u) << "the host holds the only reference";
        }
        else
        {
            EXPECT_EQ (object, nullptr);
        }
    }
}

TEST (Module, ComponentAnswersAsTheHostSeesIt)
{
    ConnectedPair pair;
    ASSERT_NE (pair.component, nullptr);

    TUID controllerClass;
    // The component names its controller class, which a host uses to create the matching
    // controller.
    ASSERT_EQ (pair.component->getControllerClassId (controllerClass), kResultOk);
    EXPECT_EQ (cidOf (controllerClass), controllerCid);

    // One audio bus in each direction and no event buses at all.
    EXPECT_EQ (pair.component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (pair.component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (pair.component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (pair.component->getBusCount (Vst::kEvent, Vst::kOutput), 0);

    Vst::BusInfo bus;
    ASSERT_EQ (pair.component->getBusInfo (Vst::kAudio, Vst::kInput, 0, bus), kResultOk);
    EXPECT_EQ (fromString128 (bus.name), u"Input");
    EXPECT_EQ (bus.channelCount, 2);
    ASSERT_EQ (pair.component->getBusInfo (Vst::kAudio, Vst::kOutput, 0, bus), kResultOk);
    EXPECT_EQ (fromString128 (bus.name), u"Output");
    EXPECT_EQ (bus.channelCount, 2);

    // queryInterface adds a reference, which the release at the end of the test balances.
    auto* processor = queryInterface<Vst::IAudioProcessor> (pair.component, Vst::IAudioProcessor_iid);
    ASSERT_NE (processor, nullptr);

    // Only 32-bit float processing is offered; 64-bit must be refused with kResultFalse.
    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample64), kResultFalse);
    EXPECT_EQ (processor->getLatencySamples(), 0u);

    struct Arrangement { Vst::SpeakerArrangement in, out; tresult result; };
    // Stereo output is the only output accepted, with a mono or stereo input; a stereo-to-mono
    // request and the three-channel k30Cine input are refused.
    const Arrangement arrangements[] = {
        { Vst::SpeakerArr::kMono,   Vst::SpeakerArr::kStereo, kResultTrue },
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono,   kResultFalse },
        { Vst::SpeakerArr::k30Cine, Vst::SpeakerArr::kStereo, kResultFalse },
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, kResultTrue },
    };

    for (auto a : arrangements)
    {
        Vst::SpeakerArrangement in = a.in, out = a.out;
        // std::hex prints the two arrangements as the bit masks they are when a case fails.
        EXPECT_EQ (processor->setBusArrangements (&in, 1, &out, 1), a.result) << std::hex << a.in << " " << a.out;
    }

    // The tail the host sees: 60 s at the rate of the processing setup.
    for (auto [rate, samples] : { std::pair<double, uint32> { 48000.0, 2880000u }, { 44100.0, 2646000u } })
    {
        // Each setup changes the rate and the tail follows it: 48000 × 60 = 2880000 and 44100 × 60
        // = 2646000 samples.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, rate };
        ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
        EXPECT_EQ (processor->getTailSamples(), samples);
    }

    processor->release();
}

TEST (Module, ControllerParameters)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);
    // Eight parameters with hashed IDs, plus the bypass parameter at index 8.
    ASSERT_EQ (pair.controller->getParameterCount(), 9);

    struct Expected { const char* id; const char16_t* title; const char16_t* units; double defaultValue; };

    // The defaults are normalised 0–1 values and are compared within 1e-5 below.
    const Expected expected[] = {
        { "open",      u"Opening",   u"%",  0.35 },
        { "mix",       u"Mix",       u"%",  0.5 },
        { "size",      u"Size",      u"%",  0.532 },
        { "diffusion", u"Diffusion", u"%",  0.865578 },
        { "spread",    u"Spread",    u"%",  0.675 },
        { "feedback",  u"Feedback",  u"%",  0.113220 },
        { "modDepth",  u"Mod Depth", u"ms", 0.401259 },
        { "modRate",   u"Mod Rate",  u"%",  0.15 },
    };

    std::vector<Vst::ParamID> ids;

    for (int32 i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        Vst::ParameterInfo info {};
        ASSERT_EQ (pair.controller->getParameterInfo (i, info), kResultOk);

        EXPECT_EQ (info.id, hashedParameterId (expected[i].id));
        EXPECT_LT (info.id, 0x80000000u);
        EXPECT_EQ (fromString128 (info.title), expected[i].title);
        EXPECT_EQ (fromString128 (info.units), expected[i].units);
        // A step count of 0 marks a continuous parameter.
        EXPECT_EQ (info.stepCount, 0);
        EXPECT_NEAR (info.defaultNormalizedValue, expected[i].defaultValue, 1.0e-5);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        EXPECT_EQ (info.flags, Vst::ParameterInfo::kCanAutomate);
        ids.push_back (info.id);
    }

    // Sorting puts equal IDs next to each other, so std::unique returning end proves no two of the
    // eight names hash to the same ID.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (std::unique (ids.begin(), ids.end()), ids.end()) << "the eight IDs are distinct";

    Vst::ParameterInfo bypass {};
    ASSERT_EQ (pair.controller->getParameterInfo (8, bypass), kResultOk);
    // The bypass parameter's ID is checked against a fixed constant rather than a hashed name.
    EXPECT_EQ (bypass.id, 0x62797073u);
    EXPECT_EQ (fromString128 (bypass.title), u"Bypass");
    // One step makes it a two-state switch, off by default.
    EXPECT_EQ (bypass.stepCount, 1);
    EXPECT_EQ (bypass.defaultNormalizedValue, 0.0);
    // Tests only the kIsBypass bit, so other flags may be set alongside it.
    EXPECT_NE (bypass.flags & Vst::ParameterInfo::kIsBypass, 0);

    // The value texts come from the processor's own text functions.
    Vst::String128 text {};
    // Opening at 1.0 reads as a whole number, while Mod Depth at 0 reads with one decimal; the
    // same buffer serves both calls.
    ASSERT_EQ (pair.controller->getParamStringByValue (hashedParameterId ("open"), 1.0, text), kResultOk);
    EXPECT_EQ (fromString128 (text), u"100");
    ASSERT_EQ (pair.controller->getParamStringByValue (hashedParameterId ("modDepth"), 0.0, text), kResultOk);
    EXPECT_EQ (fromString128 (text), u"0.0");
}

TEST (Module, UnitAndProgramList)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);

    auto* units = queryInterface<Vst::IUnitInfo> (pair.controller, Vst::IUnitInfo_iid);
    ASSERT_NE (units, nullptr);

    constexpr Vst::ProgramListID programList = 0x70727374;   // 'prst'

    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo unit {};
    // IUnitInfo answers with kResultTrue where the parameter calls above answer kResultOk.
    ASSERT_EQ (units->getUnitInfo (0, unit), kResultTrue);
    EXPECT_EQ (unit.id, Vst::kRootUnitId);
    EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (fromString128 (unit.name), u"Root Unit");
    // The root unit points at the single program list, which is how a host finds the presets from
    // the unit.
    EXPECT_EQ (unit.programListId, programList);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (list.id, programList);
    EXPECT_EQ (fromString128 (list.name), u"Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name;
    // Filling with 'x' means an empty result proves the module wrote a terminator at index 0, not
    // merely that the buffer happened to be empty.
    std::fill (std::begin (name), std::end (name), (char16) 'x');
    ASSERT_EQ (units->getProgramName (programList, 0, name), kResultTrue);
    EXPECT_EQ (fromString128 (name), u"");

    units->release();
}

//==============================================================================
// Hostile input through the interfaces: corrupted state trailers, non-finite automation and
// value texts. A read out of bounds shows under ASan or valgrind; here each case must return
// and leave the instance sounding and saving as it should.
namespace
{
// EXPECT rather than ASSERT, so a failed save still returns whatever bytes were written and the
// caller's comparison reports the difference.
std::vector<uint8_t> savedState (Vst::IComponent& component)
{
    MemoryStream stream;
    EXPECT_EQ (component.getState (&stream), kResultTrue);
    return stream.bytes;
}

// The processor's own blob around a document, followed by the framework's trailer with the
// size field given.
std::vector<uint8_t> stateWithTrailer (const std::string& document, uint64_t trailerSizeField)
{
    // The four leading bytes are the blob's fixed header as the framework writes it, kept exactly
    // as given; the document's length follows them.
    std::vector<uint8_t> blob { 0x56, 0x43, 0x32, 0x21 };
    // Appends value little-endian, lowest byte first, in numBytes bytes; higher bits are dropped.
    auto append = [&blob] (uint64_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            blob.push_back ((uint8_t) (value >> (8 * i)));
    };

    // The document's length as four bytes, then the document and a zero terminator.
    append (document.size(), 4);
    blob.insert (blob.end(), document.begin(), document.end());
    blob.push_back (0);

    // Eight zero bytes, the 8-byte size field and the 15-byte identifier: 31 bytes in all, the
    // overhead the trailer test counts.
    append (0, 8);
    append (trailerSizeField, 8);
    const std::string identifier = "JUCEPrivateData";
    blob.insert (blob.end(), identifier.begin(), identifier.end());
    return blob;
}

// One component and controller, activated and processing stereo blocks of a fixed signal.
struct ProcessingPair : ConnectedPair
{
    // 256 frames per channel; run places both channels in one 512-float buffer.
    static constexpr int32 blockSize = 256;

    ProcessingPair()
    {
        // The reference from queryInterface is released in the destructor; on a null result
        // processing is never started, and tests ASSERT on processor before calling run.
        processor = queryInterface<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

        if (processor == nullptr)
            return;

        // Processing starts once here, before any run; the destructor stops it.
        startProcessing (*component, *processor, blockSize);
    }

    ~ProcessingPair()
    {
        if (processor == nullptr)
            return;

        // Stops processing before releasing the processor, the reverse of the constructor's order.
        stopProcessing (*component, *processor);
        processor->release();
    }

    // The next block of output, both channels one after the other.
    std::vector<float> run (Vst::IParameterChanges* changes = nullptr)
    {
        std::vector<float> in (2 * blockSize), out (2 * blockSize);

        for (int32 i = 0; i < 2 * blockSize; ++i)
        {
            // Every pair starts from seed 1, so two pairs that have called run equally often feed
            // identical input, which is what lets the tests compare their outputs exactly.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 give a value in [0, 1), scaled and shifted into [-0.25,
            // 0.25).
            in[(size_t) i] = (float) (seed >> 8) / 16777216.0f * 0.5f - 0.25f;
        }

        // Channel 0 is the first 256 floats and channel 1 the next 256, the layout run returns.
        float* inChannels[] = { in.data(), in.data() + blockSize };
        float* outChannels[] = { out.data(), out.data() + blockSize };
        Vst::AudioBusBuffers input {}, output {};
        input.numChannels = output.numChannels = 2;
        input.channelBuffers32 = inChannels;
        output.channelBuffers32 = outChannels;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        // Null when the block carries no automation.
        data.inputParameterChanges = changes;

        // Returns the output even when process fails; the buffer starts zeroed, so unwritten
        // samples read as zero.
        EXPECT_EQ (processor->process (data), kResultOk);
        return out;
    }

    Vst::IAudioProcessor* processor = nullptr;
    uint32 seed = 1;
};

// One point per parameter, as a host's automation for one block.
class ParameterChanges : public Vst::IParameterChanges
{
public:
    // One queue per point, in the order given; the same ID listed twice gives two queues.
    ParameterChanges (std::initializer_list<std::pair<Vst::ParamID, Vst::ParamValue>> points)
    {
        for (auto [id, value] : points)
            queues.push_back ({ id, value });
    }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    // The object lives on the test's stack, so counting is a no-op that always returns 1 and
    // release never frees it.
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    // The index must be below getParameterCount; the processor is handed pointers into queues.
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return &queues[(size_t) index]; }
    // Returning null refuses any attempt to add a queue to this input list.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    struct Queue : Vst::IParamValueQueue
    {
        Queue (Vst::ParamID i, Vst::ParamValue v) : id (i), value (v) {}

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }

        // Only index 0 exists, at sample offset 0, so the value applies from the first sample of
        // the block.
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
        {
            if (index != 0)
                return kResultFalse;

            sampleOffset = 0;
            v = value;
            return kResultTrue;
        }

        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        Vst::ParamID id;
        Vst::ParamValue value;
    };

    // Filled only in the constructor, so the addresses getParameterData hands out stay fixed while
    // processing reads them.
    std::vector<Queue> queues;
};

bool allFinite (const std::vector<float>& samples)
{
    // True for an empty vector too; callers pass full blocks.
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}
}

TEST (Module, CorruptedStateTrailersNeverReadOutsideTheData)
{
    const std::string document = "<PARAMS><PARAM id=\"mix\" value=\"20\"/><PARAM id=\"open\" value=\"60\"/></PARAMS>";
    const auto valid = stateWithTrailer (document, 0);
    const uint64_t overhead = 31;   // two 64-bit words and the identifier
    // Worked: the document is 74 bytes, so valid holds 4 + 4 + 74 + 1 + 31 = 114 bytes, and size -
    // overhead is 83, the bytes ahead of the trailer's two words.
    const uint64_t size = valid.size();

    std::vector<uint8_t> restoredFromValid, fresh;
    {
        ConnectedPair pair;
        ASSERT_NE (pair.component, nullptr);
        fresh = savedState (*pair.component);
        // A stream that does not tell its size, as some hosts hand over: read to its end.
        MemoryStream stream (valid, MemoryStream::Size::untold);
        ASSERT_EQ (pair.component->setState (&stream), kResultTrue);
        restoredFromValid = savedState (*pair.component);
        // The restored state must differ from a fresh one, or the cases below could not tell a
        // restore from one that was ignored.
        ASSERT_NE (restoredFromValid, fresh);
    }

    // A size that does not fit: the trailer counts as absent and the processor's own part restores.
    // One that fits but is wrong frames bytes inside the data and leaves nothing for the processor.
    struct Case { const char* name; uint64_t sizeField; bool processorPartRestores; };

    // With the 114-byte blob, "exactly the whole data" writes 83 and "one byte too many" 84; the
    // others are far beyond any size the data could hold.
    const Case cases[] = {
        { "2^32 + 100",             (1ull << 32) + 100, true },
        { "1000",                   1000,               true },
        { "one byte too many",      size - overhead + 1, true },
        { "2^63",                   1ull << 63,         true },
        { "all bits set",           ~0ull,              true },
        { "exactly the whole data", size - overhead,    false },
    };

    // Keeps the "1000" case a size that can never fit the data.
    ASSERT_LT (size, 1000u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto blob = valid;

        // The size field starts 23 bytes from the end, before the 15-byte identifier; its eight
        // bytes are overwritten little-endian with the case's value.
        for (int i = 0; i < 8; ++i)
            blob[(size_t) size - 23 + (size_t) i] = (uint8_t) (c.sizeField >> (8 * i));

        // A fresh pair per case, so one case's restore cannot carry into the next.
        ConnectedPair pair;
        ASSERT_NE (pair.component, nullptr);
        MemoryStream stream (blob, MemoryStream::Size::untold);
        EXPECT_EQ (pair.component->setState (&stream), kResultTrue);
        // Either the state the valid blob restored or the fresh state, never anything in between.
        EXPECT_EQ (savedState (*pair.component), c.processorPartRestores ? restoredFromValid : fresh);
    }
}

TEST (Module, NonFiniteAutomationIsIgnored)
{
    const auto mix = hashedParameterId ("mix");
    const auto open = hashedParameterId ("open");

    // A finite point on the same path does reach the sound, so the comparison below means something.
    {
        // Both pairs start from seed 1 and run one block each, so only the point moving Mix can
        // make their outputs differ.
        ProcessingPair reference, moved;
        ASSERT_NE (moved.processor, nullptr);
        ParameterChanges toDry { { mix, 0.0 } };
        EXPECT_NE (moved.run (&toDry), reference.run());
    }

    // Each non-finite value is tried on its own, in a fresh pair of instances.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bad);
        ProcessingPair reference, hostile;
        ASSERT_NE (hostile.processor, nullptr);
        ASSERT_NE (reference.processor, nullptr);

        // A clean block first confirms the two pairs agree before any hostile point arrives.
        EXPECT_EQ (hostile.run(), reference.run());

        ParameterChanges changes { { mix, bad }, { open, bad } };
        // Both pairs advance by one block here, keeping their inputs in step for the comparisons
        // after.
        EXPECT_EQ (hostile.run (&changes), reference.run());

        // The controller path is checked too: setting a non-finite value must leave the normalised
        // values as they were.
        const auto mixBefore = hostile.controller->getParamNormalized (mix);
        const auto openBefore = hostile.controller->getParamNormalized (open);
        hostile.controller->setParamNormalized (mix, bad);
        hostile.controller->setParamNormalized (open, bad);
        EXPECT_EQ (hostile.controller->getParamNormalized (mix), mixBefore);
        EXPECT_EQ (hostile.controller->getParamNormalized (open), openBefore);

        // Three further blocks after the hostile points must stay finite and equal to the
        // reference.
        for (int block = 0; block < 3; ++block)
        {
            const auto out = hostile.run();
            EXPECT_TRUE (allFinite (out));
            EXPECT_EQ (out, reference.run());
        }
    }
}

TEST (Module, ValueTextsThatGiveNoFiniteValueAreRefused)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);

    struct Case { const char* text; tresult result; double value; };

    // Mix reads its text in percent, so "50" gives 0.5; infinite texts land on the ends of the
    // range, while "nan" is refused and leaves value at its preset -1.
    const Case cases[] = {
        { "50",   kResultTrue,  0.5 },
        { "inf",  kResultTrue,  1.0 },
        { "-inf", kResultTrue,  0.0 },
        { "nan",  kResultFalse, -1.0 },
        // An exponent too large for any number saturates like "inf", never wrapping round.
        { "1e4294967296",  kResultTrue, 1.0 },
        { "1e-4294967296", kResultTrue, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Vst::String128 text {};
        // The buffer starts zeroed, so the loop needs to write no terminator.
        for (size_t i = 0; c.text[i] != 0; ++i)
            text[i] = (char16) c.text[i];

        // Preset to -1 so the refused case can show value was left untouched.
        Vst::ParamValue value = -1.0;
        EXPECT_EQ (pair.controller->getParamValueByString (hashedParameterId ("mix"), text, value), c.result);
        EXPECT_EQ (value, c.value);
    }
}

namespace
{
// A state as the framework writes it: the processor's blob around a document, then the trailer
// framing the private-data tree given as the bytes of its binary form.
std::vector<uint8_t> stateWithPrivateData (const std::string& document, const std::vector<uint8_t>& tree)
{
    // The trailer's size field is the tree's length, so the framing matches the bytes inserted
    // below.
    auto state = stateWithTrailer (document, tree.size());
    // end() - 8 - 15 is the start of the size field, so the tree lands after the 8 zero bytes and
    // right before the size field that counts it.
    state.insert (state.end() - 8 - 15, tree.begin(), tree.end());
    return state;
}

// The binary form of a tree named as the framework names its private data, with the bytes of
// its property count, properties and child count (and children) following.
std::vector<uint8_t> privateTree (std::initializer_list<std::vector<uint8_t>> parts)
{
    // The binary form begins with the type name and its zero terminator.
    const std::string type = "JUCEPrivateData";
    std::vector<uint8_t> tree (type.begin(), type.end());
    tree.push_back (0);

    for (const auto& part : parts)
        tree.insert (tree.end(), part.begin(), part.end());

    return tree;
}

// A count written as a size byte of 1 followed by the count itself, 1.
const std::vector<uint8_t> oneProperty { 0x01, 0x01 };
// No children: a single zero byte.
const std::vector<uint8_t> noChildren { 0x00 };
// bypassOn and bypassOff differ only in their last byte, which is what lets the tests tell the two
// states apart.
const std::vector<uint8_t> bypassOn { 'B', 'y', 'p', 'a', 's', 's', 0, 0x01, 0x01, 0x02 };
const std::vector<uint8_t> bypassOff { 'B', 'y', 'p', 'a', 's', 's', 0, 0x01, 0x01, 0x03 };
// Size byte 4, then 0x7fffffff little-endian: a count of 2^31 - 1 claimed in five bytes.
const std::vector<uint8_t> hugeCount { 0x04, 0xff, 0xff, 0xff, 0x7f };

// A chain of single children each nesting the next, as deep as given.
std::vector<uint8_t> nestedChildren (int depth)
{
    // The head of the chain; each loop pass then adds one level.
    std::vector<uint8_t> bytes { 0x01, 0x01 };

    // Each level adds the same five bytes, so a depth of 100000 makes 500002 bytes, and the
    // caller's final zero closes the chain.
    for (int i = 0; i < depth; ++i)
        bytes.insert (bytes.end(), { 'a', 0, 0x00, 0x01, 0x01 });

    return bytes;
}

// A property holding arrays nested as deep as given, each level claiming the rest of the data.
std::vector<uint8_t> nestedArrayProperty (int depth)
{
    std::vector<uint8_t> bytes { 'x', 0 };
    const auto levelSize = 8;
    // Worked for depth 1: rest starts at 10, the level's header claims 5, and after the three
    // following bytes 2 remain for the innermost void and the child count.
    auto rest = (uint32) (depth * levelSize + 1 + 1);   // the levels, the innermost void, the child count

    for (int i = 0; i < depth; ++i)
    {
        // rest now counts every byte after this level's 5-byte length header, down to the child
        // count the caller appends.
        rest -= 5;
        bytes.insert (bytes.end(), { 0x04, (uint8_t) rest, (uint8_t) (rest >> 8), (uint8_t) (rest >> 16), (uint8_t) (rest >> 24),
                                     0x07, 0x01, 0x01 });
        // Takes off the three bytes following the length, so the next level claims exactly what
        // remains after them.
        rest -= 3;
    }

    // The innermost value, inside the deepest level.
    bytes.push_back (0x00);
    return bytes;
}

std::vector<uint8_t> concat (std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;

    for (const auto& part : parts)
        bytes.insert (bytes.end(), part.begin(), part.end());

    return bytes;
}

// Seconds that a setState with the bytes takes, which must succeed.
double secondsToRestore (Vst::IComponent& component, const std::vector<uint8_t>& bytes)
{
    // This stream tells its size, unlike the untold streams in the trailer tests.
    MemoryStream stream (bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (component.setState (&stream), kResultTrue);
    // steady_clock is monotonic, so wall-clock adjustments cannot distort the measurement.
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

std::vector<uint8_t> fromHex (const char* hex)
{
    std::vector<uint8_t> bytes;

    // Reads two hex digits at a time; an odd trailing digit is dropped, and std::stoi throws on a
    // pair that is not hex.
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        bytes.push_back ((uint8_t) std::stoi (std::string (hex + i, 2), nullptr, 16));

    return bytes;
}

// A stream that tells its size but hands its data over a few bytes at a time.
struct PiecewiseStream : MemoryStream
{
    using MemoryStream::MemoryStream;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Never more than five bytes per call, so a reader that takes one short read as the end of
        // the data would restore only part of it.
        return MemoryStream::read (buffer, std::min<int32> (numBytes, 5), numBytesRead);
    }
};
}

TEST (Module, AStateThatDeclaresMoreThanItHoldsReadsPromptlyAndChangesNothing)
{
    // <PARAMS/> and a private-data tree declaring 2^31 - 1 properties in 70 bytes.
    const auto reproducer = fromHex ("56433221090000003c504152414d532f3e0000000000000000004a55434550726976617465446174610004"
                                     "ffffff7f15000000000000004a5543455072697661746544617461");
    // Checked first so a mistyped literal fails plainly here instead of in the comparison below.
    ASSERT_EQ (reproducer.size(), 70u);

    // What <PARAMS/> restores to without a trailer: every parameter keeps its value.
    std::vector<uint8_t> expected;
    {
        ConnectedPair pair;
        ASSERT_NE (pair.component, nullptr);
        // Restoring with an empty trailer gives the baseline the damaged state must match.
        secondsToRestore (*pair.component, stateWithTrailer ("<PARAMS/>", 0));
        expected = savedState (*pair.component);
    }

    ConnectedPair pair;
    ASSERT_NE (pair.component, nullptr);
    // The one-second bound catches a restore that works through the declared count instead of
    // stopping at the end of the 70 bytes.
    EXPECT_LT (secondsToRestore (*pair.component, reproducer), 1.0);
    // Equal to the baseline means the damaged tree changed nothing beyond what <PARAMS/> itself
    // restores.
    EXPECT_EQ (savedState (*pair.component), expected);
}

TEST (Module, DamagedPrivateDataCountsAsAbsentAndTheProcessorPartStillRestores)
{
    const std::string mix20 = "<PARAMS><PARAM id=\"mix\" value=\"20\"/></PARAMS>";
    const std::string mix70 = "<PARAMS><PARAM id=\"mix\" value=\"70\"/></PARAMS>";
    const auto validOn = privateTree ({ oneProperty, bypassOn, noChildren });

    // Where each case must end: bypass still on from the state before, Mix from the new state.
    std::vector<uint8_t> expected, realSaved;
    {
        ConnectedPair pair;
        ASSERT_NE (pair.component, nullptr);
        // Restoring Mix 20 and then Mix 70, both with bypass on, gives both the expected end state
        // and the real saved state damaged below.
        secondsToRestore (*pair.component, stateWithPrivateData (mix20, validOn));
        secondsToRestore (*pair.component, stateWithPrivateData (mix70, validOn));
        expected = realSaved = savedState (*pair.component);

        // The cases can tell bypass off from on.
        secondsToRestore (*pair.component, stateWithPrivateData (mix70, privateTree ({ oneProperty, bypassOff, noChildren })));
        ASSERT_NE (savedState (*pair.component), expected);
    }

    // A real saved state whose property count's size byte went from 1 to 3.
    const std::string type = "JUCEPrivateData";
    // The tree is written ahead of the trailer's own identifier, so the first match is the tree's
    // type name; one byte past its terminator is the count's size byte.
    const auto typeAt = std::search (realSaved.begin(), realSaved.end(), type.begin(), type.end()) - realSaved.begin();
    ASSERT_EQ (realSaved[(size_t) typeAt + type.size() + 1], 0x01);
    auto raisedCount = realSaved;
    raisedCount[(size_t) typeAt + type.size() + 1] = 0x03;

    struct Case { const char* name; std::vector<uint8_t> state; bool processorPartRestores; };

    // The first eight cases damage only the private tree and must still restore Mix 70; the last
    // nests the document 100000 elements deep and must change nothing at all.
    const Case cases[] = {
        { "a real state with a raised count", raisedCount, true },
        { "2^31 - 1 properties",   stateWithPrivateData (mix70, privateTree ({ hugeCount, bypassOn, noChildren })), true },
        { "2^31 - 1 children",     stateWithPrivateData (mix70, privateTree ({ oneProperty, bypassOn, hugeCount })), true },
        { "a value past the end",  stateWithPrivateData (mix70, privateTree ({ oneProperty, { 'B', 'y', 'p', 'a', 's', 's', 0, 0x01, 0x7f, 0x02 } })), true },
        { "a 2 GB binary value",   stateWithPrivateData (mix70, privateTree ({ oneProperty, concat ({ { 'B', 'y', 'p', 'a', 's', 's', 0 }, hugeCount, { 0x08, 0x00 } }), noChildren })), true },
        { "2^31 - 1 array elements", stateWithPrivateData (mix70, privateTree ({ { 0x01, 0x02 }, bypassOn, { 'x', 0, 0x01, 0x06, 0x07 }, hugeCount, noChildren })), true },
        { "arrays nested 100000 deep", stateWithPrivateData (mix70, privateTree ({ { 0x01, 0x02 }, bypassOn, nestedArrayProperty (100000), noChildren })), true },
        { "trees nested 100000 deep",  stateWithPrivateData (mix70, privateTree ({ oneProperty, bypassOn, nestedChildren (100000), { 0x00 } })), true },
        { "elements nested 100000 deep", stateWithPrivateData ([] { std::string d; for (int i = 0; i < 100000; ++i) d += "<a>"; return d; }(), validOn), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConnectedPair pair;
        ASSERT_NE (pair.component, nullptr);
        // Each case starts from Mix 20 with bypass on, so before and expected differ only in Mix.
        secondsToRestore (*pair.component, stateWithPrivateData (mix20, validOn));
        const auto before = savedState (*pair.component);

        // Every case must finish within a second as well as restore correctly.
        EXPECT_LT (secondsToRestore (*pair.component, c.state), 1.0);
        EXPECT_EQ (savedState (*pair.component), c.processorPartRestores ? expected : before);
    }
}

TEST (Module, AStateHandedOverInPiecesRestoresWhole)
{
    const auto state = stateWithPrivateData ("<PARAMS><PARAM id=\"mix\" value=\"70\"/><PARAM id=\"open\" value=\"60\"/></PARAMS>",
                                             privateTree ({ oneProperty, bypassOn, noChildren }));
    std::vector<uint8_t> whole, inPieces;

    // The same state is restored twice, into fresh pairs, once whole and once five bytes at a
    // time.
    for (auto* restored : { &whole, &inPieces })
    {
        ConnectedPair pair;
        ASSERT_NE (pair.component, nullptr);
        const auto fresh = savedState (*pair.component);

        if (restored == &whole)
        {
            MemoryStream stream (state);
            ASSERT_EQ (pair.component->setState (&stream), kResultTrue);
        }
        else
        {
            PiecewiseStream stream (state);
            ASSERT_EQ (pair.component->setState (&stream), kResultTrue);
        }

        *restored = savedState (*pair.component);
        // Each restore must change something, so two equal results cannot both mean nothing was
        // restored.
        EXPECT_NE (*restored, fresh);
    }

    // Reading in five-byte pieces must give byte for byte the same saved state as reading whole.
    EXPECT_EQ (inPieces, whole);
}

//==============================================================================
// Calls a careless host makes outside the interfaces' contract: each is refused and changes
// nothing, and no C++ exception leaves the module.
namespace
{
// A host's message: an ID and an attribute list that holds one integer, or no list at all.
class Message : public Vst::IMessage,
                public Vst::IAttributeList
{
public:
    // The id pointer is kept, not copied, so its string must outlive the message; the literals
    // used here do.
    Message (const char* idIn, bool withAttributes, int64 valueIn = 0)
        : id (idIn), hasAttributes (withAttributes), value (valueIn) {}

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    FIDString PLUGIN_API getMessageID() override { return id; }
    void PLUGIN_API setMessageID (FIDString) override {}
    // With no attributes getAttributes returns null, which lets the tests send a message that has
    // no list at all.
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return hasAttributes ? this : nullptr; }

    // Every setter and every other getter refuses; only getInt answers.
    tresult PLUGIN_API setInt (AttrID, int64) override { return kResultFalse; }
    // Answers every attribute ID with the same value, so whatever name the module asks for, it
    // receives value.
    tresult PLUGIN_API getInt (AttrID, int64& v) override { v = value; return kResultTrue; }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    const char* id;
    bool hasAttributes;
    int64 value;
};

// A connection point that is not the module's controller, as a host's proxy between the two.
class Proxy : public Vst::IConnectionPoint
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Accepts everything and forwards nothing, so a component connected to it has no real peer.
    tresult PLUGIN_API connect (IConnectionPoint*) override { return kResultTrue; }
    tresult PLUGIN_API disconnect (IConnectionPoint*) override { return kResultTrue; }
    tresult PLUGIN_API notify (Vst::IMessage*) override { return kResultTrue; }
};

// The text plus its terminator must fit the 128 units of a String128.
void setText (Vst::String128 out, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i] != 0; ++i)
        out[i] = (char16) ascii[i];
    out[i] = 0;
}
}

TEST (Module, IndexesPastTheListsAndNullBuffersAreRefused)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);
    const auto count = pair.controller->getParameterCount();
    constexpr auto intMax = std::numeric_limits<int32>::max(), intMin = std::numeric_limits<int32>::min();

    // count is one past the last valid index; -1, INT32_MAX and INT32_MIN probe sign and overflow
    // handling.
    for (int32 index : { count, -1, intMax, intMin })
    {
        Vst::ParameterInfo info {};
        // Preset so that a refusal which still wrote to info would show.
        info.id = 12345;
        EXPECT_EQ (pair.controller->getParameterInfo (index, info), kInvalidArgument) << index;
        EXPECT_EQ (info.id, 12345u) << index;
    }

    auto* factory2 = queryInterface<IPluginFactory2> (module.factory, IPluginFactory2_iid);
    auto* factory3 = queryInterface<IPluginFactory3> (module.factory, IPluginFactory3_iid);
    ASSERT_NE (factory3, nullptr);
    ASSERT_NE (factory2, nullptr);

    // The same four kinds of index against each of the factory's three description calls.
    for (int32 index : { module.factory->countClasses(), -1, intMax, intMin })
    {
        PClassInfo plain;
        PClassInfo2 extended;
        PClassInfoW wide;
        EXPECT_EQ (module.factory->getClassInfo (index, &plain), kInvalidArgument) << index;
        EXPECT_EQ (factory2->getClassInfo2 (index, &extended), kInvalidArgument) << index;
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &wide), kInvalidArgument) << index;
    }

    factory2->release();
    factory3->release();

    auto* units = queryInterface<Vst::IUnitInfo> (pair.controller, Vst::IUnitInfo_iid);
    ASSERT_NE (units, nullptr);
    Vst::UnitInfo unit {};
    // Unit info answers an out-of-range index with kResultFalse, not kInvalidArgument.
    EXPECT_EQ (units->getUnitInfo (intMin, unit), kResultFalse);
    // The program list ID is the valid one, so only the null buffer is wrong.
    EXPECT_EQ (units->getProgramName (0x70727374, 0, nullptr), kInvalidArgument);
    units->release();

    const auto mix = hashedParameterId ("mix");
    EXPECT_EQ (pair.controller->getParamStringByValue (mix, 0.5, nullptr), kInvalidArgument);

    Vst::ParamValue value = -1.0;
    EXPECT_EQ (pair.controller->getParamValueByString (mix, nullptr, value), kInvalidArgument);
    // The refused call must leave value at its preset.
    EXPECT_EQ (value, -1.0);

    // The valid calls around them still answer.
    Vst::ParameterInfo last {};
    // count - 1 is the bypass parameter, the last valid index.
    EXPECT_EQ (pair.controller->getParameterInfo (count - 1, last), kResultOk);
    Vst::String128 fifty;
    setText (fifty, "50");
    EXPECT_EQ (pair.controller->getParamValueByString (mix, fifty, value), kResultTrue);
    // The same parameter that refused the null text parses "50" to 0.5.
    EXPECT_EQ (value, 0.5);
}

TEST (Module, MessagesAreReadOnlyFromAConnectedPeerAndNeverTakenAsAWildPointer)
{
    // A number that would crash the component if it were taken as its controller's address.
    const int64 wildPointer = 0x10;

    // Stack objects with no-op reference counts, so they outlive every notify below.
    Message noAttributes ("JuceVST3EditController", false);
    Message wild ("JuceVST3EditController", true, wildPointer);
    Message textWithout ("TextMessage", false);

    ConnectedPair pair;
    ASSERT_TRUE (pair.isConnected());
    // The baseline that shows no message below changed the component's state.
    const auto fresh = savedState (*pair.component);

    EXPECT_EQ (pair.componentPoint->notify (nullptr), kInvalidArgument);
    EXPECT_EQ (pair.componentPoint->notify (&noAttributes), kInvalidArgument);
    EXPECT_EQ (pair.controllerPoint->notify (nullptr), kInvalidArgument);
    EXPECT_EQ (pair.controllerPoint->notify (&textWithout), kInvalidArgument);

    // Connected through a proxy, the component still has no controller: a number that names
    // none of the module's controllers is refused.
    Proxy proxy;
    // The return value is ignored; what matters is that the component is then connected only to
    // the proxy.
    pair.componentPoint->disconnect (pair.controllerPoint);
    ASSERT_EQ (pair.componentPoint->connect (&proxy), kResultTrue);
    // kResultFalse rather than kInvalidArgument: the message is well formed but names none of the
    // module's controllers.
    EXPECT_EQ (pair.componentPoint->notify (&wild), kResultFalse);
    EXPECT_EQ (pair.componentPoint->disconnect (&proxy), kResultTrue);

    // Once disconnected, nothing is read.
    EXPECT_EQ (pair.componentPoint->notify (&wild), kResultFalse);
    // A message without attributes is still an argument error when disconnected.
    EXPECT_EQ (pair.componentPoint->notify (&noAttributes), kInvalidArgument);
    pair.controllerPoint->disconnect (pair.componentPoint);
    EXPECT_EQ (pair.controllerPoint->notify (&textWithout), kInvalidArgument);

    // The component still saves what it held, and the pair reconnects for the fixture's teardown.
    EXPECT_EQ (savedState (*pair.component), fresh);
    pair.componentPoint->connect (pair.controllerPoint);
    pair.controllerPoint->connect (pair.componentPoint);
}

namespace
{
// The controller's editor view, released at the end.
struct EditorView
{
    // createView may return null; the tests ASSERT on view before use, and the destructor checks
    // it.
    explicit EditorView (Vst::IEditController& controller) : view (controller.createView (Vst::ViewType::kEditor)) {}
    ~EditorView() { if (view != nullptr) view->release(); }

    // A copy would release the same view twice.
    EditorView (const EditorView&) = delete;
    EditorView& operator= (const EditorView&) = delete;

    std::pair<int32, int32> size() const
    {
        ViewRect r {};
        // A failed getSize is reported, and the zeroed rect still yields a 0 by 0 size.
        EXPECT_EQ (view->getSize (&r), kResultTrue);
        return { r.getWidth(), r.getHeight() };
    }

    IPlugView* view;
};
}

// The editor allows 450 to 1200 pixels of width at 600 by 400 (its default).
TEST (Module, EditorViewHoldsSizesToTheEditorsRange)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);
    EditorView editor (*pair.controller);
    ASSERT_NE (editor.view, nullptr);
    // The editor opens at its default size.
    EXPECT_EQ (editor.size(), std::make_pair (600, 400));

    struct Case { ViewRect rect; std::pair<int32, int32> size; };

    // Sizes keep the 3:2 ratio of 600 by 400: 1200 wide is 800 high and 450 wide is 300 high. In
    // the third case right minus left is 4000000000, beyond int32, yet the answer must still be
    // the largest size; zero and negative spans give the smallest.
    const Case cases[] = {
        { { 0, 0, 900, 600 },              { 900, 600 } },    // within the range: applied as it is
        { { 0, 0, 100000, 100000 },        { 1200, 800 } },
        { { -2000000000, -2000000000, 2000000000, 2000000000 }, { 1200, 800 } },
        { { 0, 0, 1, 1 },                  { 450, 300 } },
        { { 0, 0, 0, 0 },                  { 450, 300 } },
        { { 50, 50, 0, 0 },                { 450, 300 } },
        { { 2147483647, 2147483647, 2147483647, 2147483647 }, { 450, 300 } },   // held size past the range
        { { 2147483647, 0, -2147483647, 0 },                   { 450, 300 } },
    };

    for (auto c : cases)
    {
        // Prints the rect in the failure trace, since ViewRect has no printer of its own.
        SCOPED_TRACE (testing::Message() << c.rect.left << " " << c.rect.top << " " << c.rect.right << " " << c.rect.bottom);
        EXPECT_EQ (editor.view->onSize (&c.rect), kResultTrue);
        EXPECT_EQ (editor.size(), c.size);
    }
}

TEST (Module, EditorViewRefusesScaleFactorsThatAreNotFiniteAndPositive)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);
    EditorView editor (*pair.controller);
    ASSERT_NE (editor.view, nullptr);

    auto* scaling = queryInterface<IPlugViewContentScaleSupport> (editor.view, IPlugViewContentScaleSupport_iid);
    ASSERT_NE (scaling, nullptr);

    constexpr float inf = std::numeric_limits<float>::infinity();

    // Negative zero compares equal to zero yet is tried on its own, as is each infinity.
    for (float bad : { 0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf })
    {
        SCOPED_TRACE (bad);
        EXPECT_EQ (scaling->setContentScaleFactor (bad), kInvalidArgument);
        // A refused factor leaves the size at the default.
        EXPECT_EQ (editor.size(), std::make_pair (600, 400));
    }

    // A valid factor scales the editor; one far beyond any display is held to five times.
    struct Case { float factor; std::pair<int32, int32> size; };

    // 100 is held to five, so 5 × 600 by 5 × 400 gives 3000 by 2000; the final 1.0 returns the
    // editor to its default size.
    for (auto c : { Case { 2.0f, { 1200, 800 } }, Case { 100.0f, { 3000, 2000 } }, Case { 1.0f, { 600, 400 } } })
    {
        SCOPED_TRACE (c.factor);
        EXPECT_EQ (scaling->setContentScaleFactor (c.factor), kResultTrue);
        EXPECT_EQ (editor.size(), c.size);
    }

    // Balances the reference queryInterface added.
    scaling->release();
}

#if ! _WIN32
namespace
{
// A host's frame that lends no run loop.
class FrameWithoutRunLoop : public IPlugFrame
{
public:
    // Answers kNoInterface to every interface ID, so the view finds no run loop through this
    // frame.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    // Accepts any resize without acting on it.
    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultTrue; }
};
}

// Without the host's run loop the window would be made from the host's thread while the
// plug-in's own message thread serves the display, which never returns: refused at once,
// before the window given is looked at.
TEST (Module, AttachingWithoutTheHostsRunLoopIsRefused)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);
    EditorView editor (*pair.controller);
    ASSERT_NE (editor.view, nullptr);

    // Any non-null value serves, since the refusal comes before the window is used.
    void* window = reinterpret_cast<void*> (static_cast<uintptr_t> (0x2a00001));
    // First with no frame set at all.
    EXPECT_EQ (editor.view->attached (window, kPlatformTypeX11EmbedWindowID), kResultFalse);

    FrameWithoutRunLoop frame;
    // Then with a frame that offers no run loop.
    ASSERT_EQ (editor.view->setFrame (&frame), kResultTrue);
    EXPECT_EQ (editor.view->attached (window, kPlatformTypeX11EmbedWindowID), kResultFalse);
    // Removes the frame before the view is released at the end of the test.
    EXPECT_EQ (editor.view->setFrame (nullptr), kResultTrue);

    // Neither refusal changed the editor's size.
    EXPECT_EQ (editor.size(), std::make_pair (600, 400));
}
#endif

//==============================================================================
// A host whose UI thread calls the controller and restores states while the plug-in's macro
// timer runs on the framework's own message thread (Linux with no host run loop), and an
// audio thread processes. Brief in the ordinary suite; QUILLMERE_STRESS_SECONDS lengthens it
// for the thread checker's run.
namespace
{
std::chrono::duration<double> stressDuration()
{
    const char* seconds = std::getenv ("QUILLMERE_STRESS_SECONDS");
    // An unset variable gives half a second; std::atof returns 0 for text it cannot read, which
    // ends the loop below at once.
    return std::chrono::duration<double> (seconds != nullptr ? std::atof (seconds) : 0.5);
}

// The same order as parameter indexes 0 to 7 in ControllerParameters.
const char* const parameterNames[] = { "open", "mix", "size", "diffusion", "spread", "feedback", "modDepth", "modRate" };

// The host's UI thread: sets values (Opening among them, so the macro moves the rest on its
// next tick), reads them and their texts, and restores whole states, in a random order.
void actAsAHostsUiThread (ConnectedPair& pair, std::chrono::duration<double> duration)
{
    // Both states carry empty trailers and set Opening to different values, so each restore moves
    // the macro as well.
    const std::vector<std::vector<uint8_t>> states {
        stateWithTrailer ("<PARAMS><PARAM id=\"open\" value=\"80\"/><PARAM id=\"mix\" value=\"30\"/></PARAMS>", 0),
        stateWithTrailer ("<PARAMS><PARAM id=\"open\" value=\"10\"/><PARAM id=\"size\" value=\"90\"/>"
                          "<PARAM id=\"feedback\" value=\"70\"/></PARAMS>", 0),
    };

    uint32 seed = 12345;
    // The same generator as ProcessingPair::run; the top 24 bits modulo range give 0 to range - 1.
    // The fixed seed repeats the sequence each run, though thread timing still varies.
    auto next = [&seed] (uint32 range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
    {
        // Drawn on every pass, even when the chosen case ignores it, so the sequence stays in
        // step.
        const auto id = hashedParameterId (parameterNames[next (8)]);

        // Cases 0 to 3 touch parameters; the default, reached only for 4, restores a state, one
        // pass in five.
        switch (next (5))
        {
            // next (1001) / 1000.0 gives 0.000 to 1.000 in steps of 0.001.
            case 0: pair.controller->setParamNormalized (hashedParameterId ("open"), next (1001) / 1000.0); break;
            case 1: pair.controller->setParamNormalized (id, next (1001) / 1000.0); break;

            case 2:
            {
                const auto value = pair.controller->getParamNormalized (id);
                // An ASSERT in a void helper returns from the helper only; the calling test then
                // continues.
                ASSERT_TRUE (value >= 0.0 && value <= 1.0) << value;
                break;
            }

            case 3:
            {
                Vst::String128 text {};
                Vst::ParamValue value = -1.0;
                ASSERT_EQ (pair.controller->getParamStringByValue (id, next (1001) / 1000.0, text), kResultOk);
                // Round trip: the text made for a value must parse back into the 0 to 1 range.
                ASSERT_EQ (pair.controller->getParamValueByString (id, text, value), kResultTrue);
                ASSERT_TRUE (value >= 0.0 && value <= 1.0) << value;
                break;
            }

            default:
            {
                const auto& state = states[next ((uint32) states.size())];
                // Two streams, because each read consumes its own position.
                MemoryStream forComponent (state), forController (state);
                ASSERT_EQ (pair.component->setState (&forComponent), kResultTrue);
                pair.controller->setComponentState (&forController);   // reads the values, answers kNotImplemented
                break;
            }
        }
    }
}

// Lets the macro apply the last Opening set and its notifications reach the controller.
void letTheMacroSettle() { std::this_thread::sleep_for (std::chrono::milliseconds (300)); }
}

TEST (Module, TheHostsThreadAndTheMacroTimerLeaveControllerAndStateAgreeing)
{
    ConnectedPair pair;
    ASSERT_NE (pair.controller, nullptr);

    actAsAHostsUiThread (pair, stressDuration());
    letTheMacroSettle();

    // The values the saved state holds, as a controller that restores it reports them.
    ConnectedPair restored;
    // Saved after the settle, so it holds the macro's final moves.
    const auto state = savedState (*pair.component);
    MemoryStream forComponent (state), forController (state);
    ASSERT_EQ (restored.component->setState (&forComponent), kResultTrue);
    restored.controller->setComponentState (&forController);

    for (auto* name : parameterNames)
        EXPECT_NEAR (pair.controller->getParamNormalized (hashedParameterId (name)),
                     restored.controller->getParamNormalized (hashedParameterId (name)), 1.0e-6) << name;
}

TEST (Module, ProcessingBesideTheHostsThreadAndTheMacroTimerStaysFinite)
{
    // ProcessingPair is a ConnectedPair, so the UI helper below drives the very instance the audio
    // thread processes.
    ProcessingPair pair;
    ASSERT_NE (pair.processor, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 };

    // Captures by reference; pair.run is called only from this thread, while the main thread makes
    // the controller and state calls.
    std::thread audio ([&]
    {
        while (! stop)
        {
            if (! allFinite (pair.run()))
                ++nonFiniteBlocks;

            ++blocks;
        }
    });

    actAsAHostsUiThread (pair, stressDuration());
    // Joined before the assertions, so both counters are final when read.
    stop = true;
    audio.join();

    // At least one block ran, so the zero count of non-finite blocks is not vacuous.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // InitGoogleTest removes gtest's own flags first, so argv[1] is the first argument left over:
    // the module path.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <path to Quillmere.so>\n", argv[0]);
        return 2;
    }

    modulePath = argv[1];

    // The module reads its per-user settings file on every construction.
    const TemporaryHomeFolder home;

    // Loaded while home exists; home lives until main returns, past the module's exit.
    module.handle = loadModule (modulePath);

    if (module.handle == nullptr)
    {
        std::fprintf (stderr, "cannot load %s\n", modulePath.c_str());
        return 2;
    }

    // Looked up now but called only after the entry function has succeeded.
    auto getFactory = reinterpret_cast<GetFactoryProc> (findSymbol (module.handle, "GetPluginFactory"));

   #if _WIN32
    using InitDllProc = bool (*)();
    // InitDll takes no argument.
    auto init = reinterpret_cast<InitDllProc> (findSymbol (module.handle, "InitDll"));
    auto exit = reinterpret_cast<ModuleExitProc> (findSymbol (module.handle, "ExitDll"));
    const bool entered = init != nullptr && init();
   #else
    auto entry = reinterpret_cast<ModuleEntryProc> (findSymbol (module.handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitProc> (findSymbol (module.handle, "ModuleExit"));
    // ModuleEntry takes the handle; the && skips the call when the symbol is missing, leaving
    // entered false.
    const bool entered = entry != nullptr && entry (module.handle);
   #endif

    // Exit code 2 for every setup failure, the same as a usage or load error.
    if (! entered || exit == nullptr || getFactory == nullptr)
        return 2;

    // This reference is the suite's own, the one JUCE 7 counts in
    // FactoriesAndTheirReferenceCounts.
    module.factory = getFactory();
    const int result = RUN_ALL_TESTS();

    // Released before the exit call, the reverse of entry then getFactory.
    module.factory->release();
    const bool exited = exit();

    // A failed exit turns any test result into 1, so a passing run still fails.
    return exited ? result : 1;
}
