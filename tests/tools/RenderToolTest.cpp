/*
 * Runs the render tool as a child process at QUILLMERE_RENDER_PATH on WAV files written into a
 * fresh folder, then reads its output back. With --engine, the output must equal renderExpected
 * sample for sample; renderExpected drives ReverbEngine block by block the way the processor does.
 * Without --engine, the tool goes through the plug-in module and must agree with the engine path
 * to within 1e-4. Other tests pass bad files and options and check the exit code, the message, and
 * that the folder holds exactly the files it held before.
 */
#include "common/EngineBlocks.h"
#include "common/TemporaryHomeFolder.h"
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace
{
    // Samples decoded to float per channel, together with the format details the tests compare.
    struct Audio
    {
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool isFloat = false;
        std::vector<std::vector<float>> channels;
    };

    // Noise in [-0.5, 0.5) fills the first third of each channel and zeros fill the rest, so the
    // output shows a tail; 30000 frames give 10000 noisy ones, and the seed makes each input
    // repeatable.
    Audio makeInput (int numChannels, int numFrames, double sampleRate, unsigned seed)
    {
        juce::Random rng ((juce::int64) seed);
        // 32-bit float, so writing and reading it back loses nothing.
        Audio a { sampleRate, 32, true, {} };
        for (int c = 0; c < numChannels; ++c)
        {
            std::vector<float> x ((size_t) numFrames, 0.0f);
            for (int i = 0; i < numFrames / 3; ++i)
                x[(size_t) i] = rng.nextFloat() - 0.5f;
            a.channels.push_back (x);
        }
        return a;
    }

    void writeWav (const juce::File& file, const Audio& a)
    {
        // Channel 0's length is taken as the frame count for every channel.
        const int numFrames = (int) a.channels[0].size();
        juce::AudioBuffer<float> buffer ((int) a.channels.size(), numFrames);
        for (int c = 0; c < (int) a.channels.size(); ++c)
            buffer.copyFrom (c, 0, a.channels[(size_t) c].data(), numFrames);

        // FileOutputStream writes after any existing content, so the old file is removed first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), a.sampleRate, (unsigned) a.channels.size(), a.bitsPerSample, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Released only once the writer exists, because the writer then owns the stream; if
        // creation fails, the unique_ptr still deletes it.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numFrames));
    }

    Audio readWav (const juce::File& file)
    {
        // The reader owns the FileInputStream; an unreadable file gives an empty Audio with no
        // channels and a rate of 0.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        Audio a { reader->sampleRate, (int) reader->bitsPerSample, reader->usesFloatingPointData, {} };
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            a.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
        return a;
    }

    // The processor's steps per block, applied here directly to the engine.
    Audio renderExpected (const Audio& in, const AdvancedSettings& settings, float mixPercent, int blockSize, double tailSeconds)
    {
        const int inFrames = (int) in.channels[0].size();
        // 30000 frames at 44100 Hz with a 0.25 s tail give 30000 + 11025 = 41025 frames.
        const int total = inFrames + (int) std::llround (tailSeconds * in.sampleRate);
        std::vector<float> left ((size_t) total, 0.0f), right ((size_t) total, 0.0f);
        std::copy (in.channels[0].begin(), in.channels[0].end(), left.begin());
        // back() is the right channel for stereo input and channel 0 again for mono, so one
        // channel feeds both sides.
        std::copy (in.channels.back().begin(), in.channels.back().end(), right.begin());

        // Mix arrives in percent and is scaled to 0..1, so 40 gives 0.4.
        const auto params = makeEngineParams (settings, mixPercent * 0.01f);
        ReverbEngine engine;
        engine.setParameters (params);
        engine.prepare (in.sampleRate);
        // The same parameters are returned for every block.
        renderEngineInBlocks (engine, left.data(), right.data(), total, blockSize, [&] (int) { return params; });

        // Always two 32-bit float channels, whatever the input had.
        return { in.sampleRate, 32, true, { left, right } };
    }

    struct RunResult
    {
        int exitCode = -1;
        juce::String output;
    };

    RunResult runTool (const juce::StringArray& args)
    {
        // The tool path is fixed at build time; the arguments follow it.
        juce::StringArray command { QUILLMERE_RENDER_PATH };
        command.addArray (args);

        juce::ChildProcess process;
        // A failed start returns an exit code of -1 and empty output.
        if (! process.start (command))
            return {};

        RunResult r;
        // Collects the child's output; the wait then allows up to 60 s for it to exit before its
        // exit code is read.
        r.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        r.exitCode = (int) process.getExitCode();
        return r;
    }

    class RenderTool : public testing::Test
    {
    protected:
        // The module the tool loads reads its per-user settings file.
        const TemporaryHomeFolder home;

        // TemporaryFile only supplies a unique name; SetUp creates a folder there and TearDown
        // removes it with its contents.
        juce::TemporaryFile folderName;
        juce::File dir;

        void SetUp() override
        {
            dir = folderName.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }

        void TearDown() override
        {
            dir.deleteRecursively();
        }

        juce::StringArray filesInDir() const
        {
            juce::StringArray names;
            for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
                names.add (f.getFileName());
            // Sorted so that two listings compare equal whatever order the file system returns.
            names.sort (false);
            return names;
        }
    };
}

