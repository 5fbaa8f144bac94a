#pragma once

#include "state/HostLoopHold.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg
{
    class FUnknown;
    namespace Vst
    {
        class IComponentHandler;
        class IUnitHandler;
    }
}

namespace sundrel
{

    /** Tells a VST3 host that the plug-in's current program changed, in the two ways hosts listen
        for besides the program parameter the framework's VST3 client moves itself: the program
        list's notification (IUnitHandler::notifyProgramListChange), which hosts that show a preset
        box follow and take as "this program is now loaded, unmodified", and a request to re-read
        every parameter value (restartComponent with kParamValuesChanged), which hosts take as
        values that come with the program rather than as edits.

        The framework's VST3 client hands over the host's component handler through
        setIComponentHandler; in any other format nothing is handed over and programChanged does
        nothing.

        The host application it hands over through setIHostApplication gives the instance its lease
        on the host's run loop (HostLoopHold), which it keeps as long as it lives. Message thread
        only. */
    class HostProgramNotice final : public juce::VST3ClientExtensions
    {
    public:
        HostProgramNotice() = default;
        ~HostProgramNotice() override;

        void setIComponentHandler (Steinberg::FUnknown* handler) override;
        void setIHostApplication (Steinberg::FUnknown* host) override;

        /** Message thread: tells the host that program `index` of the program list is now loaded. */
        void programChanged (int index);

        /** The framework's VST3 client names its one program list after its program parameter,
            whose id is the four characters "prst". */
        static constexpr int programListId = 0x70727374;

    private:
        void release();

        Steinberg::Vst::IComponentHandler* componentHandler = nullptr;
        Steinberg::Vst::IUnitHandler* unitHandler = nullptr;
        HostLoopHold::Lease hostLoop;

        JUCE_DECLARE_NON_COPYABLE (HostProgramNotice)
    };

} // namespace sundrel
