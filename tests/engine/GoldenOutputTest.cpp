#include "EngineTestSupport.h"

#include <cstdint>

// The engine's output pinned to the bit. Each case renders a signal through a fresh
// engine and compares a 64-bit hash of every output sample's bits with the hash that
// the engine produced when the case was recorded. Speed work on the per-sample loop
// must leave every one of these hashes unchanged; a different hash means a changed
// sample somewhere, however small. The cases drive every path of the loop: the rates
// the plug-in meets, glides of every smoothed value, the pre-delay, shelves with the
// tank normalisation, partial rotation, the dry blend, the soft clip, freeze and the
// infinite tail, no modulation, and the ends of every range.
namespace
{
    // FNV-1a over the raw bits, left then right per sample, so that a swapped channel,
    // a signed zero or a NaN payload changes the hash too.
    uint64_t hashOfBits (const StereoSignal& s)
    {
        uint64_t h = 14695981039346656037ull;
        auto add = [&h] (float x)
        {
            const uint32_t bits = bitsOf (x);
            for (int byte = 0; byte < 4; ++byte)
            {
                h ^= (bits >> (8 * byte)) & 0xFFu;
                h *= 1099511628211ull;
            }
        };

        for (size_t i = 0; i < s.left.size(); ++i)
        {
            add (s.left[i]);
            add (s.right[i]);
        }

        return h;
    }

    EngineParams opening (float x, float mix)
    {
        return makeEngineParams (openingToAdvanced (x), mix);
    }

    // The processor's record with the fields it never exposes set as a host of the engine
    // alone may set them.
    EngineParams everyPath (int start, double sampleRate)
    {
        const float seconds = (float) ((double) start / sampleRate);
        EngineParams p = opening (0.8f, 0.7f);
        p.preDelayMs = seconds < 0.25f ? 30.0f : 120.0f;
        p.lowShelfGainDb = 6.0f;
        p.highShelfGainDb = -9.0f;
        p.shelfSlope = 0.7f;
        p.rotationShare = 0.4f;
        p.diffusion = 0.99f;           // dry blend about one half
        p.clipCeiling = 1.0f;          // clips from |z| = 0.7
        p.spread = seconds < 0.4f ? 0.0f : 0.6f;
        p.tankDelayMs = seconds < 0.5f ? 90.0f : 600.0f;
        return p;
    }

    // Freeze on in the middle, then an infinite feedback without freeze, then muted input.
    EngineParams freezeAndInfinite (int start, double sampleRate)
    {
        const float seconds = (float) ((double) start / sampleRate);
        EngineParams p = opening (0.6f, 0.8f);
        p.freeze = seconds >= 0.2f && seconds < 0.45f;
        p.feedback = seconds >= 0.45f && seconds < 0.7f ? 0.995f : p.feedback;
        p.muteInput = seconds >= 0.7f;
        p.lowShelfGainDb = -4.0f;
        p.highShelfGainDb = 3.0f;
        return p;
    }

    // The ends of every range, switching every tenth of a second: nothing may turn into
    // a NaN or an infinity on the way.
    EngineParams extremes (int start, double sampleRate)
    {
        const int phase = (int) ((double) start / sampleRate * 10.0) % 4;
        EngineParams p {};
        p.mix = 1.0f;
        p.clipCeiling = phase == 0 ? 4.0f : 1.0f;
        p.size = phase % 2 == 0 ? 1.0f : 0.0f;
        p.diffusion = phase < 2 ? 1.0f : 0.0f;
        p.feedback = phase == 3 ? 0.99f : 0.0f;
        p.modDepthMs = phase == 1 ? 5.0f : 0.0f;
        p.modRate = phase == 2 ? 1.0f : 0.0f;
        p.spread = phase == 0 ? 1.0f : 0.0f;
        p.preDelayMs = phase == 2 ? 2000.0f : 0.0f;
        p.tankDelayMs = phase == 1 ? 2000.0f : 0.0f;
        p.lowShelfGainDb = phase == 0 ? 24.0f : -24.0f;
        p.highShelfGainDb = phase == 3 ? 24.0f : -24.0f;
        p.shelfSlope = phase == 1 ? 1.0f : 0.0f;
        p.rotationShare = phase == 2 ? 0.0f : 1.0f;
        p.lowDiffusionBoost = phase == 3 ? 0.0f : 1.0f;
        return p;
    }

