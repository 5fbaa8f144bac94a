#pragma once

namespace sundrel
{

    /** Where the platform reads the time, in milliseconds as a double. The audio thread reads it once
        per block, so an implementation must be lock-free and allocation-free. Tests substitute a
        clock they move by hand, so the fade and time-out rules run without sleeping. */
    class MillisecondClock
    {
    public:
        virtual ~MillisecondClock() = default;
        virtual double nowMs() const noexcept = 0;

        /** The framework's high-resolution millisecond counter. */
        static const MillisecondClock& system() noexcept;
    };

} // namespace sundrel
