/*
 * Renders one WAV file through a BlockRenderer. The output path and the input file are checked
 * first. The output length is the input length plus the tail in frames. A stereo 32-bit writer is
 * opened on a temporary file beside the target, and the renderer is prepared with the file's rate
 * and channel count. Each block is filled from the input (zeros once it runs out), processed in
 * place and written. The writer is then closed, the file is read back to verify it, and it is
 * moved over the target.
 */
#include "WavRender.h"

#include <cmath>

namespace
{
    juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }

    // Run before any reading. The parent folder must exist because the temporary file is created
    // beside the target.
    juce::Result checkOutputPath (const juce::File& output)
    {
        if (output.isDirectory())
            return fail ("cannot write " + output.getFullPathName() + ": it is a directory");

        const auto folder = output.getParentDirectory();
        if (! folder.isDirectory())
            return fail ("cannot write " + output.getFullPathName() + ": the folder "
                         + folder.getFullPathName() + " does not exist");

        return juce::Result::ok();
    }

    // The reader is created with ownership of the stream, so the stream is released into it.
    juce::Result openInput (const juce::File& input, std::unique_ptr<juce::AudioFormatReader>& reader)
    {
        if (! input.exists())
            return fail ("cannot find the input file " + input.getFullPathName());

        if (input.isDirectory())
            return fail ("cannot read " + input.getFullPathName() + ": it is a directory");

        auto stream = std::make_unique<juce::FileInputStream> (input);
        if (stream->failedToOpen())
            return fail ("cannot read " + input.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
        if (reader == nullptr)
            return fail (input.getFullPathName() + " is not a WAV audio file");

        if (reader->numChannels != 1 && reader->numChannels != 2)
            return fail (input.getFullPathName() + " has " + juce::String (reader->numChannels)
                         + " channels; only mono and stereo files can be rendered");

        // The negated comparison also rejects a NaN rate, which fails every comparison.
        if (! (reader->sampleRate > 0.0) || ! std::isfinite (reader->sampleRate))
            return fail (input.getFullPathName() + " has no valid sample rate");

        return juce::Result::ok();
    }

    // Reads the finished file back: a short disk or a lost header shows here.
    juce::Result verifyWritten (const juce::File& file, const WavRenderSummary& expected)
    {
        // Checks every property the writer was asked for: two channels, the expected frame count,
        // 32 bits and float data.
        std::unique_ptr<juce::AudioFormatReader> check (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));

        if (check == nullptr || check->numChannels != 2 || check->lengthInSamples != expected.outputFrames
            || check->bitsPerSample != 32 || ! check->usesFloatingPointData)
            return fail ("writing the output failed (is the disk full?)");

        return juce::Result::ok();
    }
}

juce::Result renderWavFile (const juce::File& input, const juce::File& output, BlockRenderer& renderer,
                            int blockSize, double tailSeconds, WavRenderSummary& summary)
{
    jassert (blockSize > 0 && tailSeconds >= 0.0);

    if (auto r = checkOutputPath (output); r.failed())
        return r;

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto r = openInput (input, reader); r.failed())
        return r;

    summary.sampleRate = reader->sampleRate;
    summary.inputChannels = (int) reader->numChannels;
    summary.inputFrames = reader->lengthInSamples;
    // The tail is rounded to whole frames. 2.5 s at 44100 Hz adds 110250 frames.
    summary.outputFrames = summary.inputFrames + (juce::int64) std::llround (tailSeconds * summary.sampleRate);

    const juce::TemporaryFile temp (output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (stream->failedToOpen())
            return fail ("cannot write " + output.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        // Stereo at the input's rate, 32 bits. The verification step expects float data at that
        // width.
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), summary.sampleRate, 2, 32, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write a WAV file at " + juce::String (summary.sampleRate) + " Hz");

        stream.release(); // the writer owns it now
    }

    // The renderer is prepared only after the output is open, so a bad output fails before a
    // module's slow preparation and curve wait.
    if (auto r = renderer.prepare (summary.sampleRate, blockSize, summary.inputChannels); r.failed())
        return r;

    juce::AudioBuffer<float> buffer (2, blockSize);

    // Blocks are full size except the last. With blockSize 512 and 1000 output frames, the blocks
    // hold 512 and 488 samples.
    for (juce::int64 position = 0; position < summary.outputFrames; position += blockSize)
    {
        const int numSamples = (int) std::min<juce::int64> (blockSize, summary.outputFrames - position);
        // The part of this block still inside the input. With 700 input frames, the block at
        // position 512 reads 188, and later blocks read 0.
        const int fromInput = (int) juce::jlimit<juce::int64> (0, numSamples, summary.inputFrames - position);

        // setSize keeps the existing allocation. clear() zeroes the tail samples and, for mono
        // input, the right channel the reader leaves untouched.
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();

        // Reads only inputChannels channels, into the first channels of the buffer.
        if (fromInput > 0 && ! reader->read (buffer.getArrayOfWritePointers(), summary.inputChannels, position, fromInput))
            return fail ("cannot read " + input.getFullPathName() + " at sample " + juce::String (position));

        renderer.processBlock (buffer, summary.inputChannels);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            return fail ("cannot write " + output.getFullPathName() + " (is the disk full?)");
    }

    // The writer must be gone before the read-back, or the file would still lack its final header.
    writer.reset(); // writes the final header and closes the file
    reader.reset();

    if (auto r = verifyWritten (temp.getFile(), summary); r.failed())
        return r;

    // If any return happens before this point, the target is left untouched.
    if (! temp.overwriteTargetFileWithTemporary())
        return fail ("cannot move the finished output to " + output.getFullPathName());

    return juce::Result::ok();
}