    // A tank read from 2.5 samples, gliding up past 3 samples and back: below 3 the read
    // reaches the feedback of the sample just before.
    EngineParams tankNearThreeSamples (int start, double sampleRate)
    {
        const float seconds = (float) ((double) start / sampleRate);
        EngineParams p = opening (0.7f, 0.8f);
        p.tankDelayMs = seconds < 0.1f ? 2.5f / 48.0f : seconds < 0.3f ? 0.08f : 0.03f;
        return p;
    }

    struct GoldenCase
    {
        const char* name;
        double sampleRate;
        int blockSize;
        int numSamples;
        int burstLength;
        float amplitude;
        std::function<EngineParams (int start, double sampleRate)> params;
        uint64_t expectedHash;
    };
}

TEST (GoldenOutput, EveryCaseRendersTheRecordedBits)
{
    const GoldenCase cases[] = {
        { "44.1 kHz, Opening 35 %", 44100.0, 512, 30000, 8000, 0.5f,
          [] (int, double) { return opening (0.35f, 0.5f); }, 0x555006a2254aef0ull },
        { "48 kHz, Opening 0 to 100 and back to 35, mix moving", 48000.0, 256, 40000, 12000, 0.5f,
          [] (int start, double) {
              return start < 10000 ? opening (0.0f, 0.3f) : start < 25000 ? opening (1.0f, 0.9f) : opening (0.35f, 0.0f);
          }, 0xb178e6f3156e55f8ull },
        { "96 kHz, Opening 100 %, odd block size", 96000.0, 1000, 60000, 20000, 0.9f,
          [] (int, double) { return opening (1.0f, 1.0f); }, 0x7306bdea6c794e6aull },
        { "48 kHz, pre-delay, shelves, rotation share, dry blend, hard clip", 48000.0, 480, 36000, 16000, 3.0f,
          everyPath, 0x2a1769fdb225b077ull },
        { "44.1 kHz, freeze, infinite feedback, muted input", 44100.0, 300, 44100, 30000, 0.7f,
          freezeAndInfinite, 0x6a23e1dd5f3b47fcull },
        { "96 kHz, ends of every range", 96000.0, 128, 48000, 48000, 8.0f,
          extremes, 0xcabb3a01b90613bbull },
        { "48 kHz, tank read at 2.5 to 3.8 samples", 48000.0, 512, 28800, 9000, 0.5f,
          tankNearThreeSamples, 0xafa8455239a93818ull },
        { "48 kHz, single-sample blocks, no modulation", 48000.0, 1, 6000, 2000, 0.5f,
          [] (int, double) {
              auto s = openingToAdvanced (0.6f);
              s.modDepth = 0.0f;
              return makeEngineParams (s, 0.75f);
          }, 0x221798c38302b4feull },
    };

    // The engine has a loop for every x86-64 processor and one for those with AVX2; where
    // the processor has AVX2, both must give the recorded bits.
    for (const auto instructions : { Instructions::best, Instructions::baseline })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (instructions == Instructions::best ? ", best instructions"
                                                                                   : ", baseline instructions"));
            const auto input = makeNoiseBurst (c.numSamples, c.burstLength, 77, c.amplitude);
            const double rate = c.sampleRate;
            const auto paramsAt = c.params;
            const auto out = renderFresh (rate, input, c.blockSize,
                                          [&paramsAt, rate] (int start) { return paramsAt (start, rate); }, instructions);

            for (size_t i = 0; i < out.left.size(); ++i)
                ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "sample " << i;

            EXPECT_EQ (hashOfBits (out), c.expectedHash) << "actual 0x" << std::hex << hashOfBits (out) << "ull";
        }
}
