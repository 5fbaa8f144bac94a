// morvin_module_loader: loads one plug-in module the way a host does and plays one block.
//
//   morvin_module_loader clap <MORVIN.clap>
//   morvin_module_loader vst3 <MORVIN.vst3/Contents/x86_64-linux/MORVIN.so>
//
// Times the path from dlopen to the first processed block (factory scan, instance creation,
// activation and one 512-frame block at 48 kHz included) and prints one line:
//
//   micros=<time> libraries_before=<n> libraries_after=<m>
//
// the libraries counted being the shared objects in the process before dlopen and after the
// block. Speaks the plug-in APIs only (the CLAP C API, the VST3 interfaces), links neither the
// framework nor the plug-in, so that nothing the module needs is loaded beforehand. Run it in a
// fresh process for every measurement: bench/ModuleLoadBench.cpp does.
#include "tests/host/ClapHost.h"

#include <clap/ext/audio-ports.h>

#define INIT_CLASS_IID
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#undef INIT_CLASS_IID

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockFrames = 512;

    // Counts the objects the dynamic linker reports, the program itself included, by bumping the
    // int passed through data; the callback returns 0 so the walk goes on to the end. Only the
    // difference between two counts is meaningful.
    int loadedLibraries()
    {
        int count = 0;
        dl_iterate_phdr ([] (dl_phdr_info*, size_t, void* data) { ++*static_cast<int*> (data); return 0; }, &count);
        return count;
    }

    // Messages go to stderr so that stdout carries only the one line that print writes. The result
    // of 1 becomes the exit status, which ModuleLoadBench.cpp treats as a failed load.
    int fail (const std::string& message)
    {
        std::fprintf (stderr, "morvin_module_loader: %s\n", message.c_str());
        return 1;
    }

    /** Started before dlopen, stopped after the first block. */
    struct Measurement
    {
        // Members initialise in declaration order, so the libraries are counted before start is
        // taken and the count stays out of the timed span. Each run function builds its
        // Measurement before it opens the module.
        const int librariesBefore = loadedLibraries();
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        long long micros = 0;
        int librariesAfter = 0;

        // Called right after the first block and before any teardown, so stopping, deactivating
        // and unloading are not timed. The library count comes after the time is taken.
        void stop()
        {
            micros = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start).count();
            librariesAfter = loadedLibraries();
        }

        // The format must match the sscanf in ModuleLoadBench.cpp, which needs all three fields.
        // Returning 0 lets the run functions return this as the exit status.
        int print() const
        {
            std::printf ("micros=%lld libraries_before=%d libraries_after=%d\n", micros, librariesBefore, librariesAfter);
            return 0;
        }
    };

    //==============================================================================
    int runClap (const char* path)
    {
        Measurement measurement;

        const clap_test_host::ClapModule module (path);
        // A non-empty error string is the only failure check before module.factory is used.
        if (! module.error.empty())
            return fail (module.error);

        const auto* factory = module.factory;
        // A factory with no plug-ins is refused, since only index 0 is used below.
        if (factory->get_plugin_count (factory) < 1)
            return fail ("no plug-in in the factory");

        // The host the tests use: it offers timers and descriptor watching, as CLAP hosts on
        // Linux do.
        clap_test_host::TestHost host ("MORVIN load bench");
        const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
        const auto* plugin = factory->create_plugin (factory, &host.host, descriptor->id);

        // The short-circuit runs each step only after the previous one succeeded. Activation
        // allows 1 to blockFrames frames, so the single block of blockFrames fits.
        if (plugin == nullptr || ! plugin->init (plugin) || ! plugin->activate (plugin, sampleRate, 1, blockFrames)
            || ! plugin->start_processing (plugin))
            return fail ("the instance did not start");

        // The vectors start at zero, so the block is silence. There are two stereo input buses,
        // main and side, and one stereo output.
        std::vector<float> inL (blockFrames), inR (blockFrames), sideL (blockFrames), sideR (blockFrames),
            outL (blockFrames), outR (blockFrames);
        float* in[] { inL.data(), inR.data() };
        float* side[] { sideL.data(), sideR.data() };
        float* out[] { outL.data(), outR.data() };
        clap_audio_buffer_t inputs[2] {}, outputs[1] {};
        inputs[0].data32 = in;
        inputs[0].channel_count = 2;
        inputs[1].data32 = side;
        inputs[1].channel_count = 2;
        outputs[0].data32 = out;
        outputs[0].channel_count = 2;

        clap_test_host::EventList noInput;
        clap_test_host::OutputList output;

        const auto process = clap_test_host::processCall (blockFrames, inputs, 2, outputs, 1, &noInput.list, &output.list);

        // Only CLAP_PROCESS_ERROR counts as failure; any other status returned by process is
        // accepted.
        if (plugin->process (plugin, &process) == CLAP_PROCESS_ERROR)
            return fail ("the block was not processed");

        measurement.stop();

        // Teardown runs in the reverse order of startup: stop processing, deactivate, destroy,
        // then the entry's deinit.
        plugin->stop_processing (plugin);
        plugin->deactivate (plugin);
        plugin->destroy (plugin);
        module.entry->deinit();

        return measurement.print();
    }

    //==============================================================================
    using namespace Steinberg;

    /** The host context handed to the component: a name and nothing else. VST3 interfaces are
        released through their reference count, never deleted, so they have no virtual
        destructor. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    class Vst3Host final : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char* text = "MORVIN load bench";
            // The loop runs while i <= strlen, so the terminating zero is copied too. The name
            // widens each ASCII char to a TChar; its 17 characters fit the 128 of String128.
            for (size_t i = 0; i <= std::strlen (text); ++i)
                name[i] = static_cast<Vst::TChar> (text[i]);
            return kResultOk;
        }

        // The host offers no objects, so every request is refused with a null result.
        tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
        {
            *object = nullptr;
            return kNotImplemented;
        }

        tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
        {
            // Only FUnknown and IHostApplication are answered; any other interface gets a null
            // pointer and kNoInterface.
            if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Vst::IHostApplication::iid))
            {
                *object = this;
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        // The counts are constant because the host lives on runVst3's stack and outlives the
        // component, so no release may free it.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };
#pragma GCC diagnostic pop

    int runVst3 (const char* path)
    {
        Measurement measurement;

        // RTLD_NOW resolves every symbol at load time, which puts that cost inside the timed span.
        // RTLD_LOCAL keeps the module's symbols out of the global namespace.
        void* module = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return fail (dlerror());

        using ModuleEntry = bool (*) (void*);
        using ModuleExit = bool (*)();
        using GetFactory = IPluginFactory* (*) ();

        const auto moduleEntry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
        const auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit"));
        const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));

        // ModuleEntry is called, with the dlopen handle, only once all three exports were found.
        if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (module))
            return fail ("not a VST3 module");

        auto* factory = getFactory();
        if (factory == nullptr)
            return fail ("no factory");

        // The factory scan: the audio processor class among the classes.
        PClassInfo info {};
        bool found = false;

        // The loop stops at the first class whose category is kVstAudioEffectClass, leaving info
        // holding that class and its cid.
        for (int32 i = 0; i < factory->countClasses() && ! found; ++i)
            found = factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0;

        if (! found)
            return fail ("no audio processor class");

        Vst::IComponent* component = nullptr;

        if (factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk || component == nullptr)
            return fail ("no component");

        Vst3Host host;
        Vst::IAudioProcessor* processor = nullptr;

        // The component is initialised with the host context first; the processor interface is
        // then queried from the same object.
        if (component->initialize (&host) != kResultOk
            || component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk)
            return fail ("the component did not start");

        // The fields are process mode, sample size, the largest block and the rate. Setup comes
        // before setActive and setProcessing, the order the VST3 interfaces expect.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockFrames, sampleRate };
        processor->setupProcessing (setup);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);

        std::vector<float> inL (blockFrames), inR (blockFrames), outL (blockFrames), outR (blockFrames);
        float* in[] { inL.data(), inR.data() };
        float* out[] { outL.data(), outR.data() };
        // Only the main bus is passed, matching bus 0 activated above in each direction.
        Vst::AudioBusBuffers inputs {}, outputs {};
        inputs.numChannels = 2;
        inputs.channelBuffers32 = in;
        outputs.numChannels = 2;
        outputs.channelBuffers32 = out;

        // Value-initialised, so there are no events, no parameter changes and no process context.
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockFrames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputs;
        data.outputs = &outputs;

        if (processor->process (data) != kResultOk)
            return fail ("the block was not processed");

        measurement.stop();

        // Teardown mirrors startup. The processor interface from queryInterface is released before
        // the component is terminated and released, and the factory is released before ModuleExit.
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
        component->terminate();
        component->release();
        factory->release();
        moduleExit();

        return measurement.print();
    }
}

int main (int argc, char* argv[])
{
    // Wrong usage exits with 2; every other path returns what the chosen run function returns.
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: morvin_module_loader clap|vst3 <module>\n");
        return 2;
    }

    // The format must be exactly clap or vst3, in lower case.
    const std::string format (argv[1]);

    if (format == "clap")
        return runClap (argv[2]);

    if (format == "vst3")
        return runVst3 (argv[2]);

    return fail ("unknown format " + format);
}
