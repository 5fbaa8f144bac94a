#pragma once

#include <juce_core/juce_core.h>

namespace Steinberg
{
    class FUnknown;
}

namespace sundrel
{

    namespace detail
    {
        class HeldLoop;
    }

    /** Keeps a Linux VST3 host's run loop (its IRunLoop) referenced by this module from the first
        instance that the host gives it to until a turn of that loop which began after the last such
        instance had gone.

        Why: a host's loop may run, in one turn, every callback it found ready when the turn began.
        The framework's own VST3 hosting registers a plug-in's descriptors through a run-loop object
        that all its host contexts share and that dies with the last of them, and the last is the one
        the module's factory keeps. A host that deletes our last instance and lets the module go
        inside a turn in which our descriptors were ready frees that object while the turn still has
        our descriptors' callbacks to run, and they run on freed memory. A reference of our own, given
        back only in a later turn, keeps the object until that turn is over.

        How a later turn is known: when the last instance goes, a descriptor of our own (an eventfd
        with a count in it) is registered with the host's loop; the first turn that reports it ready
        began after the registration, so nothing of the turn in which the instance went is left. The
        reference is given back on the host's own timer after that (never from inside the host's
        descriptor callback, which is still walking its handlers then). The host calls the timer on
        its loop after the module may have been unloaded, so the module keeps itself loaded from the
        first hold on.

        A host whose loop never turns again keeps the reference (nothing is called on it after
        that); a host without a run loop (and every other format) gets no hold at all.

        Any thread: leases are taken and ended on the thread the host makes and deletes instances on
        (its message thread, as a rule), and the host's loop calls the hold's handlers on its own. */
    class HostLoopHold final
    {
    public:
        /** An instance's share of the hold: while any lease on a loop lives, the loop is kept. */
        class Lease final
        {
        public:
            Lease() = default;
            ~Lease();

            Lease (Lease&& other) noexcept;
            Lease& operator= (Lease&& other) noexcept;

            /** True when the host had a run loop to hold. */
            bool holds() const noexcept { return held != nullptr; }

        private:
            friend class HostLoopHold;
            explicit Lease (detail::HeldLoop* heldLoop) noexcept : held (heldLoop) {}

            void end();

            detail::HeldLoop* held = nullptr;

            JUCE_DECLARE_NON_COPYABLE (Lease)
        };

        /** A lease on the run loop of `hostContext` (the host application the framework's VST3 client
            hands over); an empty lease when it is null or has no run loop. */
        static Lease lease (Steinberg::FUnknown* hostContext);

        /** How many host run loops the module holds now (leased, or waiting for a later turn). */
        static int numHeldLoops();

        HostLoopHold() = delete;
    };

} // namespace sundrel
