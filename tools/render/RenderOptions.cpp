/*
 * Turns the command line into RenderOptions. Arguments without a "--" prefix collect as the two
 * file names. Each valued flag is checked by parseNumber against its range, and the six advanced
 * flags are found by their index in a table that matches the engine's field order. engineSettings
 * later merges any advanced values with the Opening curve.
 */
#include "RenderOptions.h"

#include <cmath>

namespace
{
    struct AdvancedOption
    {
        const char* flag;
        // Upper bound of the flag's value. The lower bound is 0 for all six.
        float maximum;
    };

    // In the order of the engine's fields, with the ranges of the plug-in's parameters.
    const AdvancedOption advancedOptions[6] = {
        { "--size", 100.0f },
        { "--diffusion", 100.0f },
        { "--spread", 100.0f },
        { "--feedback", 99.0f },
        { "--mod-depth", 5.0f },
        { "--mod-rate", 100.0f },
    };

    // Parses with strtod on the trimmed text and accepts it only if the whole text was consumed
    // and the result is finite. " 12 " passes, while "12abc", "" and "inf" fail. The range message
    // prints the bounds as integers, so --mod-depth reads "between 0 and 5". `value` is written
    // only on success.
    juce::Result parseNumber (const juce::String& flag, const juce::String& text, double lo, double hi, double& value)
    {
        const auto trimmed = text.trim();
        const char* begin = trimmed.toRawUTF8();
        char* end = nullptr;
        const double v = std::strtod (begin, &end);

        if (trimmed.isEmpty() || end == begin || *end != '\0' || ! std::isfinite (v))
            return juce::Result::fail (flag + " needs a number, not \"" + text + "\"");

        if (v < lo || v > hi)
            return juce::Result::fail (flag + " must lie between " + juce::String ((int) lo) + " and " + juce::String ((int) hi)
                                       + ", not " + text);

        value = v;
        return juce::Result::ok();
    }
}

// Without advanced values, the curve is returned as is. Otherwise each slot takes its given value,
// or the curve's value in parameter units, through setFromParameterValue. For example, --size 80
// alone gives size 80 with the other five taken from the curve at the chosen Opening.
AdvancedSettings RenderOptions::engineSettings() const
{
    const auto curve = openingToAdvanced (openingPercent * 0.01f);

    bool anyAdvanced = false;
    for (const auto& a : advanced)
        anyAdvanced = anyAdvanced || a.has_value();

    if (! anyAdvanced)
        return curve;

    AdvancedSettings s;
    for (int i = 0; i < 6; ++i)
        s.setFromParameterValue (i, advanced[(size_t) i].value_or (curve.getParameterValue (i)));

    return s;
}

juce::Result RenderOptions::parse (const juce::StringArray& args, RenderOptions& options)
{
    juce::StringArray files;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Help ends parsing at once, so arguments after it are never checked.
        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
            return juce::Result::ok();
        }

        // Anything not starting with "--" counts as a file, including "-x", "-" and a lone "--".
        if (! arg.startsWith ("--") || arg == "--")
        {
            files.add (arg);
            continue;
        }

        if (arg == "--engine")
        {
            options.engineOnly = true;
            continue;
        }

        if (arg == "--module")
        {
            if (i + 1 >= args.size())
                return juce::Result::fail (arg + " needs a value");

            // A relative path is resolved against the working directory, as the input and output
            // files are.
            options.module = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            continue;
        }

        // Every other flag takes a value. This check comes before the flag is recognised, so an
        // unknown flag in last place reports "needs a value".
        if (i + 1 >= args.size())
            return juce::Result::fail (arg + " needs a value");

        const auto& text = args[++i];
        double value = 0.0;
        juce::Result r = juce::Result::ok();

        if (arg == "--opening")
        {
            r = parseNumber (arg, text, 0.0, 100.0, value);
            options.openingPercent = (float) value;
        }
        else if (arg == "--mix")
        {
            r = parseNumber (arg, text, 0.0, 100.0, value);
            options.mixPercent = (float) value;
        }
        else if (arg == "--block")
        {
            r = parseNumber (arg, text, 1.0, 65536.0, value);
            // A value such as "512.5" passes the range check but is rejected here.
            if (r.wasOk() && value != std::floor (value))
                r = juce::Result::fail ("--block needs a whole number of samples, not " + text);
            options.blockSize = (int) value;
        }
        else if (arg == "--tail")
        {
            r = parseNumber (arg, text, 0.0, 600.0, value);
            options.tailSeconds = value;
        }
        else
        {
            int index = -1;
            // A linear search of the six flags; index stays -1 when none matches.
            for (int j = 0; j < 6; ++j)
                if (arg == advancedOptions[j].flag)
                    index = j;

            if (index < 0)
                return juce::Result::fail ("unknown option " + arg);

            r = parseNumber (arg, text, 0.0, advancedOptions[index].maximum, value);
            // Stored as present, in the slot for that field. Repeating a flag keeps the last
            // value.
            options.advanced[(size_t) index] = (float) value;
        }

        if (r.failed())
            return r;
    }

    // Exactly two file names are required. Otherwise the message names the count, e.g. "got 1 file
    // argument" or "got 3 file arguments".
    if (files.size() != 2)
        return juce::Result::fail ("expected an input and an output file, got " + juce::String (files.size())
                                   + " file argument" + (files.size() == 1 ? "" : "s"));

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return juce::Result::ok();
}

juce::String RenderOptions::usage()
{
    return "Usage: quillmere-render [options] INPUT.wav OUTPUT.wav\n"
           "\n"
           "Runs a WAV file (mono or stereo, any sample rate) through the Quillmere plug-in,\n"
           "loaded as a host loads it, and writes a stereo 32-bit float WAV file at the same rate.\n"
           "\n"
           "  --module PATH       the Quillmere.vst3 bundle to load (default: the one built\n"
           "                      with this tool)\n"
           "  --engine            run the bare reverb engine instead of the plug-in module\n"
           "  --opening PERCENT   the Opening control, 0 to 100 (default 35)\n"
           "  --mix PERCENT       dry/wet mix, 0 to 100 (default 50)\n"
           "  --size PERCENT      advanced values, which replace the Opening curve:\n"
           "  --diffusion PERCENT   size, diffusion, spread and mod rate 0 to 100,\n"
           "  --spread PERCENT      feedback 0 to 99, mod depth 0 to 5 ms; any not given\n"
           "  --feedback PERCENT    takes its value from the Opening curve\n"
           "  --mod-depth MS\n"
           "  --mod-rate PERCENT\n"
           "  --block N           samples per processing block, 1 to 65536 (default 512)\n"
           "  --tail SECONDS      silence appended so the reverb rings out, up to 600 (default 0)\n"
           "  --help              this text\n";
}
