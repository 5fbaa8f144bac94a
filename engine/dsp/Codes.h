#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

/*  MORVIN's choices as types: the echo mode, the routing, the time effect, the preset's bank
    and the result of a preset save. Each keeps the number it has always had, since that number
    is what parameters, preset files and saved states hold: code() gives it back at those edges
    and the ...Of() functions read it from there, with the same clamping the engine has always
    applied. Defined here, at the bottom of the house, so that every layer can name them.
    Plain constants; any thread. */
namespace morvin
{

    /** The echo engine's character; the "mode" parameter's choice index. */
    enum class EchoMode : int32_t
    {
        tape = 0,
        bbd = 1,
        digital = 2,
        diffuse = 3,
        reverse = 4
    };

    /** How the two sides' echoes travel; the "routing" parameter's choice index. */
    enum class Routing : int32_t
    {
        stereo = 0,
        pingPong = 1,
        dual = 2
    };

    /** How a read head moves to a new delay time; the "timeFx" parameter's choice index. */
    enum class TimeFx : int32_t
    {
        glide = 0,
        jump = 1,
        fade = 2
    };

    /** Where the current preset comes from: the factory list, the user's presets folder, or a
        ".morvin" file elsewhere (or a user preset since deleted). */
    enum class PresetBank : int32_t
    {
        factory = 0,
        user = 1,
        file = 2
    };

    /** The result of saving a user preset. */
    enum class SaveResult : int32_t
    {
        saved = 0,
        alreadyExists = 1,
        noLegalName = 2,
        writeFailed = 3
    };

    /** The number a code is stored and shown as. */
    template <typename Code>
    constexpr int code (Code c) noexcept requires std::is_enum_v<Code>
    {
        return static_cast<int> (c);
    }

    /** The mode for a choice index; out-of-range indices are clamped to the nearest mode. */
    constexpr EchoMode echoModeOf (int index) noexcept
    {
        return static_cast<EchoMode> (std::clamp (index, 0, 4));
    }

    /** The routing for a choice index; anything but Stereo or Dual is ping-pong, the default. */
    constexpr Routing routingOf (int index) noexcept
    {
        return index == 0 ? Routing::stereo : (index == 2 ? Routing::dual : Routing::pingPong);
    }

    /** The time effect for a choice index; out-of-range indices are clamped. */
    constexpr TimeFx timeFxOf (int index) noexcept
    {
        return static_cast<TimeFx> (std::clamp (index, 0, 2));
    }

} // namespace morvin
