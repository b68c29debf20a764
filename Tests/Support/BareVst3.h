/*
 * Loads the built VST3 binary with dlopen, calls its entry point and takes its factory (Module),
 * then creates an audio-effect component, its audio processor and its controller and connects them
 * both ways (Instance). MemoryStream, ValueQueue and ParameterChanges are the host-side objects
 * handed into the plug-in. All three answer addRef and release with a constant 1 and are never
 * deleted through them, so each must outlive every call that receives it. A Module must outlive
 * each Instance made from it, because the instances use its factory and run code from the library
 * it unloads.
 */
#pragma once

// A host of the built VST3 through its bare interfaces, without the framework: the module
// loaded with dlopen, its factory, one component with its audio processor and controller,
// and the host-side objects a DAW hands over (a memory stream, parameter change queues).
// Linked with the interface IDs only (tavimore_vst3_interfaces), so it builds in every tree,
// the sanitizer and fuzzing trees included.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace BareVst3
{
using namespace Steinberg;

// The binary inside a bundle, in the folder of the machine it was built for.
inline std::string binaryIn (const std::string& bundle)
{
    // TAVIMORE_VST3_ARCH_FOLDER is a string literal joined to its neighbours at compile time, so a
    // bundle path "X.vst3" becomes "X.vst3/Contents/<folder>/Tavimore.so".
    return bundle + "/Contents/" TAVIMORE_VST3_ARCH_FOLDER "/Tavimore.so";
}

// A stream over bytes in memory, as hosts hand to getState and setState. Lives on the
// caller's stack or inside another object: reference counting is not used.
class MemoryStream final : public IBStream, public ISizeableStream
{
public:
    MemoryStream() = default;
    // Takes the bytes over with position 0, so reads start at the first byte and writes overwrite
    // from there.
    explicit MemoryStream (std::vector<uint8_t> b) : bytes (std::move (b)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // FUnknown and IBStream both get the IBStream base. With two bases the casts give
        // different addresses, so each interface must be handed its own base.
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // A null buffer is accepted only with zero bytes; a negative count is refused before it
        // can be cast to size_t.
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;
        // The min with position keeps the remainder from underflowing after a seek past the end;
        // there it reads 0 bytes. With 10 bytes at position 7, a request for 8 reads 3 and leaves
        // position at 10.
        const auto n = (int32) std::min<size_t> ((size_t) numBytes, bytes.size() - std::min (position, bytes.size()));
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += (size_t) n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        // A short or empty read still succeeds; callers see the end only through numBytesRead.
        return kResultTrue;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;
        // Writing past the end grows the vector, and resize zero-fills any gap left by a seek.
        // With size 4, position 6 and 2 bytes written, the size becomes 8 and bytes 4 and 5 are 0.
        if (position + (size_t) numBytes > bytes.size())
            bytes.resize (position + (size_t) numBytes);
        if (numBytes > 0)
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += (size_t) numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultTrue;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        int64 base = 0;
        if (mode == kIBSeekCur)
            base = (int64) position;
        else if (mode == kIBSeekEnd)
            base = (int64) bytes.size();
        else if (mode != kIBSeekSet)
            return kInvalidArgument;
        // Positions past the end are allowed here; only a negative target is refused, with
        // kResultFalse, and position then stays where it was.
        const auto target = base + pos;
        if (target < 0)
            return kResultFalse;
        position = (size_t) target;
        if (result != nullptr)
            *result = target;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = (int64) position;
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultTrue;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        if (size < 0)
            return kInvalidArgument;
        // Position is not moved, so after shrinking below it reads return nothing until a seek.
        bytes.resize ((size_t) size);
        return kResultTrue;
    }

    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// One parameter's points within a block.
class ValueQueue final : public Vst::IParamValueQueue
{
public:
    // Up to 64 points can be added before the vector has to grow.
    explicit ValueQueue (Vst::ParamID i) : id (i) { points.reserve (64); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IParamValueQueue::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kInvalidArgument;
        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    // Points are appended in call order, with no sorting or merging by offset; index is where the
    // new point landed.
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        index = (int32) points.size();
        points.emplace_back (sampleOffset, value);
        return kResultTrue;
    }

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// The parameter changes of one block, queues kept for reuse.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    // Up to 16 queues fit before the vector has to grow.
    ParameterChanges() { queues.reserve (16); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return used; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        // Only the first `used` queues are visible; slots past it are kept from earlier blocks for
        // reuse.
        return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
    }

    // An id already added this block gets its existing queue back, so each id has one queue.
    // Otherwise slot `used` is reused, and a new queue is constructed only when every slot is
    // taken. After clear() with 3 stored queues, adding id 7 renames slot 0, empties its points,
    // sets index 0 and makes used 1.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < used; ++i)
            if (queues[(size_t) i].id == id)
                return &queues[(size_t) (index = i)];
        if ((size_t) used == queues.size())
            queues.emplace_back (id);
        auto& queue = queues[(size_t) used];
        queue.id = id;
        queue.points.clear();
        index = used++;
        return &queue;
    }

    // Keeps every queue's storage; a slot's old points are dropped only when addParameterData
    // reuses it.
    void clear() { used = 0; }

    std::vector<ValueQueue> queues;
    int32 used = 0;
};

// The module: loaded and entered once, released at the end. Instances come and go over it,
// as in a host with the plug-in on several tracks.
class Module
{
public:
    explicit Module (const std::string& binary)
    {
        // RTLD_NOW resolves every symbol at load, so a binary with unresolved symbols fails here
        // rather than mid-test. RTLD_LOCAL keeps its symbols out of the global namespace.
        library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        // ModuleEntry is given the library handle. If it returns false, or a symbol is absent,
        // factory stays null and entered stays false, so ModuleExit is never called. Instance
        // checks for that null factory.
        if (entry == nullptr || getFactory == nullptr || ! entry (library))
            return;
        entered = true;
        factory = getFactory();
    }

    // The factory is released before ModuleExit, and dlclose comes last, so the library's code
    // stays mapped while these calls run.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                exit();
        if (library != nullptr)
            dlclose (library);
    }

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    IPluginFactory* factory = nullptr;

private:
    void* library = nullptr;
    bool entered = false;
};

