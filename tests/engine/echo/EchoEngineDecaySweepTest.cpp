#include "tests/engine/echo/LoopDecay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace morvin::test;
using morvin::EchoMode;
using morvin::Routing;

// The decay per repeat against the knob, for every mode, space 0, 35, 50 and 100 % and
// feedback 50, 90, 95 and 100 % (resonance 0, drive 0, one head, age 2). Space 0 runs at a
// 100 ms delay; with space, at 1.5 s and size 0 (a 0.4 s T60), so that each repeat's smear has
// died within its window and a window's energy is one pass's.
// - Space 0, in every mode but Diffuse: within 0.5 dB of the knob (20 log10 of the feedback,
//   feedback^0.37 in BBD; Reverse spreads each repeat over two delays, see
//   reversedDecayPerDelayDb), and at 100 % the repeats hold: no more than 0.2 dB per repeat and
//   no growth. Before, Tape fell 0.4 dB per repeat too fast at 95 % and 0.77 dB at 100 %.
// - Space 100 %: within 1 dB of the knob (BBD's filters fall to 1.5 kHz at a 1.5 s delay, and
//   the space's smear adds to Reverse's spread).
// - Space 35 and 50 % and Diffuse (whose space runs at 35 % or more): one pass of the dry
//   repeat and the space's lossless output adds to cos + sin of the mix angle where the two meet
//   in phase (1.375 at 35 %, 1.414 at 50 %), but the space's swinging rotations keep no
//   frequency in phase for long: pass after pass a frequency gains about 0.61 of that excess
//   at 35 % and 0.55 at 50 % (measured at 99 % feedback: 40 Hz in 2 s loops holds its level
//   there). The loop comes down by a little more than that, 1 + share (cos + sin - 1) with a
//   share of 0.64 at 35 % and 0.6 from 50 %, over what the loudest frequency may keep: at
//   90 % the repeats fall no more than 1 dB per repeat beyond the knob (they fell 1.2 to 1.9 dB
//   beyond it with the whole of cos + sin taken), and at 50 and 95 % no more than
//   20 log10(fb^0.5 / (fb lift)) dB beyond it, the most that keeps the loudest frequency
//   falling. They must fall, never grow.
TEST (EchoEngineLoop, DecayPerRepeatFollowsTheKnob)
{
    for (const auto mode : allModes)
        for (const float space : { 0.0f, 0.35f, 0.5f, 1.0f })
            for (const float feedback : { 0.5f, 0.9f, 0.95f, 1.0f })
            {
                auto s = modeDefaults (mode, samples (space > 0.0f ? 1.5 : 0.1));
                s.routing = Routing::stereo;
                s.space = space;
                s.size = 0.0f;
                s.feedback = feedback;
                const auto measured = decayPerRepeatDb (s);

                const auto law = mode == EchoMode::bbd ? std::pow (static_cast<double> (feedback), 0.37) : static_cast<double> (feedback);
                const auto knob = mode == EchoMode::reverse ? reversedDecayPerDelayDb (law) : -20.0 * std::log10 (law);
                const auto label = ::testing::Message() << "mode " << morvin::code (mode) << ", space " << space << ", feedback " << feedback
                                                        << ": " << measured << " dB per repeat, knob " << knob;
                const auto mix = mode == EchoMode::diffuse ? 0.35 + 0.65 * static_cast<double> (space) : static_cast<double> (space);
                if (mix == 0.0)
                {
                    if (feedback < 1.0f)
                        EXPECT_NEAR (measured, knob, 0.5) << label;
                    else
                        EXPECT_TRUE (measured >= -0.05 && measured <= 0.2) << label;
                }
                else if (mix == 1.0)
                {
                    EXPECT_NEAR (measured, knob, 1.0) << label;
                }
                else
                {
                    const auto angle = mix * std::numbers::pi / 2.0;
                    const auto share = mix <= 0.35 ? 0.64 : (mix >= 0.5 ? 0.6 : 0.64 - 0.04 * (mix - 0.35) / 0.15);
                    const auto lift = 1.0 + share * (std::cos (angle) + std::sin (angle) - 1.0);
                    const auto needed = std::max (0.0, 20.0 * std::log10 (law * lift / std::sqrt (law)));
                    EXPECT_GT (measured, 0.0) << label;
                    EXPECT_LT (measured, knob + (feedback == 0.9f ? 1.0 : needed + 0.5)) << label;
                }
            }
}
