/*
 * Holds the factory presets as a table of plain rows and turns that table, once and on first use,
 * into the lists that callers read. buildFactoryBank converts every row into a preset paired with
 * its quick-start flag, keeping table order. factoryList puts an Init preset first and then
 * regroups the bank in the order of categories(). quickStartTiles, factoryIndexOf and factoryTags
 * are derived from those two lists, and valuesOf turns one preset's pairs into a NamedValueSet.
 * Each list except the tags lives in a function-local static, so its first call builds it, later
 * calls return the same object, and C++ runs that first build once even when several threads call
 * at the same time.
 */
#include "state/FactoryBank.h"

namespace sundrel::presets
{

    namespace
    {
        /** A bank row as it is written: the tags as one text of blank-separated words. */
        struct Source
        {
            // Must equal one of the names in categories() letter for letter, or factoryList leaves
            // the row out; buildFactoryBank and quickStartTiles keep the row either way. Like
            // every text member here it points to a string literal, which has static storage, so
            // the rows never dangle.
            const char* category;
            // The key that factoryIndexOf searches with an exact, case-sensitive comparison. The
            // quick-start tile shows it upper-cased but also stores it as written, so the tile can
            // still be looked up.
            const char* name;
            // Positional like every field of the row, so each row must state it; only true rows
            // become quick-start tiles, collected by quickStartTiles in table order.
            bool quickStart;
            // Pairs of parameter id and plain value, copied into the preset as they stand. An id a
            // row does not list is simply absent from that preset's values. For example, Snare
            // Tape Slap sets sync 0 and time 95, and its description calls that 95 ms. Multi Head
            // Tape sets heads 6, the choice of all three heads.
            std::vector<std::pair<const char*, float>> values;
            // Carried into the preset and, for quick-start rows, into the tile entry as well.
            const char* description;
            // One text of words separated by blanks, in any case; tagsOf splits it and lower-cases
            // it.
            const char* tags;
        };

        /** Tags of a bank row: lower-cased, split at blanks, empty parts dropped. */
        juce::StringArray tagsOf (const char* text)
        {
            // Filled only from the row's own text; a word repeated inside one row is not merged
            // here, so it stays twice in that preset's tags.
            juce::StringArray tags;
            // The blank is the only break character and no quote characters are given. So "Ping
            // Pong" becomes the two tags ping and pong, never one tag, and "vocal lead dotted
            // duck" gives four tags. Lower-casing before the split is what lets factoryTags merge
            // repeats with a case-sensitive check.
            tags.addTokens (juce::String (text).toLowerCase(), " ", "");
            // Two blanks in a row, or a blank at either end, leave empty tokens between the break
            // characters; removing them keeps every tag a real word.
            tags.removeEmptyStrings();
            return tags;
        }

        // Turns one table row into the preset that every list in this file carries. It does not
        // look at quickStart: buildFactoryBank pairs that flag with the preset separately.
        FactoryPreset presetOf (const Source& s)
        {
            // The fields are passed in the order category, name, values, description, tags, with
            // the tags already split and lower-cased by tagsOf.
            return { s.category, s.name, s.values, s.description, tagsOf (s.tags) };
        }

