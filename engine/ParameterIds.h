#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvin
{

    /** Position of each automatable parameter in the layout; hosts list them in this order. */
    // clang-format off
enum class Param : std::size_t
{
    mode, routing, heads, pitch, lofi, time, division, sync, feel, ratioR,
    swing, push, feedback, timeFx, lowCut, highCut, reso, drive, age, bright,
    duck, smart, duckRelease, clear, duckSource, throwOn, throwArm, freeze, send, space,
    size, width, mix, output, spill, bypass,
    count
};
    // clang-format on

    inline constexpr std::size_t numParameters = static_cast<std::size_t> (Param::count);

    /** The parameter ids, in layout order. Every subsystem addresses a parameter by these. */
    inline constexpr std::array<std::string_view, numParameters> parameterIds {
        "mode", "routing", "heads", "pitch", "lofi", "time", "division", "sync", "feel", "ratioR",
        "swing", "push", "feedback", "timeFx", "lowCut", "highCut", "reso", "drive", "age", "bright",
        "duck", "smart", "duckRelease", "clear", "duckSource", "throw", "throwArm", "freeze", "send", "space",
        "size", "width", "mix", "output", "spill", "bypass"
    };

    constexpr std::size_t index (Param p) noexcept { return static_cast<std::size_t> (p); }
    constexpr std::string_view idOf (Param p) noexcept { return parameterIds[index (p)]; }

    /** The id as a null-terminated text (every id is a literal), for interfaces that take one. */
    constexpr const char* idText (Param p) noexcept { return parameterIds[index (p)].data(); }

    /** Plain (not normalised) values of every parameter, indexed by Param. */
    using ParameterValues = std::array<float, numParameters>;

} // namespace morvin