TEST_F (RenderTool, StereoRenderIsTheEngineDrivenBlockByBlock)
{
    const auto in = makeInput (2, 30000, 44100.0, 1);
    writeWav (dir.getChildFile ("in.wav"), in);

    const auto r = runTool ({ "--engine", "--opening", "70", "--mix", "40", "--block", "100", "--tail", "0.25",
                              dir.getChildFile ("in.wav").getFullPathName(), dir.getChildFile ("out.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto out = readWav (dir.getChildFile ("out.wav"));
    EXPECT_EQ (out.sampleRate, 44100.0);
    EXPECT_EQ (out.bitsPerSample, 32);
    EXPECT_TRUE (out.isFloat);
    ASSERT_EQ (out.channels.size(), 2u);
    // 0.25 s at 44100 Hz adds 11025 frames to the 30000 input frames.
    EXPECT_EQ (out.channels[0].size(), 30000u + 11025u);

    // Opening 70 percent is 0.7 on the curve; the comparison is exact, so the tool must use these
    // blocks of 100 and these parameters.
    const auto expected = renderExpected (in, openingToAdvanced (70.0f * 0.01f), 40.0f, 100, 0.25);
    EXPECT_TRUE (out.channels == expected.channels);
}

TEST_F (RenderTool, MonoInputFeedsBothChannels)
{
    const auto mono = makeInput (1, 20000, 22050.0, 2);
    // At 16 bits the written file no longer matches the float input, so the reference is read back
    // from the file.
    Audio mono16 = mono;
    mono16.bitsPerSample = 16;
    writeWav (dir.getChildFile ("mono.wav"), mono16);

    // The reference reads the same 16-bit samples, duplicated.
    auto dual = readWav (dir.getChildFile ("mono.wav"));
    // The mono channel is duplicated so the reference has two identical channels.
    dual.channels.push_back (dual.channels[0]);

    ASSERT_EQ (runTool ({ "--engine", dir.getChildFile ("mono.wav").getFullPathName(), dir.getChildFile ("out.wav").getFullPathName() }).exitCode, 0);

    const auto out = readWav (dir.getChildFile ("out.wav"));
    ASSERT_EQ (out.channels.size(), 2u);
    EXPECT_EQ (out.sampleRate, 22050.0);
    // With no options, the reference uses Opening 0.35, Mix 50, blocks of 512 and no tail: the
    // defaults expected of the tool.
    EXPECT_TRUE (out.channels == renderExpected (dual, openingToAdvanced (0.35f), 50.0f, 512, 0.0).channels);
}

TEST_F (RenderTool, AdvancedValuesAreParameterUnits)
{
    const auto in = makeInput (2, 15000, 48000.0, 3);
    writeWav (dir.getChildFile ("in.wav"), in);

    const auto r = runTool ({ "--engine", "--size", "80", "--diffusion", "100", "--spread", "20", "--feedback", "99",
                              "--mod-depth", "2.5", "--mod-rate", "60", "--mix", "100",
                              dir.getChildFile ("in.wav").getFullPathName(), dir.getChildFile ("out.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    AdvancedSettings s;
    // The same parameter-unit values as the options above, in that order.
    const float values[] = { 80.0f, 100.0f, 20.0f, 99.0f, 2.5f, 60.0f };
    for (int i = 0; i < 6; ++i)
        s.setFromParameterValue (i, values[i]);
    // A diffusion parameter of 100 must give an engine setting of 0.85.
    EXPECT_EQ (s.diffusion, 0.85f);

    EXPECT_TRUE (readWav (dir.getChildFile ("out.wav")).channels == renderExpected (in, s, 100.0f, 512, 0.0).channels);
}

TEST_F (RenderTool, FailsCleanlyWithoutLeavingAnything)
{
    const auto good = dir.getChildFile ("good.wav");
    writeWav (good, makeInput (2, 1000, 48000.0, 4));

    dir.getChildFile ("text.txt").replaceWithText ("not audio");
    dir.getChildFile ("empty.wav").create();
    // 16 bytes: a RIFF header cut off after the fmt tag.
    dir.getChildFile ("truncated.wav").replaceWithData ("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    dir.getChildFile ("folder.wav").createDirectory();
    // Three channels, which the tool refuses.
    writeWav (dir.getChildFile ("three.wav"), makeInput (3, 1000, 48000.0, 5));
    dir.getChildFile ("existing.wav").replaceWithText ("keep me");

    const auto path = [this] (const char* name) { return dir.getChildFile (name).getFullPathName(); };

    // Exit code 1 for files that cannot be read or written, 2 for usage errors; each message only
    // has to appear somewhere in the output.
    const struct { const char* what; juce::StringArray args; int exitCode; const char* message; } cases[] = {
        { "missing input",     { path ("nothere.wav"), path ("out.wav") },          1, "cannot find" },
        { "folder as input",   { path ("folder.wav"), path ("out.wav") },           1, "directory" },
        { "text input",        { path ("text.txt"), path ("out.wav") },             1, "not a WAV" },
        { "empty input",       { path ("empty.wav"), path ("out.wav") },            1, "not a WAV" },
        { "truncated input",   { path ("truncated.wav"), path ("out.wav") },        1, "not a WAV" },
        { "three channels",    { path ("three.wav"), path ("out.wav") },            1, "3 channels" },
        { "bad input, existing output kept", { path ("text.txt"), path ("existing.wav") }, 1, "not a WAV" },
        { "output folder missing", { path ("good.wav"), path ("no/such/out.wav") }, 1, "does not exist" },
        { "output is a folder", { path ("good.wav"), path ("folder.wav") },         1, "directory" },
        { "unknown option",    { "--loud", "1", path ("good.wav"), path ("out.wav") }, 2, "unknown option --loud" },
        { "missing value",     { path ("good.wav"), path ("out.wav"), "--mix" },    2, "--mix needs a value" },
        { "not a number",      { "--opening", "wide", path ("good.wav"), path ("out.wav") }, 2, "needs a number" },
        { "trailing junk",     { "--mix", "50%", path ("good.wav"), path ("out.wav") }, 2, "needs a number" },
        { "out of range",      { "--feedback", "99.5", path ("good.wav"), path ("out.wav") }, 2, "between 0 and 99" },
        { "block 0",           { "--block", "0", path ("good.wav"), path ("out.wav") }, 2, "--block" },
        { "fractional block",  { "--block", "2.5", path ("good.wav"), path ("out.wav") }, 2, "whole number" },
        { "negative tail",     { "--tail", "-1", path ("good.wav"), path ("out.wav") }, 2, "--tail" },
        { "one file",          { path ("good.wav") },                               2, "expected an input and an output" },
    };

    const auto before = filesInDir();

    for (const auto& c : cases)
    {
        const auto r = runTool (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.what << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.what << ": " << r.output;
        // After every failure the folder listing is unchanged: no output and no partial file.
        EXPECT_EQ (filesInDir(), before) << c.what;
    }

    // A failed run leaves an existing output's content as it was.
    EXPECT_EQ (dir.getChildFile ("existing.wav").loadFileAsString(), "keep me");
}

TEST_F (RenderTool, OverwritesAnExistingOutputOnlyWhenDone)
{
    const auto in = dir.getChildFile ("in.wav");
    const auto out = dir.getChildFile ("out.wav");
    writeWav (in, makeInput (1, 5000, 32000.0, 6));
    out.replaceWithText ("old");

    // Mono input at 32000 Hz with a 0.5 s tail gives 5000 + 16000 frames.
    ASSERT_EQ (runTool ({ "--tail", "0.5", in.getFullPathName(), out.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (readWav (out).channels[0].size(), 5000u + 16000u);
    // Only the two names remain, so no working file is left beside the output.
    EXPECT_EQ (filesInDir(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (RenderTool, RendersThroughTheModuleByDefault)
{
    writeWav (dir.getChildFile ("stereo.wav"), makeInput (2, 20000, 44100.0, 7));
    writeWav (dir.getChildFile ("mono.wav"), makeInput (1, 20000, 48000.0, 8));

    // Each case renders once through the module and once with --engine.
    const struct { const char* what; const char* input; juce::StringArray options; } cases[] = {
        { "Opening and Mix",  "stereo.wav", { "--opening", "70", "--mix", "40", "--block", "100", "--tail", "0.25" } },
        { "defaults, mono",   "mono.wav",   {} },
        { "advanced values",  "stereo.wav", { "--opening", "20", "--size", "80", "--feedback", "99", "--mod-depth", "2.5", "--mix", "100" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.options;
        args.add (dir.getChildFile (c.input).getFullPathName());

        auto viaModule = args;
        viaModule.add (dir.getChildFile ("module.wav").getFullPathName());
        auto viaEngine = args;
        // --engine goes first; the other arguments are the same for both runs.
        viaEngine.insert (0, "--engine");
        viaEngine.add (dir.getChildFile ("engine.wav").getFullPathName());

        const auto r = runTool (viaModule);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_EQ (runTool (viaEngine).exitCode, 0);

        const auto module = readWav (dir.getChildFile ("module.wav"));
        const auto engine = readWav (dir.getChildFile ("engine.wav"));
        ASSERT_EQ (module.channels.size(), 2u);
        ASSERT_EQ (module.channels[0].size(), engine.channels[0].size());
        EXPECT_EQ (module.sampleRate, engine.sampleRate);

        // The module holds its parameters as the framework stores them, which can sit a rounding
        // step away from the engine path's values; a wrong setting would differ far more.
        float largest = 0.0f, difference = 0.0f;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < engine.channels[ch].size(); ++i)
            {
                largest = std::max (largest, std::abs (engine.channels[ch][i]));
                difference = std::max (difference, std::abs (module.channels[ch][i] - engine.channels[ch][i]));
            }

        // Requiring a peak above 0.05 rules out both paths producing silence, which would pass the
        // difference check trivially.
        EXPECT_GT (largest, 0.05f);
        EXPECT_LT (difference, 1.0e-4f);
    }
}

TEST_F (RenderTool, AMissingModuleFailsWithoutOutput)
{
    writeWav (dir.getChildFile ("in.wav"), makeInput (2, 1000, 48000.0, 9));

    // A module path that names no existing file.
    const auto r = runTool ({ "--module", dir.getChildFile ("None.vst3").getFullPathName(),
                              dir.getChildFile ("in.wav").getFullPathName(), dir.getChildFile ("out.wav").getFullPathName() });

    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (r.output.contains ("cannot find the plug-in")) << r.output;
    // Only the input remains in the folder.
    EXPECT_EQ (filesInDir(), juce::StringArray ({ "in.wav" }));
}
