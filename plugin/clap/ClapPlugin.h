#pragma once

#include "plugin/clap/ClapApi.h"
#include "plugin/clap/ClapMessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace morvin::clap
{
    /** The module's one plug-in descriptor. */
    const clap_plugin_descriptor_t& descriptor();

    /** One CLAP plug-in instance: the host's clap_plugin around one framework processor (the
        plug-in's createPluginFilter()). It translates the host's activation, audio ports, events,
        parameters, state and window into the processor's own calls, and reports the processor's
        own parameter changes back to the host.

        Threads follow the CLAP contract: the host's main thread is the framework's message
        thread (the framework is initialised in init()), and process(), reset() and, while active,
        flush() run on the host's audio thread, where nothing allocates. */
    class ClapPlugin final : private juce::AudioProcessorListener,
                             private juce::ComponentListener
    {
    public:
        /** Any thread; touches neither the host nor the framework. */
        explicit ClapPlugin (const clap_host_t* host);
        ~ClapPlugin() override;

        const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

        /** The wrapped processor once init() has run; main thread. */
        juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }

    private:
        struct Parameter
        {
            juce::RangedAudioParameter* parameter = nullptr;
            clap_id id = CLAP_INVALID_ID;
            int index = 0;
            double minimum = 0.0, maximum = 1.0, defaultValue = 0.0;
            clap_param_info_flags flags = 0;
        };

        /** A parameter change made inside the plug-in, waiting to be told to the host. */
        struct OutgoingChange
        {
            uint16_t type = CLAP_EVENT_PARAM_VALUE;
            int index = 0;
            double value = 0.0;
        };

        /** Single-producer, single-consumer queue of changes for the host; no allocation. */
        class ChangeQueue
        {
        public:
            bool push (const OutgoingChange& change) noexcept;
            template <typename Fn>
            void drain (Fn&& send) noexcept;

        private:
            static constexpr int capacity = 1024;
            juce::AbstractFifo fifo { capacity };
            std::array<OutgoingChange, capacity> items {};
        };

        /** The threads inside a scope of one kind (a host change being applied, a process or
            flush call), each marked by its id in a slot of its own. Atomics of the instance
            rather than thread-local storage, which a module loaded at run time allocates on a
            thread's first use: no allocation, no lock. A thread that finds every slot taken
            stays unmarked. */
        class ThreadMarks
        {
        public:
            class Scope
            {
            public:
                explicit Scope (ThreadMarks& marks) noexcept;
                ~Scope();

            private:
                ThreadMarks& marks;
                std::atomic<std::thread::id>* taken = nullptr;

                JUCE_DECLARE_NON_COPYABLE (Scope)
            };

            bool holdsCurrentThread() const noexcept;

        private:
            std::array<std::atomic<std::thread::id>, 8> slots {};
        };

        /** The host's transport, seen by the processor as its play head. Audio thread only. */
        class TransportPlayHead final : public juce::AudioPlayHead
        {
        public:
            void update (const clap_event_transport_t* transport) noexcept;
            juce::Optional<PositionInfo> getPosition() const override { return position; }

        private:
            juce::Optional<PositionInfo> position;
        };

        // clap_plugin
        bool init();
        void destroy();
        bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
        void deactivate();
        void reset();
        clap_process_status process (const clap_process_t& process);
        void onMainThread();
        static const void* extension (const char* extensionId);

        // processing
        void handleEvent (const clap_event_header_t& event);
        void applyHostValue (const clap_event_param_value_t& event);
        void addNote (uint8_t status, int16_t channel, int16_t key, double velocity);
        void renderSegment (uint32_t start, uint32_t length);
        void sendOutgoingChanges (const clap_output_events_t* out);
        void flush (const clap_input_events_t* in, const clap_output_events_t* out);

        // parameters
        const Parameter* findParameter (clap_id id, void* cookie) const noexcept;
        bool getParameterInfo (uint32_t index, clap_param_info_t& info) const;
        bool getParameterValue (clap_id id, double& value) const;
        bool valueToText (clap_id id, double value, char* display, uint32_t size) const;
        bool textToValue (clap_id id, const char* display, double& value) const;

        // state
        bool saveState (const clap_ostream_t& stream);
        bool loadState (const clap_istream_t& stream);

        // audio and note ports
        static uint32_t audioPortCount (bool isInput);
        static bool audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info);
        static uint32_t notePortCount (bool isInput);
        static bool notePortInfo (uint32_t index, bool isInput, clap_note_port_info_t& info);

        uint32_t tailSamples() const;

        // editor
        static bool isGuiApiSupported (const char* api, bool isFloating);
        bool createGui (const char* api, bool isFloating);
        void destroyGui();
        bool setGuiScale (double scale);
        bool getGuiSize (uint32_t& width, uint32_t& height) const;
        bool canResizeGui() const;
        bool getGuiResizeHints (clap_gui_resize_hints_t& hints) const;
        bool adjustGuiSize (uint32_t& width, uint32_t& height) const;
        bool setGuiSize (uint32_t width, uint32_t height);
        bool setGuiParent (const clap_window_t& window);
        bool showGui (bool shouldShow);

        // framework callbacks
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
        void tellHostOfUncollectedChanges();

        void queueChange (const OutgoingChange& change);
        static ClapPlugin& from (const clap_plugin_t* p) { return *static_cast<ClapPlugin*> (p->plugin_data); }

        template <typename Extension>
        const Extension* hostExtension (const char* id) const
        {
            return host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
        }

        const clap_host_t* host;
        clap_plugin_t plugin {};

        const clap_host_params_t* hostParams = nullptr;
        const clap_host_state_t* hostState = nullptr;
        const clap_host_gui_t* hostGui = nullptr;

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
        std::unique_ptr<MessageLoop> messageLoop;
        std::unique_ptr<juce::AudioProcessor> processor;
        std::vector<Parameter> parameters;

        bool active = false;
        double sampleRate = 44100.0;
        uint32_t maxFrames = 0;
        int bufferChannels = 2;
        std::array<float*, 2> outputChannels {};
        juce::AudioBuffer<float> sidechain, discardedOutput;
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;
        TransportPlayHead playHead;

        ChangeQueue changesFromAudioThread, changesFromOtherThreads;
        ThreadMarks applyingHostChange; // the host's own change: not reported back
        ThreadMarks processing;         // inside process() or flush(): changes are sent at its end
        std::atomic<bool> stateDirty { false }, parameterInfoChanged { false };
        std::atomic<bool> changesUncollected { false }; // main-thread changes no process() or flush() has taken yet
        uint32_t changesUncollectedSinceMs = 0;         // main thread
        std::unique_ptr<juce::TimedCallback> uncollectedChangesCheck;

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        double guiScale = 1.0;
        bool resizingFromHost = false;

        JUCE_DECLARE_NON_COPYABLE (ClapPlugin)
    };
}
