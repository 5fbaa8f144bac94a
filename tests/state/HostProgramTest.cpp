// The host's view of programs: which program it shows, and when and how it hears that the program
// changed, relative to the parameter changes that come with it.

#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetValues.h"
#include "tests/state/LibraryFixture.h"
#include "tests/state/PlatformFixture.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wsign-conversion", "-Wconversion", "-Wnon-virtual-dtor", "-Wextra-semi",
                                     "-Wzero-as-null-pointer-constant", "-Wold-style-cast", "-Wpedantic", "-Wunused-parameter",
                                     "-Wcast-align", "-Wuseless-cast", "-Wredundant-decls")
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>
#include <functional>
#include <vector>

using morvin_test::PlatformRig;
namespace presets = sundrel::presets;

namespace
{
    class HostPrograms : public LibraryTest
    {};

    /** What a host hears from the processor, in order. */
    struct Heard
    {
        enum Kind
        {
            value,
            gestureBegin,
            gestureEnd,
            program,
            programList,
            valuesReread
        };
        Kind kind;
        int index;
    };

    struct HostLog final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { heard.push_back ({ Heard::value, i }); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { heard.push_back ({ Heard::gestureBegin, i }); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { heard.push_back ({ Heard::gestureEnd, i }); }

        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& d) override
        {
            if (d.programChanged)
                heard.push_back ({ Heard::program, p->getCurrentProgram() });
        }

        int count (Heard::Kind kind) const
        {
            return static_cast<int> (std::count_if (heard.begin(), heard.end(), [kind] (const Heard& h) { return h.kind == kind; }));
        }

        /** Position of the last entry of a kind, -1 when there is none. */
        int last (Heard::Kind kind) const
        {
            for (auto i = static_cast<int> (heard.size()); --i >= 0;)
                if (heard[static_cast<size_t> (i)].kind == kind)
                    return i;
            return -1;
        }

        std::vector<Heard> heard;
    };

    /** A VST3 host's component handler, as the framework's VST3 client hands it over: it hears
        the program list's notification and the request to re-read every value. (The VST3
        interfaces have no virtual destructors: their objects are counted, never deleted through
        them.) */
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")
    class VstHost final : public Steinberg::Vst::IComponentHandler,
                          public Steinberg::Vst::IUnitHandler
    {
    public:
        explicit VstHost (HostLog& logToUse) : log (logToUse) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            if (std::memcmp (iid, Steinberg::Vst::IComponentHandler_iid, sizeof (Steinberg::TUID)) == 0
                || std::memcmp (iid, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0)
                *obj = static_cast<Steinberg::Vst::IComponentHandler*> (this);
            else if (std::memcmp (iid, Steinberg::Vst::IUnitHandler_iid, sizeof (Steinberg::TUID)) == 0)
                *obj = static_cast<Steinberg::Vst::IUnitHandler*> (this);
            else
                return Steinberg::kNoInterface;

            ++references;
            return Steinberg::kResultOk;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32> (++references); }
        Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32> (--references); }

        Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }

        Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
        {
            if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
                log.heard.push_back ({ Heard::valuesReread, 0 });
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API notifyUnitSelection (Steinberg::Vst::UnitID) override { return Steinberg::kResultOk; }

        Steinberg::tresult PLUGIN_API notifyProgramListChange (Steinberg::Vst::ProgramListID list, Steinberg::int32 program) override
        {
            EXPECT_EQ (list, 0x70727374) << "the framework's program list, named after its \"prst\" parameter";
            log.heard.push_back ({ Heard::programList, program });
            return Steinberg::kResultOk;
        }

        int references = 0;

    private:
        HostLog& log;
    };
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    /** A rig whose processor reports to a host log, with a VST3 host's handler attached. */
    struct HostRig
    {
        HostRig()
        {
            rig.processor->addListener (&log);
            rig.platform().hostProgramNotice.setIComponentHandler (static_cast<Steinberg::Vst::IComponentHandler*> (&vst));
        }

        ~HostRig()
        {
            rig.platform().hostProgramNotice.setIComponentHandler (nullptr);
            rig.processor->removeListener (&log);
        }

        /** Runs blocks and timer ticks until no fade is pending. */
        void settle()
        {
            auto& platform = rig.platform();
            for (int i = 0; i < 200 && platform.gate.done.load() != platform.gate.requested.load(); ++i)
            {
                rig.runBlock();
                platform.timerCallback();
            }
        }

        PlatformRig rig;
        HostLog log;
        VstHost vst { log };
    };

    float factoryValue (int index, const char* id)
    {
        auto rig = PlatformRig();
        return static_cast<float> (static_cast<double> (
            presets::resolveValues (rig.processor->parameters, presets::valuesOf (presets::factoryList()[(size_t) index]))[id]));
    }
}

