// quillmere-demo-sound: writes a short dry sound that shows off a reverb: a few
// clicks, then a plucked chord, as a mono 32-bit float WAV file at 48 kHz.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
    // The rate used both to turn seconds into sample positions and for the WAV writer, so a time
    // such as 0.1 s lands at sample 4800.
    constexpr double sampleRate = 48000.0;
    constexpr double lengthSeconds = 4.0;

    // Adds a 96-sample click: an exponential decay with a 12-sample time constant whose odd
    // samples flip sign at 0.6 of the level. It sums into the buffer, so overlapping sounds mix.
    void addClick (juce::AudioBuffer<float>& b, double atSeconds, float level)
    {
        const int start = (int) (atSeconds * sampleRate);
        // The second condition stops a click near the end from writing past the buffer. A click at
        // 3.999 s keeps only its first 48 samples.
        for (int i = 0; i < 96 && start + i < b.getNumSamples(); ++i)
            b.addSample (0, start + i, level * std::exp (-(float) i / 12.0f) * (i % 2 == 0 ? 1.0f : -0.6f));
    }

    // Adds one 1.6 s (76800-sample) plucked note: a fundamental with its second and third
    // harmonics at 0.3 and 0.1, under a 5 ms linear attack and an exp(-2.5 t) decay.
    void addNote (juce::AudioBuffer<float>& b, double atSeconds, double frequency, float level)
    {
        const int start = (int) (atSeconds * sampleRate);
        const int length = (int) (1.6 * sampleRate);

        for (int i = 0; i < length && start + i < b.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            // The ramp reaches 1 after 240 samples. At t = 2.5 ms it is 0.5, times exp(-0.00625),
            // about 0.497.
            const double envelope = std::min (1.0, t / 0.005) * std::exp (-t * 2.5);
            const double phase = juce::MathConstants<double>::twoPi * frequency * t;
            const double tone = std::sin (phase) + 0.3 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase);
            b.addSample (0, start + i, (float) (level * envelope * tone));
        }
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: quillmere-demo-sound OUTPUT.wav\n";
        return 2;
    }

    // Four seconds, so 192000 samples in one channel.
    juce::AudioBuffer<float> sound (1, (int) (lengthSeconds * sampleRate));
    // Cleared because both helpers add to what is already there.
    sound.clear();

    // Three clicks 0.35 s apart, leaving room to hear each one's tail before the chord.
    for (double t : { 0.1, 0.45, 0.8 })
        addClick (sound, t, 0.8f);

    // A C major chord, its notes strummed 30 ms apart.
    const double chord[] = { 130.81, 196.00, 261.63, 329.63, 392.00 };
    // The notes start at 1.30, 1.33, 1.36, 1.39 and 1.42 s. The last ends at 3.02 s, inside the 4
    // s buffer.
    for (int n = 0; n < 5; ++n)
        addNote (sound, 1.3 + 0.03 * n, chord[n], 0.12f);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const juce::TemporaryFile temp (file);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer;

        // The writer is requested only if the stream opened. Otherwise `writer` stays null and the
        // error branch below handles both failures.
        if (! stream->failedToOpen())
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));

        if (writer == nullptr)
        {
            std::cerr << "quillmere-demo-sound: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        // On success the writer owns the stream, so the unique_ptr gives it up. On the failure
        // path above, the unique_ptr still deletes it.
        stream.release();
        // The inner scope ends after this, so the writer is destroyed and finishes the file before
        // the temporary file is moved over the target.
        if (! writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples()))
        {
            std::cerr << "quillmere-demo-sound: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "quillmere-demo-sound: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "Wrote " << file.getFullPathName() << "\n";
    return 0;
}
