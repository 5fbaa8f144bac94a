#pragma once

// A host's audio thread for a plug-in loaded through the framework's hosting: blocks of a loud
// sine at the pace of real time, until the object goes.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace morvin_host_test
{
    class AudioThread
    {
    public:
        AudioThread (juce::AudioProcessor& p, double rate, int blockSize)
            : thread ([this, &p, rate, blockSize] {
                  juce::AudioBuffer<float> buffer (2, blockSize);
                  juce::MidiBuffer midi;
                  double phase = 0.0;

                  while (! stop)
                  {
                      for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate)
                          for (int ch = 0; ch < 2; ++ch)
                              buffer.setSample (ch, i, 0.7f * (float) std::sin (phase));

                      p.processBlock (buffer, midi);
                      ++blocks;
                      std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * blockSize / rate)));
                  }
              })
        {
        }

        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        std::atomic<int> blocks { 0 };

    private:
        std::atomic<bool> stop { false };
        std::thread thread;

        JUCE_DECLARE_NON_COPYABLE (AudioThread)
    };
}