//==============================================================================
TEST_F (HostPrograms, EveryWholeStateChangeTellsTheHostOfItsProgramAfterItsParameters)
{
    // A host marks the program it shows as modified when a parameter changes after it was told
    // of the program; so each change below must reach it as parameters first, then one program
    // notice (the framework's own, then the VST3 program list and a value re-read). Only a load
    // the host asked for sets its parameters outside change gestures: nobody touched a control.
    struct Case
    {
        const char* what;
        std::function<void (HostRig&)> before;
        std::function<void (HostRig&)> change;
        int program;
        bool gestures;
    };

    const Case cases[] {
        { "a factory preset from the editor", {}, [] (HostRig& h) { h.rig.platform().loadFactory (5, true); }, 5, true },
        { "a preset step", {}, [] (HostRig& h) { h.rig.platform().step (1); }, 1, true },
        { "a program the host asked for", {}, [] (HostRig& h) { h.rig.processor->setCurrentProgram (7); }, 7, false },
        { "a program the host asked for while audio runs", [] (HostRig& h) { h.rig.runBlock(); },
          [] (HostRig& h) { h.rig.processor->setCurrentProgram (9); h.settle(); }, 9, false },
        { "the undo of a load", [] (HostRig& h) { h.rig.platform().loadFactory (5, true); }, [] (HostRig& h) { h.rig.platform().undo(); }, 0, false },
        { "its redo", [] (HostRig& h) { h.rig.platform().loadFactory (5, true); h.rig.platform().undo(); },
          [] (HostRig& h) { h.rig.platform().redo(); }, 5, false },
        { "a switch back to slot A", [] (HostRig& h) {
              h.rig.platform().loadFactory (5, true);
              h.rig.platform().selectSlot (1);
              h.rig.platform().loadFactory (8, true); }, [] (HostRig& h) { h.rig.platform().selectSlot (0); }, 5, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostRig host;

        if (c.before)
            c.before (host);

        host.log.heard.clear();
        c.change (host);

        auto& log = host.log;
        EXPECT_EQ (host.rig.processor->getCurrentProgram(), c.program);
        EXPECT_GT (log.count (Heard::value), 0);
        ASSERT_EQ (log.count (Heard::program), 1);
        EXPECT_GT (log.last (Heard::program), log.last (Heard::value)) << "told of the program before its last parameter";
        EXPECT_EQ (log.heard[(size_t) log.last (Heard::program)].index, c.program);

        ASSERT_EQ (log.count (Heard::programList), 1);
        EXPECT_EQ (log.heard[(size_t) log.last (Heard::programList)].index, c.program);
        EXPECT_GT (log.last (Heard::programList), log.last (Heard::value));
        EXPECT_GT (log.last (Heard::valuesReread), log.last (Heard::value));

        // Undo and redo replay the parameter tree, which sets parameters without gestures.
        if (c.gestures)
        {
            EXPECT_EQ (log.count (Heard::gestureBegin), log.count (Heard::value));
        }
        else if (std::strncmp (c.what, "a program", 9) == 0)
        {
            EXPECT_EQ (log.count (Heard::gestureBegin) + log.count (Heard::gestureEnd), 0);
        }
    }
}

TEST_F (HostPrograms, TheHostsProgramLoadSetsTheProgramsValues)
{
    HostRig host;
    host.rig.runBlock();
    host.rig.processor->setCurrentProgram (12);
    host.settle();

    EXPECT_EQ (host.rig.platform().getPresetName(), presets::factoryList()[12].name);
    for (const auto* id : { "mode", "time", "feedback", "mix", "drive" })
        EXPECT_FLOAT_EQ (host.rig.plain (id), factoryValue (12, id)) << id;
    EXPECT_EQ (host.rig.processor->undoManager.getUndoDescription(), "Preset: " + presets::factoryList()[12].name);
}

TEST_F (HostPrograms, UserPresetsAndFilesLeaveTheHostOnTheLastProgramWhichItCanLoadAgain)
{
    HostRig host;
    auto& platform = host.rig.platform();
    platform.loadFactory (5, true);
    const auto mine = save ("Mine", 77.0f);

    // The host's program list has no entry for a user preset: it keeps showing program 5 and
    // hears of no program change, only of the parameters (its program is now modified).
    host.log.heard.clear();
    ASSERT_TRUE (platform.loadUserPreset (mine));
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::user);
    EXPECT_EQ (host.rig.processor->getCurrentProgram(), 5);
    EXPECT_EQ (host.log.count (Heard::program), 0);
    EXPECT_EQ (host.log.count (Heard::programList), 0);
    EXPECT_GT (host.log.count (Heard::value), 0);

    // Asking for the program it shows loads it again, once.
    host.rig.processor->setCurrentProgram (5);
    EXPECT_EQ (platform.getPresetName(), presets::factoryList()[5].name);
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::factory);
    EXPECT_FLOAT_EQ (host.rig.plain ("feedback"), factoryValue (5, "feedback"));
    const auto steps = host.rig.processor->undoManager.getUndoDescriptions().size();
    host.rig.processor->setCurrentProgram (5);
    EXPECT_EQ (host.rig.processor->undoManager.getUndoDescriptions().size(), steps) << "the program already loaded is not loaded twice";

    // A file from outside the presets folder: the same.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morvin-host-program.morvin");
    ASSERT_TRUE (presets::writePresetFile (file, preset ("Outside", 91.0f)));
    platform.loadFactory (9, true);
    ASSERT_TRUE (platform.loadFile (file));
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::file);
    EXPECT_EQ (host.rig.processor->getCurrentProgram(), 9);
    file.deleteFile();
}

TEST_F (HostPrograms, TheNoticeLetsGoOfTheHostsHandler)
{
    HostLog log;
    VstHost vst (log);

    {
        sundrel::HostProgramNotice notice;
        notice.setIComponentHandler (static_cast<Steinberg::Vst::IComponentHandler*> (&vst));
        EXPECT_EQ (vst.references, 2) << "one reference for each interface it uses";
        notice.setIComponentHandler (nullptr);
        EXPECT_EQ (vst.references, 0);
        notice.programChanged (3);
        EXPECT_TRUE (log.heard.empty()) << "no handler, nobody to tell";
        notice.setIComponentHandler (static_cast<Steinberg::Vst::IComponentHandler*> (&vst));
    }

    EXPECT_EQ (vst.references, 0);
}
