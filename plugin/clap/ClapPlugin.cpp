/*
 * Wraps a JUCE audio processor as a CLAP plugin. The constructor fills the clap_plugin_t
 * callbacks, and extension() hands the host static tables for ports, parameters, state, latency,
 * tail, GUI, timers and file descriptors; each callback finds its instance through the plugin
 * pointer. The host calls init, then activate, then process or flush, then deactivate, then
 * destroy. init builds a parameter table whose hashed ids and entry addresses (cookies) are shared
 * by parameter info, incoming values and outgoing events. Changes the processor raises are queued
 * per thread and sent in the next process or flush, with a timed rescan as fallback; ThreadMarks
 * stop the host's own values from echoing back.
 */
#include "plugin/clap/ClapPlugin.h"

#include "engine/MorvinProcessor.h"
#include "services/Version.h"
#include "ui/DisplayAtoms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace morvin::clap
{
    namespace
    {
        // The list ends with nullptr, which is how a host finds its end; the descriptor below
        // points at this array.
        const char* const features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY,
                                       CLAP_PLUGIN_FEATURE_STEREO, nullptr };

        // Kept at namespace scope so the pointer stored in plugin.desc and the reference returned
        // by descriptor() stay valid while the library is loaded. The two empty strings fill the
        // descriptor's manual and support URL fields.
        const clap_plugin_descriptor_t morvinDescriptor {
            CLAP_VERSION_INIT,
            "com.zarndsp.morvin",
            "MORVIN",
            "Zarn DSP",
            "https://zarndsp.com",
            "",
            "",
            morvin::versionText,
            "Stereo Echo Processor",
            const_cast<const char**> (features),
        };

        // Audio ports and note ports are reported through separate extensions, so the note port
        // may reuse id 0 without clashing with the main audio port.
        constexpr clap_id mainPortId = 0;
        constexpr clap_id sidechainPortId = 1;
        constexpr clap_id notePortId = 0;

        // How long changes made on the main thread may wait for the host's process() or flush()
        // before the host is told of them by a rescan of the values, and how often that is looked
        // at. Longer than any block a host processes (8192 frames at 44.1 kHz last 186 ms).
        constexpr uint32_t uncollectedLimitMs = 500;
        // The first uncollected change records its time and starts the timer, so with 500 and 100
        // the rescan comes on the tick between about 500 and 600 ms after that change.
        constexpr int uncollectedCheckMs = 100;

        /** A stable parameter id from the parameter's text id: FNV-1a, kept below 2^31 so that
            it is never CLAP_INVALID_ID and survives hosts that store ids as signed numbers. */
        clap_id stableIdFor (const juce::String& parameterId)
        {
            // The FNV offset basis; each byte is folded in by xor first and multiply by the FNV
            // prime second.
            uint32_t hash = 2166136261u;
            for (auto* c = parameterId.toRawUTF8(); *c != 0; ++c)
            {
                // The byte is widened through uint8_t so that UTF-8 bytes above 127 are hashed as
                // positive values rather than sign-extended.
                hash ^= static_cast<uint8_t> (*c);
                hash *= 16777619u;
            }
            // Clearing the top bit keeps the result below CLAP_INVALID_ID (0xffffffff): a hash of
            // 0xffffffff becomes 0x7fffffff. Two different text ids can still share a hash, which
            // init checks for.
            return hash & 0x7fffffffu;
        }

        // Writes text as a null-terminated UTF-8 string into a fixed host buffer of size bytes.
        void copyText (char* destination, uint32_t size, const juce::String& text)
        {
            // A null buffer or one of zero bytes has no room even for the terminator, so nothing
            // is written.
            if (destination == nullptr || size == 0)
                return;

            text.copyToUTF8 (destination, size);
        }

        /** The plain value a parameter holds, read without a round trip through its normalised
            form where the parameter class allows it. */
        double plainValueOf (const juce::RangedAudioParameter& p)
        {
            // Each JUCE parameter class keeps its own plain value; a choice reports its index, so
            // its plain range is 0 to count - 1, matching the range reported to the host.
            if (const auto* f = dynamic_cast<const juce::AudioParameterFloat*> (&p))
                return static_cast<double> (f->get());
            if (const auto* c = dynamic_cast<const juce::AudioParameterChoice*> (&p))
                return static_cast<double> (c->getIndex());
            if (const auto* b = dynamic_cast<const juce::AudioParameterBool*> (&p))
                return b->get() ? 1.0 : 0.0;
            if (const auto* i = dynamic_cast<const juce::AudioParameterInt*> (&p))
                return static_cast<double> (i->get());
            // Any other ranged parameter goes through its normalised value and back.
            return static_cast<double> (p.convertFrom0to1 (p.getValue()));
        }

    }

    // Hands out the same static descriptor that every instance stores in plugin.desc.
    const clap_plugin_descriptor_t& descriptor()
    {
        return morvinDescriptor;
    }

    //==============================================================================
    ClapPlugin::ThreadMarks::Scope::Scope (ThreadMarks& marksToUse) noexcept : marks (marksToUse)
    {
        // The scope claims the first free slot for this thread with a compare-exchange, so threads
        // racing for slots never share one.
        const auto self = std::this_thread::get_id();

        for (auto& slot : marks.slots)
        {
            // An empty thread id marks a free slot; compare_exchange_strong overwrites expected on
            // failure, so it is reset for each slot.
            auto expected = std::thread::id {};

            if (slot.compare_exchange_strong (expected, self))
            {
                // If every slot is held the loop ends with taken still unset, and this thread is
                // not marked for the scope's lifetime.
                taken = &slot;
                return;
            }
        }
    }

    // Frees only the slot this scope claimed; a nested scope on the same thread holds its own
    // slot, so the outer mark survives the inner one ending.
    ClapPlugin::ThreadMarks::Scope::~Scope()
    {
        if (taken != nullptr)
            taken->store (std::thread::id {});
    }

    // True while any open scope on this thread holds a slot; used by queueChange and
    // audioProcessorChanged to tell where a change comes from.
    bool ClapPlugin::ThreadMarks::holdsCurrentThread() const noexcept
    {
        const auto self = std::this_thread::get_id();
        return std::any_of (slots.begin(), slots.end(), [self] (const auto& slot) { return slot.load() == self; });
    }

    //==============================================================================
    bool ClapPlugin::ChangeQueue::push (const OutgoingChange& change) noexcept
    {
        // Reserves one slot; when the ring is full the change is dropped and false is returned.
        const auto scope = fifo.write (1);
        if (scope.blockSize1 < 1)
            return false;

        // The item is stored while the write scope is open; the reader only sees the slot once the
        // scope ends at return.
        items[static_cast<size_t> (scope.startIndex1)] = change;
        return true;
    }

    template <typename Fn>
    void ClapPlugin::ChangeQueue::drain (Fn&& send) noexcept
    {
        // Takes everything ready at this moment; forEach visits both halves of a wrapped range in
        // order, so changes leave in the order they were pushed.
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([&] (int i) { send (items[static_cast<size_t> (i)]); });
    }

    // Rebuilds the play head position from one CLAP transport record.
    void ClapPlugin::TransportPlayHead::update (const clap_event_transport_t* transport) noexcept
    {
        if (transport == nullptr)
        {
            // Without a transport the position is cleared, so the processor sees no tempo or
            // position rather than the previous block's.
            position = {};
            return;
        }

        // Built from a fresh record each time: a field whose flag is absent drops out instead of
        // keeping an earlier value.
        PositionInfo info;
        const auto flags = transport->flags;

        if ((flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
            info.setBpm (transport->tempo);

        if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
            info.setTimeSignature (TimeSignature { transport->tsig_num, transport->tsig_denom });

        if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        {
            // Beat times are fixed point scaled by CLAP_BEATTIME_FACTOR, so a value of 4 × factor
            // reads as 4.0 quarter notes.
            const auto beats = [] (clap_beattime t) { return static_cast<double> (t) / static_cast<double> (CLAP_BEATTIME_FACTOR); };
            info.setPpqPosition (beats (transport->song_pos_beats));
            info.setPpqPositionOfLastBarStart (beats (transport->bar_start));
            info.setBarCount (transport->bar_number);
            info.setLoopPoints (LoopPoints { beats (transport->loop_start_beats), beats (transport->loop_end_beats) });
        }

        // Seconds use the same fixed point scheme with CLAP_SECTIME_FACTOR.
        if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
            info.setTimeInSeconds (static_cast<double> (transport->song_pos_seconds) / static_cast<double> (CLAP_SECTIME_FACTOR));

        // These three are always set, so a missing flag reads as false rather than unknown.
        info.setIsPlaying ((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
        info.setIsRecording ((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
        info.setIsLooping ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);

        position = info;
    }

    //==============================================================================
    ClapPlugin::ClapPlugin (const clap_host_t* hostToUse) : host (hostToUse)
    {
        // plugin is the clap_plugin_t the host holds; plugin_data carries this object's address
        // back on every callback, and each lambda forwards to the matching member.
        plugin.desc = &morvinDescriptor;
        plugin.plugin_data = this;
        plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
        plugin.destroy = [] (const clap_plugin_t* p) { from (p).destroy(); };
        plugin.activate = [] (const clap_plugin_t* p, double sr, uint32_t minFrames, uint32_t maxFramesCount) { return from (p).activate (sr, minFrames, maxFramesCount); };
        plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
        // Nothing is set up or torn down here: process only checks that activate succeeded.
        plugin.start_processing = [] (const clap_plugin_t*) { return true; };
        plugin.stop_processing = [] (const clap_plugin_t*) {};
        plugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
        // A null process record is answered with an error instead of being forwarded.
        plugin.process = [] (const clap_plugin_t* p, const clap_process_t* pr) { return pr != nullptr ? from (p).process (*pr) : CLAP_PROCESS_ERROR; };
        plugin.get_extension = [] (const clap_plugin_t*, const char* id) { return extension (id); };
        plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThread(); };
    }

    // The host ends an instance through destroy(), which deletes it after releasing everything in
    // order.
    ClapPlugin::~ClapPlugin() = default;

    // Returns false when the processor cannot be created or its parameters cannot be mapped to
    // CLAP; the instance is then not usable.
    bool ClapPlugin::init()
    {
        // Before the framework opens its display: on a desktop without a window manager its
        // first window would otherwise raise an X error that ends a host keeping Xlib's
        // default error handler.
        zarn::prepareDisplayAtoms();
        // The framework stays alive for the instance and is released last in destroy, after the
        // processor that needs it.
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

        // Each host extension may be missing, so every later use checks for null first.
        hostParams = hostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
        hostState = hostExtension<clap_host_state_t> (CLAP_EXT_STATE);
        hostGui = hostExtension<clap_host_gui_t> (CLAP_EXT_GUI);

        // Sets the wrapper type that the next processor created will report.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // createPluginFilter is JUCE's global hook for making the plugin's processor; a null
        // result fails init.
        processor.reset (createPluginFilter());
        if (processor == nullptr)
            return false;

        // Transport from process() reaches the processor through this play head.
        processor->setPlayHead (&playHead);

        // The table mirrors the processor's parameter list in order, so a JUCE parameter index is
        // also an index into parameters; the listener callbacks rely on this.
        const auto& list = processor->getParameters();
        parameters.reserve (static_cast<size_t> (list.size()));

        for (int i = 0; i < list.size(); ++i)
        {
            // A parameter without a normalisable range cannot be reported with a plain minimum and
            // maximum, so any such parameter fails init.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
            if (ranged == nullptr)
                return false;

            Parameter p;
            p.parameter = ranged;
            p.index = i;
            p.id = stableIdFor (ranged->getParameterID());
            const auto& range = ranged->getNormalisableRange();
            p.minimum = static_cast<double> (range.start);
            p.maximum = static_cast<double> (range.end);
            // The default starts as the normalised default taken back to plain units; the step
            // below may replace it.
            p.defaultValue = static_cast<double> (ranged->convertFrom0to1 (ranged->getDefaultValue()));

            // The framework keeps defaults normalised; a fresh parameter still holds its default
            // in plain form, which spares the host a value that is off by a rounding error.
            if (const auto current = plainValueOf (*ranged); ranged->convertTo0to1 (static_cast<float> (current)) == ranged->getDefaultValue())
                p.defaultValue = current;

            if (ranged->isAutomatable())
                p.flags |= CLAP_PARAM_IS_AUTOMATABLE;
            // Discrete and boolean parameters take whole steps only, which the host learns from
            // CLAP_PARAM_IS_STEPPED.
            if (ranged->isDiscrete() || ranged->isBoolean())
                p.flags |= CLAP_PARAM_IS_STEPPED;
            // The bypass parameter is always reported as stepped, whatever its own class says.
            if (ranged == processor->getBypassParameter())
                p.flags |= CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED;

            parameters.push_back (p);
        }

        // Ids must be unique for the host to address parameters at all.
        for (size_t i = 0; i < parameters.size(); ++i)
            for (size_t j = i + 1; j < parameters.size(); ++j)
                if (parameters[i].id == parameters[j].id)
                    return false;

        // The listener is added only once the table is complete, so a callback never indexes a
        // partial table.
        processor->addListener (this);
        messageLoop = std::make_unique<MessageLoop> (*host);
        // The timer is made here but runs only after a main-thread change is queued.
        uncollectedChangesCheck = std::make_unique<juce::TimedCallback> ([this] { tellHostOfUncollectedChanges(); });
        return true;
    }

    // Releases in order: audio first, then the editor while the processor still exists, the timer,
    // the listener and play head, the message loop, the processor and finally the framework.
    void ClapPlugin::destroy()
    {
        if (active)
            deactivate();

        destroyGui();
        uncollectedChangesCheck.reset();

        if (processor != nullptr)
        {
            processor->removeListener (this);
            processor->setPlayHead (nullptr);
        }

        messageLoop.reset();
        processor.reset();
        framework.reset();
        // The clap_plugin_t the host holds lives inside this object, so nothing may touch it or
        // any member after this line.
        delete this;
    }

    // Sizes every buffer once for maxFramesCount so that process never allocates; the minimum
    // frame count is not used.
    bool ClapPlugin::activate (double newSampleRate, uint32_t, uint32_t maxFramesCount)
    {
        // A rate the processor does not run at is refused here, before anything is sized from it.
        if (processor == nullptr || active || ! MorvinProcessor::supportsSampleRate (newSampleRate) || maxFramesCount == 0
            || maxFramesCount > static_cast<uint32_t> (std::numeric_limits<int>::max()))
            return false;

        // The ports a CLAP host sees are fixed: main stereo in and out and a stereo sidechain.
        juce::AudioProcessor::BusesLayout layout;
        // Input 0 is the main stereo input; each further input bus the processor has is also set
        // to stereo.
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        for (int i = 1; i < processor->getBusCount (true); ++i)
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());

        // A layout the processor refuses fails activation before any state changes.
        if (! processor->setBusesLayout (layout))
            return false;

        sampleRate = newSampleRate;
        maxFrames = maxFramesCount;
        // The cast is in range because counts above the int maximum were refused above.
        const auto frames = static_cast<int> (maxFrames);

        // With stereo main and sidechain inputs and a stereo output this is 4, the number of
        // channel pointers renderSegment builds.
        bufferChannels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        sidechain.setSize (2, frames);
        sidechain.clear();
        discardedOutput.setSize (2, frames);
        // Room for MIDI bytes is reserved ahead so that adding events during process does not
        // allocate.
        midi.ensureSize (4096);
        midi.clear();

        processor->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        processor->setRateAndBufferSizeDetails (sampleRate, frames);
        processor->prepareToPlay (sampleRate, frames);
        // Set last, so a failed activation leaves the instance inactive and process keeps refusing
        // blocks.
        active = true;
        return true;
    }

    // Safe to call when inactive; destroy calls it only when active.
    void ClapPlugin::deactivate()
    {
        if (! active)
            return;

        processor->releaseResources();
        active = false;
    }

    void ClapPlugin::reset()
    {
        if (processor == nullptr)
            return;

        // The callback lock keeps the reset from running in the middle of a processBlock, which
        // process calls under the same lock.
        const juce::ScopedLock lock (processor->getCallbackLock());
        processor->reset();
        midi.clear();
    }

    //==============================================================================
    clap_process_status ClapPlugin::process (const clap_process_t& p)
    {
        // Buffers were sized for maxFrames in activate, so a larger block has nowhere to go and is
        // refused.
        if (! active || p.frames_count > maxFrames)
            return CLAP_PROCESS_ERROR;

        // At least two channel pointer slots must exist; the pointers themselves may still be
        // null.
        if (p.audio_outputs_count < 1 || p.audio_outputs == nullptr || p.audio_outputs[0].data32 == nullptr
            || p.audio_outputs[0].channel_count < 2)
            return CLAP_PROCESS_ERROR;

        // Marks this thread so that parameter changes raised during processing go to the
        // audio-thread queue.
        const ThreadMarks::Scope inside (processing);
        const auto frames = p.frames_count;
        const auto bytes = sizeof (float) * frames;

        // A host may leave channel pointers of its buffers null: such an output is rendered into
        // memory of our own and dropped, such an input is silence. A block of no frames has no
        // audio to move at all.
        for (uint32_t ch = 0; ch < 2; ++ch)
        {
            auto* given = p.audio_outputs[0].data32[ch];
            // The discarded buffer was sized in activate, so it is large enough for any accepted
            // block.
            outputChannels[ch] = given != nullptr ? given : discardedOutput.getWritePointer (static_cast<int> (ch));
        }

        // Asking for a channel past the last one returns the last: channel 1 of a mono input reads
        // data32[0], so a mono source feeds both sides.
        const auto channelOf = [] (const clap_audio_buffer_t* buffer, uint32_t ch) -> const float* {
            if (buffer == nullptr || buffer->data32 == nullptr || buffer->channel_count == 0)
                return nullptr;

            return buffer->data32[std::min (ch, buffer->channel_count - 1)];
        };

        // Input 0 is the main input and input 1 the sidechain, matching audioPortInfo.
        const auto* mainIn = p.audio_inputs_count >= 1 && p.audio_inputs != nullptr ? &p.audio_inputs[0] : nullptr;
        const auto* sideIn = p.audio_inputs_count >= 2 && p.audio_inputs != nullptr ? &p.audio_inputs[1] : nullptr;

        for (uint32_t ch = 0; ch < 2 && frames > 0; ++ch)
        {
            // Main input into the output channels (the processor works in place).
            if (const auto* source = channelOf (mainIn, ch))
            {
                // With in-place buffers the input already sits in the output, and memcpy does not
                // allow source and destination to be the same memory.
                if (source != outputChannels[ch])
                    std::memcpy (outputChannels[ch], source, bytes);
            }
            else
            {
                std::memset (outputChannels[ch], 0, bytes);
            }

            // The sidechain is copied: the host's input buffers are read-only.
            if (const auto* source = channelOf (sideIn, ch))
                sidechain.copyFrom (static_cast<int> (ch), 0, source, static_cast<int> (frames));
            else
                sidechain.clear (static_cast<int> (ch), 0, static_cast<int> (frames));
        }

        // The record from the process header comes first; a transport event in the list can
        // replace it for the rest of the block.
        playHead.update (p.transport);

        // Held for the whole event loop so that reset cannot run between segments.
        const juce::ScopedLock lock (processor->getCallbackLock());

        // Events split the block: each takes effect at its own sample offset.
        const auto* in = p.in_events;
        // An event list lacking either function is treated as empty.
        const auto count = (in != nullptr && in->size != nullptr && in->get != nullptr) ? in->size (in) : 0u;
        // next is the index of the first event not yet handled; position is the first frame not
        // yet rendered.
        uint32_t next = 0;
        uint32_t position = 0;

        // For a 256-frame block with events at 0 and 100, the first pass handles the event at 0
        // and renders frames 0 to 99, the second handles the event at 100 and renders 100 to 255.
        while (position < frames)
        {
            // Events are taken in list order until one lies after position; any event whose time
            // is already passed is applied at once.
            for (; next < count; ++next)
            {
                const auto* event = in->get (in, next);
                if (event == nullptr)
                    continue;
                // The event is left for a later pass, and its time ends the current segment.
                if (event->time > position)
                    break;
                handleEvent (*event);
            }

            // The segment runs to the next non-null event or the block's end; that event's time is
            // past position, so each pass moves forward.
            auto end = frames;
            for (auto i = next; i < count; ++i)
                if (const auto* event = in->get (in, i))
                {
                    end = std::min (end, event->time);
                    break;
                }

            // A suspended processor yields silence for the segment, and notes meant for it are
            // dropped.
            if (processor->isSuspended())
            {
                for (auto* channel : outputChannels)
                    std::memset (channel + position, 0, sizeof (float) * (end - position));
                midi.clear();
            }
            else
            {
                renderSegment (position, end - position);
            }

            position = end;
        }

        // Events at or past the block's end (or in an empty block) still count.
        for (; next < count; ++next)
            if (const auto* event = in->get (in, next))
                handleEvent (*event);

        // MIDI is never passed on to the host; only queued parameter changes are sent, in the same
        // block.
        midi.clear();
        sendOutgoingChanges (p.out_events);
        return CLAP_PROCESS_CONTINUE;
    }

    // The processor renders in place, so the main input was already copied into the output
    // channels before this is called.
    void ClapPlugin::renderSegment (uint32_t start, uint32_t length)
    {
        // The segment is a view into the output channels and the sidechain copy.
        float* channels[4] { outputChannels[0] + start, outputChannels[1] + start, sidechain.getWritePointer (0, static_cast<int> (start)),
                             sidechain.getWritePointer (1, static_cast<int> (start)) };

        // Channels 0 and 1 are the main input and output and 2 and 3 the sidechain, the order JUCE
        // gives a stereo main bus followed by a stereo sidechain bus.
        block.setDataToReferTo (channels, std::min (bufferChannels, 4), static_cast<int> (length));
        processor->processBlock (block, midi);
        // Every MIDI event is added at offset 0, the start of the segment it belongs to, so it
        // must be cleared before the next segment.
        midi.clear();
    }

    void ClapPlugin::handleEvent (const clap_event_header_t& event)
    {
        // Only core CLAP events are understood; events of other spaces are skipped.
        if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
            return;

        switch (event.type)
        {
            case CLAP_EVENT_PARAM_VALUE:
                // Each case checks the declared size before reading the event as its full type, so
                // a shorter event is never read past its end.
                if (event.size >= sizeof (clap_event_param_value_t))
                    applyHostValue (reinterpret_cast<const clap_event_param_value_t&> (event));
                break;

            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_NOTE_CHOKE:
            {
                if (event.size < sizeof (clap_event_note_t))
                    break;

                const auto& note = reinterpret_cast<const clap_event_note_t&> (event);
                // Note and MIDI events on any port other than the single note port are ignored.
                if (note.port_index != 0)
                    break;

                // A choke of one key is sent as a note-off for that key; only a choke of every key
                // (key -1) takes the branch below.
                if (event.type == CLAP_EVENT_NOTE_ON)
                    addNote (0x90, note.channel, note.key, note.velocity);
                else if (event.type == CLAP_EVENT_NOTE_OFF || note.key >= 0)
                    addNote (0x80, note.channel, note.key, 0.0);
                else
                {
                    // A choke of every key: all notes off on the given channel (or all channels).
                    for (int16_t ch = 0; ch < 16; ++ch)
                        if (note.channel < 0 || note.channel == ch)
                        {
                            // Status 0xb0 with the channel is a control change, and controller 123
                            // is the MIDI All Notes Off message.
                            const uint8_t bytes[] { static_cast<uint8_t> (0xb0 | ch), 123, 0 };
                            midi.addEvent (bytes, 3, 0);
                        }
                }
                break;
            }

            case CLAP_EVENT_MIDI:
            {
                if (event.size < sizeof (clap_event_midi_t))
                    break;

                const auto& m = reinterpret_cast<const clap_event_midi_t&> (event);
                // Only channel messages pass (status 0x80 to 0xef); system messages and stray data
                // bytes are dropped.
                if (m.port_index != 0 || m.data[0] < 0x80 || m.data[0] >= 0xf0)
                    break;

                // The length follows from the status byte: 0xc0 (program change) gives 2 bytes,
                // 0x90 gives 3.
                const auto length = juce::MidiMessage::getMessageLengthFromFirstByte (m.data[0]);
                midi.addEvent (m.data, length, 0);
                break;
            }

            case CLAP_EVENT_TRANSPORT:
                if (event.size >= sizeof (clap_event_transport_t))
                    playHead.update (&reinterpret_cast<const clap_event_transport_t&> (event));
                break;

            default:
                break;
        }
    }

    // Builds one three-byte MIDI note message; a channel or key outside MIDI's range, including
    // the CLAP wildcard -1, is dropped.
    void ClapPlugin::addNote (uint8_t status, int16_t channel, int16_t key, double velocity)
    {
        if (channel < 0 || channel > 15 || key < 0 || key > 127)
            return;

        // A CLAP note-on always presses a key, even at velocity 0; in MIDI a velocity of 0 would
        // read as a release, so the lowest MIDI velocity stands in for it.
        auto v = static_cast<int> (std::lround (std::clamp (velocity, 0.0, 1.0) * 127.0));
        if (status == 0x90)
            v = std::max (v, 1);

        // status | channel puts the channel in the low nibble: note-on on channel 3 is 0x93.
        const uint8_t bytes[] { static_cast<uint8_t> (status | channel), static_cast<uint8_t> (key), static_cast<uint8_t> (v) };
        midi.addEvent (bytes, 3, 0);
    }

    void ClapPlugin::applyHostValue (const clap_event_param_value_t& event)
    {
        // The cookie, when given, spares a search through the table.
        const auto* p = findParameter (event.param_id, event.cookie);
        if (p == nullptr || ! std::isfinite (event.value))
            return;

        // Values are clamped to the advertised range first: with a range of 0 to 10, a host value
        // of 12 is applied as 10.
        const auto plain = static_cast<float> (std::clamp (event.value, p->minimum, p->maximum));
        const auto normalised = p->parameter->convertTo0to1 (plain);

        // Listener callbacks raised by the two calls below run on this thread while the mark is
        // held, so queueChange drops them instead of echoing the host's own value back.
        const ThreadMarks::Scope applying (applyingHostChange);
        p->parameter->setValue (normalised);
        p->parameter->sendValueChangedMessageToListeners (normalised);
    }

    // Applies host parameter values outside process; note and other events in the list are
    // ignored.
    void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out)
    {
        if (processor == nullptr)
            return;

        // Marked as processing so that changes raised here go to the audio-thread queue and leave
        // with the same call.
        const ThreadMarks::Scope inside (processing);

        if (in != nullptr && in->size != nullptr && in->get != nullptr)
        {
            const auto count = in->size (in);
            for (uint32_t i = 0; i < count; ++i)
                if (const auto* event = in->get (in, i))
                    if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE
                        && event->size >= sizeof (clap_event_param_value_t))
                        applyHostValue (*reinterpret_cast<const clap_event_param_value_t*> (event));
        }

        // Changes queued earlier leave through the host's output list even when no input events
        // came.
        sendOutgoingChanges (out);
    }

    // Turns queued changes into CLAP events on the host's output list, other threads' changes
    // first.
    void ClapPlugin::sendOutgoingChanges (const clap_output_events_t* out)
    {
        if (out == nullptr || out->try_push == nullptr)
            return;

        const auto send = [this, out] (const OutgoingChange& change) {
            // The index was range-checked in queueChange, so it addresses an existing entry.
            const auto& p = parameters[static_cast<size_t> (change.index)];

            if (change.type == CLAP_EVENT_PARAM_VALUE)
            {
                clap_event_param_value_t e {};
                e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                e.param_id = p.id;
                // The entry's address is given as cookie, which findParameter accepts back.
                e.cookie = const_cast<Parameter*> (&p);
                // -1 in each of these fields means the value is not tied to one note, port,
                // channel or key.
                e.note_id = -1;
                e.port_index = -1;
                e.channel = -1;
                e.key = -1;
                e.value = change.value;
                out->try_push (out, &e.header);
            }
            else
            {
                // Gesture begin and end events carry only the parameter id.
                clap_event_param_gesture_t e {};
                e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 };
                e.param_id = p.id;
                out->try_push (out, &e.header);
            }
        };

        changesFromOtherThreads.drain (send);
        changesFromAudioThread.drain (send);
        // Clearing the flag lets the timer stop at its next tick without a rescan.
        changesUncollected = false;
    }

    //==============================================================================
    const ClapPlugin::Parameter* ClapPlugin::findParameter (clap_id id, void* cookie) const noexcept
    {
        // A cookie is trusted only as the address of an entry of our own table: it is compared
        // as a number, and nothing is read through it before it has been found there.
        if (cookie != nullptr && ! parameters.empty())
        {
            // Example: with entries of 40 bytes, a cookie 80 bytes past the table start gives
            // index 2, and that entry is returned only if its id equals id.
            const auto address = reinterpret_cast<std::uintptr_t> (cookie);
            const auto first = reinterpret_cast<std::uintptr_t> (parameters.data());
            const auto offset = address - first;

            // A cookie below the table, between entries or past the last entry is rejected, and
            // the search below by id decides.
            if (address >= first && offset % sizeof (Parameter) == 0 && offset / sizeof (Parameter) < parameters.size())
                if (const auto& p = parameters[offset / sizeof (Parameter)]; p.id == id)
                    return &p;
        }

        // Linear search over the table; ids are unique, as init checked.
        for (const auto& p : parameters)
            if (p.id == id)
                return &p;

        return nullptr;
    }

    // Describes one table entry; min, max and default are in plain units, the same units as every
    // value exchanged with the host.
    bool ClapPlugin::getParameterInfo (uint32_t index, clap_param_info_t& info) const
    {
        if (index >= parameters.size())
            return false;

        const auto& p = parameters[index];
        info = {};
        info.id = p.id;
        info.flags = p.flags;
        info.cookie = const_cast<Parameter*> (&p);
        // The name is cut to CLAP_NAME_SIZE - 1 characters, leaving room for the terminator.
        copyText (info.name, sizeof (info.name), p.parameter->getName (CLAP_NAME_SIZE - 1));
        // No module path is reported, so the host lists the parameters without grouping.
        copyText (info.module, sizeof (info.module), {});
        info.min_value = p.minimum;
        info.max_value = p.maximum;
        info.default_value = p.defaultValue;
        return true;
    }

    bool ClapPlugin::getParameterValue (clap_id id, double& value) const
    {
        const auto* p = findParameter (id, nullptr);
        if (p == nullptr)
            return false;

        // Read in plain units, matching the range given in getParameterInfo.
        value = plainValueOf (*p->parameter);
        return true;
    }

    bool ClapPlugin::valueToText (clap_id id, double value, char* display, uint32_t size) const
    {
        const auto* p = findParameter (id, nullptr);
        if (p == nullptr || display == nullptr || size == 0 || ! std::isfinite (value))
            return false;

        // Out-of-range values are clamped first, so the text shown is the text of the nearest
        // legal value.
        const auto normalised = p->parameter->convertTo0to1 (static_cast<float> (std::clamp (value, p->minimum, p->maximum)));
        // The text is asked for at no more than the buffer's size, capped at 1024 characters, and
        // copyText cuts it to fit.
        copyText (display, size, p->parameter->getText (normalised, static_cast<int> (std::min<uint32_t> (size, 1024))));
        return true;
    }

    bool ClapPlugin::textToValue (clap_id id, const char* display, double& value) const
    {
        const auto* p = findParameter (id, nullptr);
        if (p == nullptr || display == nullptr)
            return false;

        // getValueForText answers in normalised form; the clamp below maps it to the nearest end
        // of the range if it lies outside.
        const auto normalised = p->parameter->getValueForText (juce::String::fromUTF8 (display));
        const auto plain = static_cast<double> (p->parameter->convertFrom0to1 (std::clamp (normalised, 0.0f, 1.0f)));
        if (! std::isfinite (plain))
            return false;

        value = plain;
        return true;
    }

    //==============================================================================
    bool ClapPlugin::saveState (const clap_ostream_t& stream)
    {
        if (processor == nullptr || stream.write == nullptr)
            return false;

        // The whole state is produced in memory before any of it is written.
        juce::MemoryBlock data;
        processor->getStateInformation (data);

        const auto* bytes = static_cast<const char*> (data.getData());
        uint64_t written = 0;

        while (written < data.getSize())
        {
            // A stream may take fewer bytes than offered, so the rest is written in further calls
            // until all is out.
            const auto n = stream.write (&stream, bytes + written, data.getSize() - written);
            // A write of zero bytes makes no progress and counts as failure, as does a negative
            // count.
            if (n <= 0)
                return false;
            written += static_cast<uint64_t> (n);
        }

        return true;
    }

    bool ClapPlugin::loadState (const clap_istream_t& stream)
    {
        if (processor == nullptr || stream.read == nullptr)
            return false;

        // Read no further than the largest state the processor reads: a stream that never ends
        // is refused without holding more than that.
        constexpr auto limit = static_cast<size_t> (sundrel::Platform::maxStateBytes) + 1;
        juce::MemoryBlock data;
        char chunk[4096];

        // Reading stops once the limit is reached; each read adds at most one chunk, so at most
        // one chunk beyond the limit is held.
        while (data.getSize() < limit)
        {
            const auto n = stream.read (&stream, chunk, sizeof (chunk));
            if (n < 0)
                return false;
            if (n == 0)
                break;
            // A stream that claims more bytes than the chunk holds has only the chunk's size
            // appended.
            data.append (chunk, static_cast<size_t> (std::min<int64_t> (n, static_cast<int64_t> (sizeof (chunk)))));
        }

        // With a maximum of 1000 bytes the limit is 1001: a 1000-byte state ends on a zero read
        // and passes, a 1001-byte one is refused.
        if (data.getSize() >= limit)
            return false;

        // The processor checks the block before anything parses it, and says whether it took it:
        // the host must learn when a state it handed over was refused.
        bool accepted = false;

        {
            // The host's own state: neither its values nor the program notice the processor
            // sends while reading it are reported back (see audioProcessorChanged).
            const ThreadMarks::Scope applying (applyingHostChange);

            // Only the processor's own class says whether it took the state; any other processor
            // is counted as accepting it.
            if (auto* morvin = dynamic_cast<MorvinProcessor*> (processor.get()))
            {
                accepted = morvin->loadState (data.getData(), static_cast<int> (data.getSize()));
            }
            else
            {
                processor->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
                accepted = true;
            }
        }

        // No rescan follows: the host that hands a state over reads the values back itself. A
        // rescan from inside its own load would have it compare them with the copy it keeps
        // while it is still restoring that copy (a project with MORVIN away from its defaults
        // would open as changed), and re-read its parameter list in the middle of building it.
        return accepted;
    }

    //==============================================================================
    uint32_t ClapPlugin::audioPortCount (bool isInput)
    {
        // The host always sees two stereo inputs (main and sidechain) and one stereo output.
        return isInput ? 2u : 1u;
    }

    bool ClapPlugin::audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info)
    {
        // Index 0 is the main port and index 1 the sidechain, which only inputs have.
        if (index >= audioPortCount (isInput))
            return false;

        info = {};
        info.channel_count = 2;
        info.port_type = CLAP_PORT_STEREO;

        if (index == 0)
        {
            info.id = mainPortId;
            info.flags = CLAP_AUDIO_PORT_IS_MAIN;
            // The main input and output form an in-place pair, so they may share memory, which
            // process allows for when it copies input to output.
            info.in_place_pair = mainPortId;
            copyText (info.name, sizeof (info.name), isInput ? "Input" : "Output");
        }
        else
        {
            info.id = sidechainPortId;
            // The sidechain has no main flag and no in-place partner.
            info.in_place_pair = CLAP_INVALID_ID;
            copyText (info.name, sizeof (info.name), "Sidechain");
        }

        return true;
    }

    // One note input and no note output: MIDI leaves the processor nowhere.
    uint32_t ClapPlugin::notePortCount (bool isInput)
    {
        return isInput ? 1u : 0u;
    }

    bool ClapPlugin::notePortInfo (uint32_t index, bool isInput, clap_note_port_info_t& info)
    {
        if (! isInput || index != 0)
            return false;

        info = {};
        info.id = notePortId;
        // Both CLAP note events and raw MIDI are read by handleEvent.
        info.supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info.preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyText (info.name, sizeof (info.name), "MIDI In");
        return true;
    }

    // Converts the processor's tail in seconds to samples at the rate given to activate.
    uint32_t ClapPlugin::tailSamples() const
    {
        if (processor == nullptr)
            return 0;

        const auto seconds = processor->getTailLengthSeconds();
        // An endless tail is reported as the largest int32.
        if (std::isinf (seconds))
            return static_cast<uint32_t> (std::numeric_limits<int32_t>::max());
        // Written as a negated comparison so that NaN as well as zero and negative tails give 0.
        if (! (seconds > 0.0))
            return 0;

        // Rounded up so the tail is never cut short: 2.5 s at 48000 Hz gives 120000 samples,
        // 0.00001 s gives 1.
        const auto samples = std::ceil (seconds * sampleRate);
        return samples >= static_cast<double> (std::numeric_limits<int32_t>::max())
                   ? static_cast<uint32_t> (std::numeric_limits<int32_t>::max())
                   : static_cast<uint32_t> (samples);
    }

    //==============================================================================
    void ClapPlugin::queueChange (const OutgoingChange& change)
    {
        // A change raised while this thread applies a host value or a host state is the host's own
        // and is not sent back.
        if (applyingHostChange.holdsCurrentThread() || change.index < 0 || change.index >= static_cast<int> (parameters.size()))
            return;

        // Changes made during process or flush go out in the same call, so nothing more is needed.
        if (processing.holdsCurrentThread())
        {
            changesFromAudioThread.push (change);
            return;
        }

        changesFromOtherThreads.push (change);

        // Marked before the request: a host may flush from inside it.
        if (uncollectedChangesCheck != nullptr && juce::MessageManager::existsAndIsCurrentThread() && ! changesUncollected.exchange (true))
        {
            changesUncollectedSinceMs = juce::Time::getMillisecondCounter();
            uncollectedChangesCheck->startTimer (uncollectedCheckMs);
        }

        // Asks the host to call flush or process soon so the queued change is delivered.
        if (hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush (host);
    }

    // Timer callback that falls back to a rescan when queued changes wait too long.
    void ClapPlugin::tellHostOfUncollectedChanges()
    {
        if (! changesUncollected.load())
        {
            uncollectedChangesCheck->stopTimer();
            return;
        }

        // Unsigned subtraction stays correct when the millisecond counter wraps around.
        if (juce::Time::getMillisecondCounter() - changesUncollectedSinceMs < uncollectedLimitMs)
            return;

        // A host that has started processing may stop calling process() when its track stops,
        // without stop_processing, and then answer request_flush with nothing: the changes would
        // wait for the next playback. It learns the values from a rescan instead; the events
        // still reach it whenever it processes again.
        changesUncollected = false;
        uncollectedChangesCheck->stopTimer();

        if (hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    }

    // JUCE reports the new value normalised; the host is given it in plain units.
    void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
    {
        if (index < 0 || index >= static_cast<int> (parameters.size()))
            return;

        const auto* p = parameters[static_cast<size_t> (index)].parameter;
        queueChange ({ CLAP_EVENT_PARAM_VALUE, index, static_cast<double> (p->convertFrom0to1 (newValue)) });
    }

    void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        queueChange ({ CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0 });
    }

    void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
    {
        queueChange ({ CLAP_EVENT_PARAM_GESTURE_END, index, 0.0 });
    }

    void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
    {
        // The processor announces a new program when it reads a state; the host's own state.load
        // must not come back to it as a change of the project.
        if (applyingHostChange.holdsCurrentThread())
            return;

        // Flags are set here on any thread and acted on in onMainThread, which the host calls
        // after request_callback.
        if (details.parameterInfoChanged)
            parameterInfoChanged = true;
        if (details.nonParameterStateChanged || details.programChanged)
            stateDirty = true;

        if ((details.parameterInfoChanged || details.nonParameterStateChanged || details.programChanged)
            && host->request_callback != nullptr)
            host->request_callback (host);
    }

    // Runs on the host's main thread in answer to request_callback.
    void ClapPlugin::onMainThread()
    {
        if (messageLoop != nullptr)
            messageLoop->syncDescriptors();

        // exchange(false) reads and clears each flag at once, so a change that arrives during the
        // call is kept for the next callback.
        if (parameterInfoChanged.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (host, CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_VALUES);

        if (stateDirty.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
            hostState->mark_dirty (host);
    }

    //==============================================================================
    bool ClapPlugin::isGuiApiSupported (const char* api, bool isFloating)
    {
        // Only an editor embedded in an X11 window is offered.
        return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
    }

    bool ClapPlugin::createGui (const char* api, bool isFloating)
    {
        // One editor at a time; a second create fails until destroyGui.
        if (processor == nullptr || editor != nullptr || ! isGuiApiSupported (api, isFloating) || ! processor->hasEditor())
            return false;

        editor.reset (processor->createEditorIfNeeded());
        if (editor == nullptr)
            return false;

        // The scale the host set before the editor existed is applied now.
        editor->setScaleFactor (static_cast<float> (guiScale));
        // The listener lets componentMovedOrResized pass the editor's own resizes to the host.
        editor->addComponentListener (this);
        return true;
    }

    // Idempotent: does nothing when no editor exists, which destroy relies on.
    void ClapPlugin::destroyGui()
    {
        if (editor == nullptr)
            return;

        // The listener goes first, so hiding and detaching the editor cannot send a resize request
        // to the host.
        editor->removeComponentListener (this);
        editor->setVisible (false);
        if (editor->isOnDesktop())
            editor->removeFromDesktop();

        // The processor is told before the editor is deleted.
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    bool ClapPlugin::setGuiScale (double scale)
    {
        // Zero, negative, NaN and infinite scales are refused; NaN fails the first test because
        // comparisons with it are false.
        if (! (scale > 0.0) || ! std::isfinite (scale))
            return false;

        guiScale = scale;
        if (editor != nullptr)
        {
            // resizingFromHost stays set only for this call, so the resize it causes is not sent
            // back to the host as a request.
            const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
            editor->setScaleFactor (static_cast<float> (scale));
        }
        return true;
    }

    bool ClapPlugin::getGuiSize (uint32_t& width, uint32_t& height) const
    {
        if (editor == nullptr)
            return false;

        // Sizes go to the host in physical pixels: an editor of 400 by 300 at scale 1.5 is
        // reported as 600 by 450, never below 1.
        width = static_cast<uint32_t> (std::max (1L, std::lround (editor->getWidth() * guiScale)));
        height = static_cast<uint32_t> (std::max (1L, std::lround (editor->getHeight() * guiScale)));
        return true;
    }

    bool ClapPlugin::canResizeGui() const
    {
        return editor != nullptr && editor->isResizable();
    }

    bool ClapPlugin::getGuiResizeHints (clap_gui_resize_hints_t& hints) const
    {
        if (! canResizeGui())
            return false;

        hints = {};
        hints.can_resize_horizontally = true;
        hints.can_resize_vertically = true;

        if (const auto* constrainer = editor->getConstrainer())
        {
            // A fixed ratio goes to the host as a fraction over 1000: a ratio of 1.6 becomes
            // 1600:1000.
            const auto ratio = constrainer->getFixedAspectRatio();
            if (ratio > 0.0)
            {
                hints.preserve_aspect_ratio = true;
                hints.aspect_ratio_width = static_cast<uint32_t> (std::lround (ratio * 1000.0));
                hints.aspect_ratio_height = 1000;
            }
        }

        return true;
    }

    bool ClapPlugin::adjustGuiSize (uint32_t& width, uint32_t& height) const
    {
        if (! canResizeGui())
            return false;

        // Host pixels become editor units before the constrainer sees them: at scale 2, 801 pixels
        // round to 401 units and go back as 802 pixels.
        auto bounds = juce::Rectangle<int> (static_cast<int> (std::lround (width / guiScale)),
                                            static_cast<int> (std::lround (height / guiScale)));

        if (auto* constrainer = editor->getConstrainer())
        {
            const auto current = editor->getLocalBounds();
            // The four flags say the bottom and right edges move and the top and left stay, as
            // when dragging from the lower right corner.
            constrainer->checkBounds (bounds, current, juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                                      false, false, true, true);
        }

        width = static_cast<uint32_t> (std::max (1L, std::lround (bounds.getWidth() * guiScale)));
        height = static_cast<uint32_t> (std::max (1L, std::lround (bounds.getHeight() * guiScale)));
        return true;
    }

    bool ClapPlugin::setGuiSize (uint32_t width, uint32_t height)
    {
        if (editor == nullptr)
            return false;

        // A non-resizable editor still gets the size the host gives, unadjusted.
        auto w = width, h = height;
        if (canResizeGui())
            adjustGuiSize (w, h);

        const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
        editor->setSize (static_cast<int> (std::lround (w / guiScale)), static_cast<int> (std::lround (h / guiScale)));
        return true;
    }

    bool ClapPlugin::setGuiParent (const clap_window_t& window)
    {
        if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0 || window.x11 == 0)
            return false;

        // Hidden before embedding; the host shows it through showGui.
        editor->setVisible (false);
        // The X11 window id is passed as the native parent handle.
        editor->addToDesktop (0, reinterpret_cast<void*> (window.x11));
        // Reports whether embedding took effect rather than assuming it did.
        return editor->isOnDesktop();
    }

    bool ClapPlugin::showGui (bool shouldShow)
    {
        if (editor == nullptr)
            return false;

        editor->setVisible (shouldShow);
        return true;
    }

    void ClapPlugin::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
    {
        // Only the editor's own resizes are forwarded; resizes the host caused are skipped through
        // resizingFromHost.
        if (! wasResized || resizingFromHost || &component != editor.get() || hostGui == nullptr || hostGui->request_resize == nullptr)
            return;

        uint32_t w = 0, h = 0;
        if (getGuiSize (w, h))
            hostGui->request_resize (host, w, h);
    }

    //==============================================================================
    const void* ClapPlugin::extension (const char* extensionId)
    {
        // The tables are static and shared by every instance; each callback finds its instance
        // through the plugin pointer it is given.
        if (extensionId == nullptr)
            return nullptr;

        // Port layouts are fixed, so these callbacks ignore which instance asks.
        static const clap_plugin_audio_ports_t audioPorts {
            [] (const clap_plugin_t*, bool isInput) { return audioPortCount (isInput); },
            [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) { return info != nullptr && audioPortInfo (index, isInput, *info); },
        };

        static const clap_plugin_note_ports_t notePorts {
            [] (const clap_plugin_t*, bool isInput) { return notePortCount (isInput); },
            [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) { return info != nullptr && notePortInfo (index, isInput, *info); },
        };

        // The entries follow the field order of clap_plugin_params_t, since aggregate
        // initialisation matches by position.
        static const clap_plugin_params_t params {
            [] (const clap_plugin_t* p) { return static_cast<uint32_t> (from (p).parameters.size()); },
            [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) { return info != nullptr && from (p).getParameterInfo (index, *info); },
            [] (const clap_plugin_t* p, clap_id id, double* value) { return value != nullptr && from (p).getParameterValue (id, *value); },
            [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) { return from (p).valueToText (id, value, display, size); },
            [] (const clap_plugin_t* p, clap_id id, const char* display, double* value) { return value != nullptr && from (p).textToValue (id, display, *value); },
            [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { from (p).flush (in, out); },
        };

        static const clap_plugin_state_t state {
            [] (const clap_plugin_t* p, const clap_ostream_t* s) { return s != nullptr && from (p).saveState (*s); },
            [] (const clap_plugin_t* p, const clap_istream_t* s) { return s != nullptr && from (p).loadState (*s); },
        };

        // No latency is reported.
        static const clap_plugin_latency_t latency {
            [] (const clap_plugin_t*) -> uint32_t { return 0; },
        };

        static const clap_plugin_tail_t tail {
            [] (const clap_plugin_t* p) { return from (p).tailSamples(); },
        };

        // The entries follow the field order of clap_plugin_gui_t; the embedded X11 window is the
        // preferred and only API.
        static const clap_plugin_gui_t gui {
            [] (const clap_plugin_t*, const char* api, bool isFloating) { return isGuiApiSupported (api, isFloating); },
            [] (const clap_plugin_t*, const char** api, bool* isFloating) {
                // Null output pointers are refused before anything is written through them.
                if (api == nullptr || isFloating == nullptr)
                    return false;
                *api = CLAP_WINDOW_API_X11;
                *isFloating = false;
                return true;
            },
            [] (const clap_plugin_t* p, const char* api, bool isFloating) { return from (p).createGui (api, isFloating); },
            [] (const clap_plugin_t* p) { from (p).destroyGui(); },
            [] (const clap_plugin_t* p, double scale) { return from (p).setGuiScale (scale); },
            [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return w != nullptr && h != nullptr && from (p).getGuiSize (*w, *h); },
            [] (const clap_plugin_t* p) { return from (p).canResizeGui(); },
            [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { return hints != nullptr && from (p).getGuiResizeHints (*hints); },
            [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return w != nullptr && h != nullptr && from (p).adjustGuiSize (*w, *h); },
            [] (const clap_plugin_t* p, uint32_t w, uint32_t h) { return from (p).setGuiSize (w, h); },
            [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && from (p).setGuiParent (*window); },
            [] (const clap_plugin_t*, const clap_window_t*) { return false; },
            [] (const clap_plugin_t*, const char*) {},
            [] (const clap_plugin_t* p) { return from (p).showGui (true); },
            [] (const clap_plugin_t* p) { return from (p).showGui (false); },
        };

        // Host timer and file descriptor events are passed to the message loop, if it exists.
        static const clap_plugin_timer_support_t timerSupport {
            [] (const clap_plugin_t* p, clap_id timerId) {
                if (auto& loop = from (p).messageLoop)
                    loop->onTimer (timerId);
            },
        };

        static const clap_plugin_posix_fd_support_t fdSupport {
            [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) {
                if (auto& loop = from (p).messageLoop)
                    loop->onFd (fd);
            },
        };

        // Ids are compared as C strings; an unknown id yields null, which tells the host the
        // extension is absent.
        const auto is = [extensionId] (const char* name) { return std::strcmp (extensionId, name) == 0; };

        if (is (CLAP_EXT_AUDIO_PORTS)) return &audioPorts;
        if (is (CLAP_EXT_NOTE_PORTS)) return &notePorts;
        if (is (CLAP_EXT_PARAMS)) return &params;
        if (is (CLAP_EXT_STATE)) return &state;
        if (is (CLAP_EXT_LATENCY)) return &latency;
        if (is (CLAP_EXT_TAIL)) return &tail;
        if (is (CLAP_EXT_GUI)) return &gui;
        if (is (CLAP_EXT_TIMER_SUPPORT)) return &timerSupport;
        if (is (CLAP_EXT_POSIX_FD_SUPPORT)) return &fdSupport;
        return nullptr;
    }
}