        // Values are plain: choices by index (mode 0 Tape, 1 BBD, 2 Digital, 3 Diffuse, 4 Reverse;
        // routing 0 Stereo, 1 Ping-pong, 2 Dual; heads 0..6 for 1, 2, 3, 1+2, 1+3, 2+3, 1+2+3;
        // division 0..8 for 1/64 .. 4/1; sync 0 ms, 1 Note; feel 0 Straight, 1 Dotted, 2 Triplet;
        // timeFx 0 Glide, 1 Jump, 2 Fade), switches 0 or 1, everything else in its own unit.
        const std::vector<Source>& sources()
        {
            // clang-format off
        static const std::vector<Source> rows {
        { "Vocals", "Vocal Eighth Dotted", true,
          { { "feedback", 35.0f }, { "duck", 12.0f }, { "lowCut", 180.0f }, { "highCut", 7000.0f }, { "mix", 25.0f } },
          "The classic dotted eighth behind a lead vocal, ducked so the words stay clear.",
          "vocal lead dotted duck" },
        { "Vocals", "Vocal Slap", false,
          { { "sync", 0.0f }, { "time", 110.0f }, { "routing", 0.0f }, { "feedback", 8.0f }, { "lowCut", 200.0f }, { "highCut", 6000.0f }, { "drive", 4.0f }, { "mix", 22.0f } },
          "One short tape slap that thickens a vocal without leaving a trail of repeats.",
          "vocal slap tape short" },
        { "Vocals", "Vocal Quarter Smart Duck", false,
          { { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 45.0f }, { "duck", 18.0f }, { "smart", 1.0f }, { "lowCut", 220.0f }, { "highCut", 6500.0f }, { "mix", 32.0f } },
          "Quarter notes that SMART duck holds back while the singer sings and lets bloom in the gaps.",
          "vocal quarter smart duck" },
        { "Vocals", "Vocal Doubler", false,
          { { "mode", 2.0f }, { "sync", 0.0f }, { "time", 24.0f }, { "routing", 2.0f }, { "ratioR", 1.4f }, { "feedback", 0.0f }, { "width", 180.0f }, { "mix", 40.0f } },
          "Two short clean copies at different times on each side spread the voice wide, like a double-tracked take.",
          "vocal doubler wide short" },
        { "Vocals", "Vocal Space Throw", false,
          { { "throwArm", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 55.0f }, { "space", 45.0f }, { "lowCut", 250.0f }, { "highCut", 6000.0f }, { "mix", 50.0f } },
          "Armed THROW: hold it on the last word and it floats away into the cloud.",
          "vocal throw space dub" },
        { "Vocals", "Vocal Bright BBD", false,
          { { "mode", 1.0f }, { "bright", 1.0f }, { "feedback", 38.0f }, { "duck", 10.0f }, { "lowCut", 160.0f }, { "mix", 26.0f } },
          "Bucket-brigade dotted eighths with BRIGHT on, clearer than the usual analog tone and ducked under the vocal.",
          "vocal bbd bright dotted duck" },
        { "Vocals", "Vocal Triplet Wash", false,
          { { "division", 4.0f }, { "feel", 2.0f }, { "feedback", 50.0f }, { "space", 30.0f }, { "duck", 14.0f }, { "lowCut", 200.0f }, { "highCut", 7500.0f }, { "mix", 28.0f } },
          "Quarter-note triplets washed with a little space and ducked, so they fill only the pauses.",
          "vocal triplet space duck" },
        { "Drums", "Snare Tape Slap", false,
          { { "sync", 0.0f }, { "time", 95.0f }, { "routing", 0.0f }, { "feedback", 20.0f }, { "drive", 6.0f }, { "lowCut", 250.0f }, { "highCut", 6000.0f }, { "mix", 30.0f } },
          "A driven tape slap 95 ms behind the snare that fattens every hit.",
          "drums snare slap tape" },
        { "Drums", "Drum Bus Sixteenths", false,
          { { "mode", 2.0f }, { "division", 2.0f }, { "feel", 0.0f }, { "feedback", 25.0f }, { "lowCut", 300.0f }, { "highCut", 9000.0f }, { "duck", 8.0f }, { "mix", 18.0f } },
          "Clean sixteenths bouncing behind the drum bus, ducked by the hits so they add motion without mud.",
          "drums bus sixteenth digital duck" },
        { "Drums", "Hats Ping Shuffle", false,
          { { "mode", 2.0f }, { "division", 2.0f }, { "feel", 0.0f }, { "swing", 40.0f }, { "feedback", 40.0f }, { "lowCut", 1000.0f }, { "mix", 30.0f } },
          "Sixteenths with SWING at 40 % shuffle the hats from side to side, the lows cut away.",
          "drums hats swing ping pong" },
        { "Drums", "Kick Dub Thump", false,
          { { "mode", 1.0f }, { "division", 4.0f }, { "feel", 1.0f }, { "feedback", 55.0f }, { "highCut", 2500.0f }, { "lowCut", 40.0f }, { "throwArm", 1.0f }, { "mix", 45.0f } },
          "Armed THROW for the kick: hold it on a hit and dark analog repeats thump away on the dotted quarter.",
          "drums kick dub throw bbd" },
        { "Drums", "Room Smear", false,
          { { "mode", 3.0f }, { "sync", 0.0f }, { "time", 60.0f }, { "routing", 0.0f }, { "feedback", 30.0f }, { "size", 25.0f }, { "mix", 22.0f } },
          "A short diffused echo that smears the kit into a small, dense room.",
          "drums room diffuse short" },
        { "Drums", "Percussion Triplets", false,
          { { "division", 3.0f }, { "feel", 2.0f }, { "feedback", 45.0f }, { "age", 4.0f }, { "lowCut", 400.0f }, { "mix", 28.0f } },
          "Eighth-note triplets on slightly worn tape that roll a straight percussion loop.",
          "percussion triplet tape groove" },
        { "Guitar", "Guitar Slapback", true,
          { { "sync", 0.0f }, { "time", 120.0f }, { "routing", 0.0f }, { "feedback", 12.0f }, { "drive", 5.0f }, { "age", 3.0f }, { "mix", 35.0f } },
          "The rockabilly tape slap: one bright repeat right behind the note.",
          "guitar slap rockabilly tape" },
        { "Guitar", "Lead Guitar Dotted Eighth", false,
          { { "mode", 2.0f }, { "feedback", 45.0f }, { "duck", 10.0f }, { "highCut", 8000.0f }, { "mix", 35.0f } },
          "Clean dotted eighths under a lead line, ducked so fast playing stays clear.",
          "guitar lead dotted digital duck" },
        { "Guitar", "Analog Lead", false,
          { { "mode", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 50.0f }, { "age", 4.0f }, { "mix", 32.0f } },
          "Warm bucket-brigade quarter notes that darken with every repeat behind a lead.",
          "guitar lead analog bbd quarter" },
        { "Guitar", "Multi Head Tape", false,
          { { "heads", 6.0f }, { "sync", 0.0f }, { "time", 160.0f }, { "feedback", 45.0f }, { "age", 5.0f }, { "drive", 4.0f }, { "mix", 35.0f } },
          "All three tape heads at 160, 320 and 480 ms build a galloping cluster of repeats.",
          "guitar tape heads multi" },
        { "Guitar", "Clean Guitar Shimmer", false,
          { { "mode", 2.0f }, { "division", 5.0f }, { "feel", 0.0f }, { "pitch", 12.0f }, { "feedback", 50.0f }, { "space", 50.0f }, { "lowCut", 300.0f }, { "mix", 35.0f } },
          "Half notes that climb an octave with every repeat into a bright shimmer of space.",
          "guitar shimmer octave space" },
        { "Guitar", "Wide Stereo Rhythm", false,
          { { "mode", 2.0f }, { "routing", 2.0f }, { "division", 3.0f }, { "feel", 0.0f }, { "ratioR", 1.5f }, { "feedback", 30.0f }, { "mix", 30.0f } },
          "Eighths on the left and dotted eighths on the right spread a rhythm part across the stereo field.",
          "guitar rhythm wide dual stereo" },
        { "Synth", "Synth Ping Pong", true,
          { { "mode", 2.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 50.0f }, { "lowCut", 150.0f }, { "mix", 32.0f } },
          "Clean dotted eighths bouncing across the stereo field.",
          "synth ping pong dotted" },
        { "Synth", "Arp Sixteenths", false,
          { { "mode", 2.0f }, { "division", 2.0f }, { "feel", 0.0f }, { "feedback", 35.0f }, { "lowCut", 200.0f }, { "highCut", 10000.0f }, { "mix", 25.0f } },
          "Tight clean sixteenths that double an arpeggio's pattern across the speakers.",
          "synth arp sixteenth digital" },
        { "Synth", "Pad Wash", false,
          { { "mode", 3.0f }, { "division", 4.0f }, { "feel", 1.0f }, { "feedback", 60.0f }, { "space", 60.0f }, { "size", 70.0f }, { "mix", 40.0f } },
          "Dotted quarters dissolve into a large diffuse wash under sustained pads.",
          "synth pad wash diffuse" },
        { "Synth", "Lo-Fi Keys", false,
          { { "mode", 2.0f }, { "lofi", 1.0f }, { "age", 6.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 40.0f }, { "mix", 30.0f } },
          "Quarter notes through the LO-FI sampler at a reduced rate, for keys that should sound second-hand.",
          "synth keys lofi digital" },
        { "Synth", "Bass Synth Tight", false,
          { { "mode", 1.0f }, { "division", 2.0f }, { "feel", 0.0f }, { "feedback", 20.0f }, { "lowCut", 250.0f }, { "width", 60.0f }, { "mix", 18.0f } },
          "Short analog sixteenths kept narrow and free of low end, so the bass stays solid.",
          "synth bass tight bbd" },
        { "Synth", "Lead Triplet Tape", false,
          { { "division", 3.0f }, { "feel", 2.0f }, { "feedback", 45.0f }, { "age", 3.0f }, { "drive", 3.0f }, { "mix", 30.0f } },
          "Eighth-note triplets on lightly driven tape that give a synth lead a rolling tail.",
          "synth lead triplet tape" },
        { "Dub", "Dub Tape Siren", true,
          { { "throwArm", 1.0f }, { "division", 4.0f }, { "feel", 1.0f }, { "feedback", 85.0f }, { "drive", 6.0f }, { "age", 5.0f }, { "lowCut", 120.0f }, { "highCut", 5000.0f }, { "reso", 30.0f }, { "mix", 50.0f } },
          "Hold THROW, ride the TIME knob: the tape bends and sings like a dub desk.",
          "dub throw tape siren" },
        { "Dub", "Dub Snare Throw", false,
          { { "throwArm", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 65.0f }, { "mode", 1.0f }, { "lowCut", 300.0f }, { "highCut", 4000.0f }, { "space", 25.0f }, { "mix", 50.0f } },
          "Armed THROW for the snare: hold it on a backbeat and dark analog quarters spin away.",
          "dub snare throw bbd" },
        { "Dub", "Dub Runaway", false,
          { { "throwArm", 1.0f }, { "division", 4.0f }, { "feel", 1.0f }, { "feedback", 105.0f }, { "drive", 8.0f }, { "age", 6.0f }, { "lowCut", 150.0f }, { "highCut", 4500.0f }, { "mix", 45.0f } },
          "Feedback past 100 %: the echo grows on its own and stays safe.",
          "dub runaway oscillate feedback" },
        { "Dub", "Dub Spring Room", false,
          { { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 60.0f }, { "space", 40.0f }, { "size", 35.0f }, { "age", 4.0f }, { "highCut", 6000.0f }, { "mix", 40.0f } },
          "Dotted eighths on worn tape feeding a small, dense space, the echo-into-room sound of a dub mix.",
          "dub spring tape space" },
        { "Dub", "Dub Freeze Loop", false,
          { { "sync", 1.0f }, { "division", 6.0f }, { "feel", 0.0f }, { "feedback", 50.0f }, { "mix", 50.0f } },
          "One bar of tape: press FREEZE to hold it as a loop and play over it.",
          "dub freeze loop bar" },
        { "Ambient", "Cloud Echo", true,
          { { "mode", 3.0f }, { "division", 5.0f }, { "feel", 0.0f }, { "feedback", 70.0f }, { "space", 75.0f }, { "size", 80.0f }, { "mix", 45.0f } },
          "Repeats that melt into a slowly blooming cloud.",
          "ambient cloud diffuse space" },
        { "Ambient", "Shimmer Halo", false,
          { { "mode", 3.0f }, { "pitch", 12.0f }, { "division", 5.0f }, { "feel", 0.0f }, { "feedback", 65.0f }, { "space", 70.0f }, { "size", 85.0f }, { "lowCut", 250.0f }, { "mix", 45.0f } },
          "Half notes rising in octaves inside a large diffuse space, a halo above the part.",
          "ambient shimmer octave diffuse" },
        { "Ambient", "Endless Tape", false,
          { { "division", 6.0f }, { "feel", 0.0f }, { "feedback", 95.0f }, { "age", 6.0f }, { "space", 35.0f }, { "highCut", 7000.0f }, { "mix", 40.0f } },
          "Whole-note repeats at 95 % FEEDBACK that wear away slowly on aging tape.",
          "ambient tape long feedback" },
        { "Ambient", "Frozen Pad", false,
          { { "mode", 3.0f }, { "division", 6.0f }, { "feel", 0.0f }, { "feedback", 70.0f }, { "space", 80.0f }, { "size", 90.0f }, { "mix", 50.0f } },
          "Whole notes melting into a huge diffuse space; press FREEZE to hold the pad.",
          "ambient pad diffuse freeze" },
        { "Ambient", "Dark Descent", false,
          { { "mode", 3.0f }, { "pitch", -12.0f }, { "division", 5.0f }, { "feel", 1.0f }, { "feedback", 60.0f }, { "space", 60.0f }, { "highCut", 6000.0f }, { "mix", 40.0f } },
          "Each dotted half-note repeat falls an octave deeper into a dark cloud.",
          "ambient dark octave down" },
        { "Ambient", "Huge Wide Space", false,
          { { "mode", 2.0f }, { "division", 4.0f }, { "feel", 1.0f }, { "feedback", 75.0f }, { "space", 90.0f }, { "size", 100.0f }, { "width", 160.0f }, { "mix", 50.0f } },
          "Dotted quarters into the largest space at 160 % WIDTH, wider than the speakers.",
          "ambient wide space huge" },
        { "Creative", "Reverse Swell", true,
          { { "mode", 4.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 40.0f }, { "space", 30.0f }, { "mix", 40.0f } },
          "Every phrase comes back backwards, swelling into the next.",
          "reverse swell backwards" },
        { "Creative", "Reverse Octave", false,
          { { "mode", 4.0f }, { "pitch", 12.0f }, { "division", 5.0f }, { "feel", 0.0f }, { "feedback", 35.0f }, { "mix", 40.0f } },
          "Half-note phrases play backwards at double speed, an octave up.",
          "reverse octave backwards" },
        { "Creative", "Flanger Short", false,
          { { "mode", 2.0f }, { "sync", 0.0f }, { "time", 3.0f }, { "routing", 0.0f }, { "feedback", 70.0f }, { "timeFx", 0.0f }, { "mix", 50.0f } },
          "A 3 ms delay with feedback: ride TIME for a flanger sweep.",
          "flanger short comb" },
        { "Creative", "Fifth Cascade", false,
          { { "mode", 2.0f }, { "pitch", 7.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 55.0f }, { "space", 30.0f }, { "mix", 35.0f } },
          "Every quarter-note repeat climbs a fifth higher, cascading into the space.",
          "pitch fifth cascade creative" },
        { "Creative", "Broken Cassette", false,
          { { "age", 10.0f }, { "drive", 12.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 55.0f }, { "highCut", 5000.0f }, { "mix", 40.0f } },
          "AGE at 10 and heavy DRIVE: the quarters wobble, hiss and saturate like a chewed cassette.",
          "tape lofi cassette wobble" },
        { "Creative", "Jump Cuts", false,
          { { "mode", 2.0f }, { "timeFx", 1.0f }, { "division", 3.0f }, { "feel", 0.0f }, { "feedback", 50.0f }, { "mix", 40.0f } },
          "TIME FX on JUMP: change TIME or the note and the repeats cut to the new time in 4 ms, with no pitch sweep.",
          "jump glitch time digital" },
        { "Classic", "Studio Tape Slow", false,
          { { "sync", 1.0f }, { "division", 3.0f }, { "feel", 0.0f }, { "feedback", 35.0f }, { "highCut", 6500.0f }, { "drive", 3.0f }, { "age", 3.0f }, { "mix", 30.0f } },
          "Straight eighths from a well-kept studio tape machine, warm and a little soft on top.",
          "classic tape studio eighth" },
        { "Classic", "Studio Tape Fast", false,
          { { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 30.0f }, { "highCut", 11000.0f }, { "age", 1.0f }, { "mix", 28.0f } },
          "Dotted eighths from fresh tape: clear, steady and close to the source.",
          "classic tape studio clean" },
        { "Classic", "Three Head Echo", false,
          { { "heads", 6.0f }, { "sync", 0.0f }, { "time", 180.0f }, { "feedback", 55.0f }, { "lowCut", 120.0f }, { "highCut", 5000.0f }, { "drive", 5.0f }, { "age", 5.0f }, { "mix", 35.0f } },
          "The three playback heads of a classic tape echo at 180, 360 and 540 ms, worn and driven.",
          "classic tape heads vintage" },
        { "Classic", "Oil Can Echo", false,
          { { "sync", 0.0f }, { "time", 300.0f }, { "feedback", 50.0f }, { "highCut", 3500.0f }, { "reso", 25.0f }, { "age", 8.0f }, { "space", 20.0f }, { "size", 30.0f }, { "mix", 30.0f } },
          "Dark, wobbling 300 ms repeats with a resonant edge, in the manner of the old oil-can echo units.",
          "classic vintage dark wobble" },
        { "Classic", "Analog Box Warm", false,
          { { "mode", 1.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 45.0f }, { "highCut", 4000.0f }, { "age", 4.0f }, { "mix", 30.0f } },
          "Warm, dark bucket-brigade dotted eighths like a classic analog pedal.",
          "classic analog bbd warm" },
        { "Classic", "Compact Analog", false,
          { { "mode", 1.0f }, { "sync", 0.0f }, { "time", 320.0f }, { "feedback", 40.0f }, { "bright", 1.0f }, { "mix", 28.0f } },
          "A 320 ms bucket-brigade echo with BRIGHT on, the clearer voice of a compact analog pedal.",
          "classic analog bbd pedal" },
        { "Classic", "Clean Digital Rack", false,
          { { "mode", 2.0f }, { "routing", 0.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 35.0f }, { "mix", 25.0f } },
          "Pristine dotted eighths from a studio rack unit, the same on both sides.",
          "classic digital clean rack" },
        { "Classic", "Early Digital Grit", false,
          { { "mode", 2.0f }, { "lofi", 1.0f }, { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 40.0f }, { "highCut", 8000.0f }, { "mix", 28.0f } },
          "Quarter notes through LO-FI, the grainy sound of early digital delays.",
          "classic digital lofi grit" },
        { "Classic", "Telephone Echo", false,
          { { "sync", 0.0f }, { "time", 250.0f }, { "feedback", 35.0f }, { "lowCut", 700.0f }, { "highCut", 2500.0f }, { "reso", 40.0f }, { "drive", 10.0f }, { "mix", 35.0f } },
          "Narrow-band, driven 250 ms repeats that sound as if they came down a phone line.",
          "classic telephone narrow lofi" },
        { "Classic", "AM Radio Echo", false,
          { { "mode", 2.0f }, { "lofi", 1.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 0.0f }, { "feedback", 40.0f }, { "lowCut", 350.0f }, { "highCut", 3800.0f }, { "drive", 8.0f }, { "mix", 32.0f } },
          "Band-limited, crunchy eighths through LO-FI, like an echo heard on a small radio.",
          "classic radio lofi narrow" },
        { "Bass", "Bass Slap Tight", false,
          { { "routing", 0.0f }, { "sync", 0.0f }, { "time", 90.0f }, { "feedback", 10.0f }, { "highCut", 4000.0f }, { "mix", 20.0f } },
          "One short, dark tape slap that adds weight to a bass line without blurring it.",
          "bass slap tight tape" },
        { "Bass", "Bass Wide Double", false,
          { { "mode", 2.0f }, { "routing", 2.0f }, { "sync", 0.0f }, { "time", 30.0f }, { "ratioR", 1.5f }, { "feedback", 0.0f }, { "lowCut", 300.0f }, { "width", 160.0f }, { "mix", 30.0f } },
          "Two short copies of the upper bass spread wide, while the low end stays centred in the dry signal.",
          "bass wide double stereo" },
        { "Bass", "Dub Bass Bounce", false,
          { { "sync", 1.0f }, { "division", 4.0f }, { "feel", 1.0f }, { "feedback", 30.0f }, { "lowCut", 80.0f }, { "highCut", 2500.0f }, { "drive", 6.0f }, { "duck", 10.0f }, { "mix", 25.0f } },
          "Dark, driven dotted quarters that bounce under a dub bass line and duck out of its way.",
          "bass dub bounce tape" },
        { "Bass", "Fuzz Bass Double", false,
          { { "mode", 1.0f }, { "routing", 2.0f }, { "sync", 0.0f }, { "time", 25.0f }, { "ratioR", 1.3f }, { "feedback", 0.0f }, { "lowCut", 200.0f }, { "drive", 12.0f }, { "mix", 30.0f } },
          "Two short, heavily driven analog copies that widen a fuzz bass.",
          "bass fuzz double drive" },
        { "Bass", "Bass Chorus Room", false,
          { { "mode", 1.0f }, { "sync", 0.0f }, { "time", 18.0f }, { "feedback", 20.0f }, { "lowCut", 200.0f }, { "age", 7.0f }, { "space", 25.0f }, { "size", 30.0f }, { "mix", 30.0f } },
          "A short, wobbling analog delay in a small room: a chorus for bass.",
          "bass chorus bbd room" },
        { "Rhythm", "Accent Eighths", false,
          { { "heads", 3.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 0.0f }, { "feedback", 45.0f }, { "mix", 30.0f } },
          "Heads 1 and 2 play eighths and quarters together, accenting every other repeat.",
          "rhythm heads eighth tape" },
        { "Rhythm", "Shuffle Sixteenths", false,
          { { "mode", 2.0f }, { "routing", 1.0f }, { "sync", 1.0f }, { "division", 2.0f }, { "feel", 0.0f }, { "swing", 55.0f }, { "feedback", 40.0f }, { "mix", 25.0f } },
          "Sixteenths with heavy SWING, shuffling from side to side.",
          "rhythm swing sixteenth shuffle" },
        { "Rhythm", "Galloping Heads", false,
          { { "heads", 4.0f }, { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 40.0f }, { "mix", 30.0f } },
          "Heads 1 and 3 at a quarter and a dotted half gallop in an uneven pattern.",
          "rhythm heads gallop tape" },
        { "Rhythm", "Dotted Digital Pong", false,
          { { "mode", 2.0f }, { "routing", 1.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 50.0f }, { "highCut", 9000.0f }, { "mix", 28.0f } },
          "Clean dotted eighths crossing from side to side with a slightly softened top.",
          "rhythm dotted ping pong digital" },
        { "Rhythm", "Triplet Cross", false,
          { { "mode", 2.0f }, { "routing", 2.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 2.0f }, { "ratioR", 1.5f }, { "feedback", 40.0f }, { "mix", 28.0f } },
          "Eighth-note triplets on the left against straight eighths on the right, a cross-rhythm across the stereo field.",
          "rhythm triplet cross dual" },
        { "Rhythm", "Quarter Push", false,
          { { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "push", -8.0f }, { "feedback", 35.0f }, { "drive", 4.0f }, { "mix", 25.0f } },
          "Quarter notes pulled 8 ms ahead of the beat with PUSH for a driving feel.",
          "rhythm quarter push tape" },
        { "Rhythm", "Half Note Swell", false,
          { { "sync", 1.0f }, { "division", 5.0f }, { "feel", 0.0f }, { "feedback", 55.0f }, { "duck", 12.0f }, { "smart", 1.0f }, { "mix", 30.0f } },
          "Half notes held back by SMART duck while you play, swelling up as soon as you stop.",
          "rhythm half swell smart duck" },
        { "Modulation", "Analog Chorus Wide", false,
          { { "mode", 1.0f }, { "routing", 2.0f }, { "sync", 0.0f }, { "time", 12.0f }, { "ratioR", 1.6f }, { "feedback", 0.0f }, { "age", 8.0f }, { "width", 170.0f }, { "mix", 40.0f } },
          "Short, strongly wobbling analog delays on each side make a wide, lush chorus.",
          "modulation chorus analog wide" },
        { "Modulation", "Tape Chorus Deep", false,
          { { "sync", 0.0f }, { "time", 20.0f }, { "feedback", 10.0f }, { "highCut", 9000.0f }, { "age", 10.0f }, { "mix", 40.0f } },
          "AGE at 10 on a 20 ms tape delay: deep wow and flutter for a seasick chorus.",
          "modulation chorus tape deep" },
        { "Modulation", "Vibrato Only", false,
          { { "routing", 0.0f }, { "sync", 0.0f }, { "time", 6.0f }, { "feedback", 0.0f }, { "age", 10.0f }, { "mix", 100.0f } },
          "MIX 100: only the wobbling delayed signal, a pure pitch vibrato.",
          "vibrato tape mod" },
        { "Modulation", "Slow Flange BBD", false,
          { { "mode", 1.0f }, { "sync", 0.0f }, { "time", 2.0f }, { "feedback", 60.0f }, { "age", 9.0f }, { "mix", 50.0f } },
          "A 2 ms analog delay with strong feedback, swept by its wobble into a slow, metallic flange.",
          "modulation flanger bbd" },
        { "Modulation", "Ensemble Strings", false,
          { { "mode", 1.0f }, { "routing", 2.0f }, { "sync", 0.0f }, { "time", 15.0f }, { "ratioR", 1.33f }, { "feedback", 30.0f }, { "age", 8.0f }, { "space", 30.0f }, { "width", 180.0f }, { "mix", 45.0f } },
          "Two wobbling analog lines in a little space turn a thin string patch into a wide ensemble.",
          "modulation ensemble strings wide" },
        { "Modulation", "Watery Echo", false,
          { { "mode", 1.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 40.0f }, { "highCut", 5000.0f }, { "age", 9.0f }, { "mix", 30.0f } },
          "Dotted eighths with heavy analog wobble, as if the repeats were heard under water.",
          "modulation wobble bbd watery" },
        { "Modulation", "Chorus Echo Keys", false,
          { { "mode", 1.0f }, { "sync", 0.0f }, { "time", 350.0f }, { "feedback", 35.0f }, { "age", 7.0f }, { "space", 15.0f }, { "mix", 28.0f } },
          "A 350 ms analog echo whose repeats chorus as they fade, made for electric pianos.",
          "modulation chorus keys bbd" },
        { "Spaces", "Small Room", false,
          { { "mode", 3.0f }, { "sync", 0.0f }, { "time", 20.0f }, { "feedback", 20.0f }, { "highCut", 9000.0f }, { "space", 60.0f }, { "size", 25.0f }, { "mix", 25.0f } },
          "A very short diffused echo in a small space: a tight room around the source.",
          "space room small diffuse" },
        { "Spaces", "Bright Plate", false,
          { { "mode", 3.0f }, { "sync", 0.0f }, { "time", 30.0f }, { "feedback", 35.0f }, { "lowCut", 150.0f }, { "highCut", 14000.0f }, { "space", 85.0f }, { "size", 45.0f }, { "mix", 25.0f } },
          "A bright, dense diffuse space that sounds like a plate.",
          "space plate bright diffuse" },
        { "Spaces", "Medium Chamber", false,
          { { "mode", 3.0f }, { "sync", 0.0f }, { "time", 40.0f }, { "feedback", 40.0f }, { "highCut", 7500.0f }, { "space", 75.0f }, { "size", 55.0f }, { "mix", 25.0f } },
          "A mid-sized, softly darkened diffuse space like an echo chamber.",
          "space chamber medium diffuse" },
        { "Spaces", "Dark Hall", false,
          { { "mode", 3.0f }, { "sync", 0.0f }, { "time", 60.0f }, { "feedback", 55.0f }, { "highCut", 4500.0f }, { "space", 90.0f }, { "size", 75.0f }, { "mix", 30.0f } },
          "A large, dark and long diffuse space for slow parts.",
          "space hall dark diffuse" },
        { "Spaces", "Vast Cathedral", false,
          { { "mode", 3.0f }, { "sync", 0.0f }, { "time", 120.0f }, { "feedback", 75.0f }, { "lowCut", 100.0f }, { "highCut", 6000.0f }, { "space", 100.0f }, { "size", 95.0f }, { "width", 150.0f }, { "mix", 35.0f } },
          "A huge, wide space with long decays, like a cathedral.",
          "space cathedral huge wide" },
        { "Spaces", "Spring Tank", false,
          { { "sync", 0.0f }, { "time", 35.0f }, { "feedback", 55.0f }, { "lowCut", 300.0f }, { "highCut", 4500.0f }, { "reso", 45.0f }, { "age", 4.0f }, { "space", 50.0f }, { "size", 20.0f }, { "mix", 25.0f } },
          "A short, resonant, band-limited tape echo into a small space that boings like a spring tank.",
          "space spring resonant tape" },
        { "Spaces", "Massive Swell", false,
          { { "mode", 3.0f }, { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 85.0f }, { "highCut", 7000.0f }, { "space", 100.0f }, { "size", 100.0f }, { "width", 170.0f }, { "mix", 40.0f } },
          "Quarter notes at high FEEDBACK piling up in the largest, widest space into a massive swell.",
          "space swell huge wide" },
        { "Spaces", "Nebula Drift", false,
          { { "mode", 3.0f }, { "sync", 1.0f }, { "division", 6.0f }, { "feel", 0.0f }, { "feedback", 90.0f }, { "age", 6.0f }, { "space", 100.0f }, { "size", 90.0f }, { "mix", 40.0f } },
          "Whole-note repeats at 90 % FEEDBACK drifting through a vast diffuse space.",
          "space nebula drift long" },
        { "Spaces", "Echo Chamber Long", false,
          { { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 50.0f }, { "space", 60.0f }, { "size", 65.0f }, { "mix", 30.0f } },
          "Dotted eighths from tape sent into a big room, the long tail of an echo chamber.",
          "space chamber tape long" },
        { "Pitch", "Crystal Fifths", false,
          { { "mode", 4.0f }, { "pitch", 7.0f }, { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 45.0f }, { "space", 30.0f }, { "mix", 35.0f } },
          "Quarter-note phrases play backwards a fifth higher, glittering in a little space.",
          "pitch reverse fifth crystal" },
        { "Pitch", "Rising Octave Crystals", false,
          { { "mode", 4.0f }, { "pitch", 12.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 0.0f }, { "feedback", 55.0f }, { "space", 40.0f }, { "size", 60.0f }, { "mix", 35.0f } },
          "Eighth-note phrases play backwards an octave up and glitter into a mid-sized space.",
          "pitch reverse octave crystals" },
        { "Pitch", "Reverse Grains", false,
          { { "mode", 4.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 35.0f }, { "width", 160.0f }, { "mix", 35.0f } },
          "Short reversed dotted-eighth grains scattered wide across the stereo field.",
          "pitch reverse grains wide" },
        { "Pitch", "Sub Octave Slap", false,
          { { "mode", 2.0f }, { "pitch", -12.0f }, { "sync", 0.0f }, { "time", 120.0f }, { "feedback", 15.0f }, { "mix", 30.0f } },
          "One clean slap an octave below that thickens a part from underneath.",
          "pitch octave down slap" },
        { "Pitch", "Fourth Steps Up", false,
          { { "mode", 2.0f }, { "pitch", 5.0f }, { "routing", 1.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 0.0f }, { "feedback", 55.0f }, { "mix", 30.0f } },
          "Each eighth-note repeat steps up a fourth as it crosses to the other side.",
          "pitch fourth steps up" },
        { "Pitch", "Falling Fifths", false,
          { { "pitch", -7.0f }, { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 55.0f }, { "highCut", 7000.0f }, { "space", 25.0f }, { "mix", 35.0f } },
          "Tape quarters that fall a fifth with every repeat.",
          "pitch fifth down tape" },
        { "Pitch", "Major Third Echo", false,
          { { "mode", 2.0f }, { "pitch", 4.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 1.0f }, { "feedback", 40.0f }, { "mix", 30.0f } },
          "Dotted eighths that each rise a major third, stacking into an augmented chord.",
          "pitch third harmony dotted" },
        { "Pitch", "Half Step Stairs Down", false,
          { { "mode", 2.0f }, { "pitch", -1.0f }, { "routing", 1.0f }, { "sync", 1.0f }, { "division", 2.0f }, { "feel", 0.0f }, { "feedback", 70.0f }, { "mix", 30.0f } },
          "Sixteenths that fall a semitone with every repeat, a staircase down across the sides.",
          "pitch semitone stairs down" },
        { "Pitch", "Octave Shimmer Wash", false,
          { { "mode", 3.0f }, { "pitch", 12.0f }, { "sync", 1.0f }, { "division", 6.0f }, { "feel", 0.0f }, { "feedback", 70.0f }, { "lowCut", 300.0f }, { "space", 90.0f }, { "size", 90.0f }, { "mix", 40.0f } },
          "Whole notes rising in octaves through a vast diffuse space into a shimmering wash.",
          "pitch shimmer octave wash" },
        { "FX", "Alien Ping Pong", false,
          { { "mode", 2.0f }, { "lofi", 1.0f }, { "pitch", 7.0f }, { "routing", 1.0f }, { "sync", 1.0f }, { "division", 2.0f }, { "feel", 0.0f }, { "feedback", 60.0f }, { "lowCut", 500.0f }, { "highCut", 3000.0f }, { "reso", 60.0f }, { "mix", 35.0f } },
          "Lo-fi, resonant sixteenths that climb a fifth each time they bounce, like signals from another planet.",
          "fx alien lofi pitch" },
        { "FX", "Submerged", false,
          { { "mode", 1.0f }, { "sync", 0.0f }, { "time", 250.0f }, { "feedback", 50.0f }, { "highCut", 1200.0f }, { "reso", 50.0f }, { "age", 9.0f }, { "space", 40.0f }, { "mix", 40.0f } },
          "Muffled, resonant and wobbling 250 ms repeats that sound deep under water.",
          "fx underwater dark bbd" },
        { "FX", "Broken Transmitter", false,
          { { "mode", 2.0f }, { "lofi", 1.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feel", 2.0f }, { "feedback", 45.0f }, { "lowCut", 600.0f }, { "highCut", 2800.0f }, { "drive", 14.0f }, { "age", 7.0f }, { "mix", 35.0f } },
          "Distorted, band-limited LO-FI triplets like a failing radio transmitter.",
          "fx lofi radio distorted" },
        { "FX", "Endless Loop", false,
          { { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 98.0f }, { "lowCut", 150.0f }, { "highCut", 4000.0f }, { "drive", 6.0f }, { "mix", 30.0f } },
          "Feedback at the edge: the loop keeps building and darkening.",
          "loop endless feedback" },
        { "FX", "Reverse Swell Strums", false,
          { { "mode", 4.0f }, { "sync", 1.0f }, { "division", 4.0f }, { "feel", 0.0f }, { "feedback", 20.0f }, { "width", 140.0f }, { "mix", 50.0f } },
          "Strummed chords come back reversed on the quarter note, swelling wide into the next strum.",
          "fx reverse strum swell" },
        { "FX", "Robot Voice", false,
          { { "mode", 2.0f }, { "lofi", 1.0f }, { "sync", 0.0f }, { "time", 8.0f }, { "feedback", 65.0f }, { "mix", 40.0f } },
          "An 8 ms LO-FI delay with strong feedback rings as a metallic comb: a robot voice.",
          "fx robot comb lofi" },
        };
            // clang-format on
            return rows;
        }
    }

    // Every table row as a preset plus its quick-start flag, in table order and not yet regrouped;
    // factoryList and quickStartTiles both read it.
    const std::vector<BankEntry>& buildFactoryBank()
    {
        // The lambda runs only on the first call. The vector then lives until the program ends, so
        // a reference returned by any call stays valid for callers to keep.
        static const std::vector<BankEntry> bank = [] {
            std::vector<BankEntry> entries;
            // Reserving the table's size up front means the pushes below never reallocate while
            // the bank is filled.
            entries.reserve (sources().size());
            // One entry per row, including a row whose category categories() does not list; that
            // row is then reachable here and as a tile, but not through factoryList or
            // factoryIndexOf.
            for (const auto& s : sources())
                entries.push_back ({ presetOf (s), s.quickStart });
            // Returned by value from the lambda, the vector initialises the static directly.
            return entries;
        }();
        return bank;
    }

    // Fixes the order in which factoryList groups the presets: all Vocals rows first, then Drums,
    // and so on through to FX.
    const juce::StringArray& categories()
    {
        // A row's category is matched against these names exactly, so a category written
        // differently in the table drops its rows from factoryList. A new category needs its name
        // here as well as in its rows, in the place where it should appear in the list.
        static const juce::StringArray list { "Vocals", "Drums", "Guitar", "Synth", "Dub", "Ambient", "Creative",
                                              "Classic", "Bass", "Rhythm", "Modulation", "Spaces", "Pitch", "FX" };
        return list;
    }

    // The browsing list: Init at index 0, then the bank grouped by category. factoryIndexOf and
    // factoryTags read it, so its order is what indices refer to.
    const std::vector<FactoryPreset>& factoryList()
    {
        static const std::vector<FactoryPreset> list = [] {
            std::vector<FactoryPreset> presets;
            // Init has no values and its own category, Init, which categories() does not contain,
            // so the grouping loop below never adds it a second time. valuesOf gives it an empty
            // set, and its tags are default and init.
            presets.push_back ({ "Init", "Init", {}, "Every control at its default.", tagsOf ("default init") });

            // For each category, a full pass over the bank picks that category's rows in table
            // order. So Vocal Eighth Dotted lands at index 1, and Snare Tape Slap, the first Drums
            // row after the seven Vocals rows, lands at index 8. The nested passes cost categories
            // times rows comparisons, paid once when the list is built.
            for (const auto& category : categories())
                for (const auto& entry : buildFactoryBank())
                    if (entry.preset.category == category)
                        presets.push_back (entry.preset);

            // Each preset is copied into this list, so it holds its own presets alongside the
            // bank's; the two are built independently, and the bank is built first if nothing has
            // built it yet.
            return presets;
        }();
        return list;
    }

    // The position of a preset in factoryList, or -1 when no preset has that name.
    int factoryIndexOf (const juce::String& name)
    {
        const auto& list = factoryList();

        // A linear scan with an exact, case-sensitive comparison. "Init" gives 0, "Vocal Eighth
        // Dotted" gives 1, and "vocal eighth dotted" or an empty name gives -1. If two presets
        // share a name, the one earlier in the list wins. The first call also builds factoryList
        // if nothing has done so yet.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return static_cast<int> (i);

        // -1 is never a valid index, so a caller must test for it before indexing factoryList.
        return -1;
    }

    // The quick-start tiles: one for each row flagged quickStart, in table order rather than
    // factoryList order, built once on first use like the other lists.
    const std::vector<QuickStartEntry>& quickStartTiles()
    {
        static const std::vector<QuickStartEntry> tiles = [] {
            std::vector<QuickStartEntry> list;
            // Each tile holds the upper-cased title, the description and the name as written.
            // Guitar Slapback, for example, gives the title GUITAR SLAPBACK. Only the name as
            // written is found by factoryIndexOf, because the upper-cased title differs in case
            // from the stored name.
            for (const auto& entry : buildFactoryBank())
                if (entry.quickStart)
                    list.push_back ({ entry.preset.name.toUpperCase(), entry.preset.description, entry.preset.name });
            return list;
        }();
        return tiles;
    }

    // Every distinct tag in factoryList, Init's included, sorted. Unlike the other lists, it is
    // built anew on every call, so each caller gets its own copy.
    juce::StringArray factoryTags()
    {
        juce::StringArray tags;

        // Tags arrive lower-cased from tagsOf, so the case-sensitive duplicate check still merges
        // every repeat. For example, pong appears in several rows but is added once, and a word
        // repeated inside one row collapses to one here too.
        for (const auto& preset : factoryList())
            for (const auto& tag : preset.tags)
                tags.addIfNotAlreadyThere (tag, false);

        // sort (true) compares without regard to case, so the tags come out in alphabetical order,
        // with ambient before bass and default among them.
        tags.sort (true);
        return tags;
    }

    // A preset's pairs as a NamedValueSet keyed by parameter id; for Init, or any preset without
    // values, the set is empty.
    juce::NamedValueSet valuesOf (const FactoryPreset& preset)
    {
        juce::NamedValueSet values;

        // Each float is widened to double. 35.0f stays exactly 35.0, while 1.4f becomes the double
        // nearest that float, 1.39999997615814. When an id appears twice in a preset, set
        // overwrites the earlier entry and the later value wins.
        for (const auto& [id, value] : preset.values)
            values.set (id, static_cast<double> (value));

        return values;
    }

} // namespace sundrel::presets
