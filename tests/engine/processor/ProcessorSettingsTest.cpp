/*
 * Checks how MorvinProcessor turns parameter values and host information into engine settings, and
 * which bus layouts it accepts. FixedTempo is a play head that reports a tempo only while bpm
 * holds one, so a test can switch the host tempo on and off between calls to readSettings. Raw
 * parameter values are also overwritten with NaN and infinity to check that the settings and
 * readParameterValues stay finite.
 */
#include "engine/MorvinProcessor.h"
#include "tests/engine/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using morvin::EngineSettings;
using morvin_test::setPlain;

namespace
{
    struct FixedTempo final : juce::AudioPlayHead
    {
        // Empty means the host reports no tempo.
        std::optional<double> bpm;

        juce::Optional<PositionInfo> getPosition() const override
        {
            // Only the tempo is filled in; every other position field stays unset.
            PositionInfo info;
            if (bpm)
                info.setBpm (*bpm);
            return info;
        }
    };
}

TEST (ProcessorSettings, SyncedDelayFollowsTheHostTempoAndRate)
{
    MorvinProcessor p;
    p.prepareToPlay (44100.0, 512);

    FixedTempo head;
    head.bpm = 100.0;
    // The processor holds a pointer to head, so it is cleared at the end before head goes out of
    // scope.
    p.setPlayHead (&head);

    EngineSettings s;
    p.readSettings (s);
    // 1/8 dotted at 100 bpm: 600 ms x 0.75 = 450 ms = 19845 samples at 44.1 kHz.
    EXPECT_NEAR (s.delayL, 19845.0, 1.0e-6);
    EXPECT_NEAR (s.delayR, 19845.0, 1.0e-6);
    EXPECT_DOUBLE_EQ (p.tempoBpm.load(), 100.0);

    // Removing the tempo makes the play head report none.
    head.bpm.reset();
    p.readSettings (s);
    EXPECT_DOUBLE_EQ (p.tempoBpm.load(), 120.0) << "no tempo from the host means 120 bpm";

    setPlain (p, "sync", 0.0f);
    head.bpm = 60.0;
    p.readSettings (s);
    EXPECT_DOUBLE_EQ (p.tempoBpm.load(), 120.0) << "sync off keeps the last tempo";
    // Unsynced, the delay is the time parameter's 375 ms default: 375 x 44.1 = 16537.5 samples.
    EXPECT_NEAR (s.delayL, 375.0 * 44.1, 0.01);

    p.setPlayHead (nullptr);
}

TEST (ProcessorSettings, NonFiniteParameterValuesReadAsDefaults)
{
    MorvinProcessor p;
    // Raw values are stored directly, past the parameters' range handling, so NaN and infinity
    // reach readSettings.
    p.parameters.getRawParameterValue ("feedback")->store (std::nanf (""));
    p.parameters.getRawParameterValue ("time")->store (INFINITY);
    p.parameters.getRawParameterValue ("sync")->store (0.0f);

    EngineSettings s;
    p.readSettings (s);
    // NaN feedback reads as the default, 0.4 here.
    EXPECT_NEAR (s.feedback, 0.4f, 1.0e-6f);
    EXPECT_NEAR (s.delayL, 375.0 * 48.0, 0.01) << "48 kHz before the first prepare";

    const auto values = p.readParameterValues();
    for (const auto v : values)
        EXPECT_TRUE (std::isfinite (v));
}

TEST (ProcessorSettings, BusesAndLayouts)
{
    MorvinProcessor p;
    // Two input buses, the main input and a sidechain, and one output.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    // Buses in order: main input, sidechain input, output.
    auto layout = [] (Set in, Set out, Set side) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.inputBuses.add (side);
        l.outputBuses.add (out);
        return l;
    };

    struct Case
    {
        Set in, out, side;
        bool ok;
    };
    // Mono into stereo is accepted but stereo into mono is not; the sidechain may be mono or
    // stereo, and 5.1 is refused both as key and as main layout.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::mono(), Set::disabled(), true },
        { Set::mono(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::mono(), Set::disabled(), false },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::create5point1(), false },
        { Set::create5point1(), Set::create5point1(), Set::disabled(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out, c.side)), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription() << " key " << c.side.getDescription();
}