// One instance of the plug-in: its component initialised, the audio processor and the
// controller queried and connected both ways, as a DAW sets them up.
class Instance
{
public:
    explicit Instance (Module& module)
    {
        auto* factory = module.factory;
        if (factory == nullptr)
            return;

        // Takes the first class whose category is the audio-effect one and that creates an
        // IComponent; later classes are not tried.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component) == kResultOk)
                break;
        }
        // Each step below returns early on failure, leaving connected false; the destructor still
        // releases whatever was obtained up to that point.
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;
        if (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != kResultOk || processor == nullptr)
            return;

        TUID controllerId;
        // The controller is made from the class ID the component reports and initialised with no
        // host context, as the component was.
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        // Connected in both directions so that messages can pass from component to controller and
        // back.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        connected = true;
    }

    // The instance disconnects before releasing, terminates the controller before the component,
    // and drops the processor interface before the component is terminated.
    ~Instance()
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr) componentPoint->release();
        if (controllerPoint != nullptr) controllerPoint->release();
        if (controller != nullptr) { controller->terminate(); controller->release(); }
        if (processor != nullptr) processor->release();
        if (component != nullptr) { component->terminate(); component->release(); }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // True only when every setup step succeeded. state, setState and parameterValues dereference
    // component and controller without checking, so they need ok() first.
    bool ok() const { return connected; }

    // The component's state, as a host saves it with the project.
    std::vector<uint8_t> state()
    {
        MemoryStream stream;
        // Returns an empty vector when getState fails; a state written with no bytes looks the
        // same.
        return component->getState (&stream) == kResultOk ? stream.bytes : std::vector<uint8_t>();
    }

    tresult setState (const std::vector<uint8_t>& bytes)
    {
        MemoryStream stream (bytes);
        return component->setState (&stream);
    }

    // The normalised value of every parameter the controller lists, in its order.
    std::vector<Vst::ParamValue> parameterValues()
    {
        std::vector<Vst::ParamValue> values;
        // Parameters whose info query fails are skipped, so the result can be shorter than the
        // controller's count.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk)
                values.push_back (controller->getParamNormalized (info.id));
        }
        return values;
    }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;

private:
    bool connected = false;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

} // namespace BareVst3
