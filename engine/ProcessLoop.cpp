// The block loop of ReverbEngine::process: one sample after the other where delays are
// short, four samples at once where every delay allows it, each compiled for every x86-64
// processor and again for those with AVX2. Either way every value goes through the same
// operations in the same order, so all of them give the same samples.
//
// The pieces are forced inline: as calls they would pass the block's state through memory
// and reload what they use at every step, and only inlined code is compiled for the
// instruction set of the function it ends up in.
#include "ReverbEngine.h"

#include "BiquadPair.h"
#include "Clamp.h"
#include "CompilerHints.h"
#include "Float4.h"
#include "Float8.h"
#include "FloatBits.h"
#include "LineReads.h"
#include "StageBank.h"
#include "StageLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
    namespace Layout = StageLayout;

    constexpr float diffuserGain = 0.7f; // and no boost

    inline bool sameBits (float a, float b) noexcept
    {
        return bitsOf (a) == bitsOf (b);
    }

    // A modulated stage's unmodulated delay in whole samples, at least 2.
    inline float roundedBaseDelay (float baseMs, float sizeScale, float sr) noexcept
    {
        return largerOf (std::round (baseMs * sizeScale * 0.001f * sr), 2.0f);
    }

    // A parabolic approximation of sin (2 pi phase), within -1..1, lane by lane.
    template <typename Vector>
    QUILLMERE_FORCED_INLINE Vector lfoSine (Vector phase) noexcept
    {
        const Vector p = 1.0f - 2.0f * phase;
        const Vector t = (4.0f * p) * (1.0f - absOf (p));
        return (t * absOf (t) - t) * 0.225f + t;
    }

    inline float softClip (float x) noexcept
    {
        const float magnitude = std::fabs (x);
        if (magnitude < 0.7f)
            return x;

        const float shaped = 0.7f + 0.3f * std::tanh ((magnitude - 0.7f) / 0.3f);
        return x < 0.0f ? -shaped : shaped;
    }

    // Advances the oscillators of the modulated stages, `Vector` many at a time (four, or
    // eight in the AVX2 loop), with the wrap as a select, and writes each stage's delay for
    // this sample: its rounded base delay lengthened by up to twice the depth, at least 2
    // samples. Returns the shortest of them. The oscillators advance at every sample
    // whatever the depth; the modulation only lengthens a delay.
    template <typename Vector>
    QUILLMERE_FORCED_INLINE float advanceOscillators (float* phases, const float* rateScales, const float* roundedDelays,
                                                      float inc, float depth, float* delays) noexcept
    {
        constexpr int width = (int) (sizeof (Vector) / sizeof (float));
        static_assert (Layout::modulatedStages % width == 0);

        const bool modulated = depth > 0.000001f;
        Vector shortest = splat<Vector> (std::numeric_limits<float>::infinity());

        for (int k = 0; k < Layout::modulatedStages; k += width)
        {
            Vector phase = splat<Vector> (inc) * load<Vector> (rateScales + k) + load<Vector> (phases + k);
            phase = select (phase >= splat<Vector> (1.0f), phase - 1.0f, phase);
            store (phases + k, phase);

            const Vector s = modulated ? lfoSine (phase) : splat<Vector> (0.0f);
            const Vector d = load<Vector> (roundedDelays + k) + (s + 1.0f) * depth;
            const Vector clamped = select (d > splat<Vector> (2.0f), d, splat<Vector> (2.0f));
            store (delays + k, clamped);
            shortest = min (clamped, shortest);
        }

        return smallestLane (shortest);
    }

    // Whether a sample of either channel is not finite. Finite audio costs one pass without
    // a branch per sample: an infinity or a NaN has every exponent bit set.
    bool anyNonFinite (const float* left, const float* right, int numSamples) noexcept
    {
        constexpr uint32_t exponentBits = 0x7F800000u;
        uint32_t found = 0;
        for (int i = 0; i < numSamples; ++i)
            found |= (uint32_t) ((bitsOf (left[i]) & exponentBits) == exponentBits)
                   | (uint32_t) ((bitsOf (right[i]) & exponentBits) == exponentBits);

        return found != 0;
    }
}

struct ReverbEngine::BlockLoop
{
    // The smoothed values that one sample uses, named as in Smoothed, and what follows from them.
    struct SampleControls
    {
        float allpassGain, boost;
        float inputGain, preDelaySamples, tankDelaySamples, filterBlend, tankFeedback, rotationShare, dryBlend, mix;
        float shortestDelay; // of the modulated stages

        // Below 2 samples the tank is not read and its diffusers are left alone.
        bool readsTank() const noexcept { return tankDelaySamples >= 2.0f; }
    };

    // What a sample brings to the mono and channel chains.
    struct SampleHead
    {
        float uPre, monoInput, tankL, tankR;
    };

    // A sample's input after the pre-delay, and what its diffusers take in.
    struct SampleInput
    {
        float uPre, tankA, tankB;
    };

    // The twelve smoothers side by side for the duration of a block, stepped four at a
    // time. Only the current values move while a block runs: they are copied in from the
    // smoothers at its start and back at its end. Each rounds as OnePoleSmoother::step does.
    struct SmootherBank
    {
        alignas (16) float current[Smoothed::count];
        alignas (16) float target[Smoothed::count];
        alignas (16) float coefficient[Smoothed::count];

        explicit SmootherBank (const ReverbEngine& engine) noexcept
        {
            for (int k = 0; k < Smoothed::count; ++k)
            {
                current[k] = engine.smoothers[k].current;
                target[k] = engine.smoothers[k].target;
                coefficient[k] = engine.smoothers[k].coefficient;
            }
        }

        void copyOut (ReverbEngine& engine) const noexcept
        {
            for (int k = 0; k < Smoothed::count; ++k)
                engine.smoothers[k].current = current[k];
        }

        QUILLMERE_FORCED_INLINE void step() noexcept
        {
            static_assert (Smoothed::count % 4 == 0, "the smoothers fill whole vectors");

            for (int k = 0; k < Smoothed::count; k += 4)
            {
                const Float4 t = load<Float4> (target + k);
                store (current + k, (load<Float4> (current + k) - t) * load<Float4> (coefficient + k) + t);
            }
        }
    };

    // The rounded base delays and the boost's power change only while size, spread or the
    // gain glide, so over a block they are recomputed only when those values change. The
    // first sample always computes them.
    struct ControlCache
    {
        float roundedDelay[Layout::modulatedStages];
        bool haveRounded = false;
        float roundedForSize = 0.0f;
        float roundedForSpread = 0.0f;
        bool haveBoost = false;
        float boostForGain = 0.0f;
        float boostPower = 0.0f;
    };

    // The shelf pairs of the tank and of the output, and the DC blockers, for the duration
    // of a block: the two channels of each side by side, in vector lanes 0 and 1. Copied in
    // from the Biquads and the DC states at the start of the block and back at its end.
    struct FilterPairs
    {
        BiquadPair tankLow, tankHigh, outputLow, outputHigh;
        Float4 dcInput, dcOutput;

        explicit FilterPairs (const ReverbEngine& e) noexcept
            : tankLow (e.tankFilters[0], e.tankFilters[2]),
              tankHigh (e.tankFilters[1], e.tankFilters[3]),
              outputLow (e.outputFilters[0], e.outputFilters[1]),
              outputHigh (e.outputFilters[2], e.outputFilters[3]),
              dcInput { e.dcInput[0], e.dcInput[1], 0.0f, 0.0f },
              dcOutput { e.dcOutput[0], e.dcOutput[1], 0.0f, 0.0f }
        {
        }

        void copyOut (ReverbEngine& e) const noexcept
        {
            tankLow.storeInto (e.tankFilters[0], e.tankFilters[2]);
            tankHigh.storeInto (e.tankFilters[1], e.tankFilters[3]);
            outputLow.storeInto (e.outputFilters[0], e.outputFilters[1]);
            outputHigh.storeInto (e.outputFilters[2], e.outputFilters[3]);

            for (int c = 0; c < Layout::channels; ++c)
            {
                e.dcInput[c] = dcInput[c];
                e.dcOutput[c] = dcOutput[c];
            }
        }
    };

    using ChunkDelays = float[StageBank::chunkSize][Layout::modulatedStages]; // by sample, then stage

    // Calls visit (stage, line) for each of the 40 all-pass stages.
    template <typename Visit>
    static void forEachStage (ReverbEngine& e, Visit&& visit)
    {
        for (int j = 0; j < Layout::monoStages; ++j)
            visit (Layout::mono (j), e.monoChain[j]);

        for (int c = 0; c < Layout::channels; ++c)
            for (int l = 0; l < Layout::channelStages; ++l)
                visit (Layout::channel (c, l), e.channelChains[c][l]);

        for (int c = 0; c < Layout::channels; ++c)
            for (int j = 0; j < Layout::diffuserStages; ++j)
                visit (Layout::diffuser (c, j), e.diffusers[c][j]);
    }

    // ---- One sample ----

    // Steps every smoother once, takes the sample's values from them, advances the
    // oscillators and writes the sample's delays of the modulated stages to `delays`.
    template <bool wide>
    QUILLMERE_FORCED_INLINE static SampleControls advanceControls (ReverbEngine& e, float* delays, SmootherBank& smoothed,
                                                                   ControlCache& cache, float sr) noexcept
    {
        smoothed.step();
        const float* const now = smoothed.current;

        const float g = now[Smoothed::allpassGain];
        if (! cache.haveBoost || ! sameBits (g, cache.boostForGain))
        {
            cache.haveBoost = true;
            cache.boostForGain = g;
            cache.boostPower = atMost (std::pow (g, 0.75f), 0.995f);
        }

        const float size = now[Smoothed::sizeScale];
        const float depth = now[Smoothed::modDepthMs] * 0.001f * sr * smallerOf (size, 1.0f);
        const float inc = e.lfoRateHz / sr;
        const float spread = now[Smoothed::spread];

        if (! cache.haveRounded || ! sameBits (size, cache.roundedForSize) || ! sameBits (spread, cache.roundedForSpread))
        {
            cache.haveRounded = true;
            cache.roundedForSize = size;
            cache.roundedForSpread = spread;

            for (int j = 0; j < Layout::monoStages; ++j)
                cache.roundedDelay[Layout::mono (j)] = roundedBaseDelay (e.baseDelayMs[Layout::mono (j)], size, sr);

            // At spread 0 the right chain uses the left chain's times, at spread 1 its own.
            for (int l = 0; l < Layout::channelStages; ++l)
            {
                const float leftMs = e.baseDelayMs[Layout::channel (0, l)];
                const float rightMs = (e.baseDelayMs[Layout::channel (1, l)] - leftMs) * spread + leftMs;
                cache.roundedDelay[Layout::channel (0, l)] = roundedBaseDelay (leftMs, size, sr);
                cache.roundedDelay[Layout::channel (1, l)] = roundedBaseDelay (rightMs, size, sr);
            }
        }

        using Oscillators = std::conditional_t<wide, Float8, Float4>;
        const float shortest = advanceOscillators<Oscillators> (e.lfoPhase, e.lfoRateScale, cache.roundedDelay, inc, depth,
                                                                 delays);

        SampleControls c;
        c.allpassGain = g;
        // g^0.75 exceeds g below 1, so the low frequencies of the modulated stages see g + b.
        c.boost = (cache.boostPower - g) * e.lowDiffusionBoost;
        c.inputGain = now[Smoothed::inputGain];
        c.preDelaySamples = now[Smoothed::preDelaySamples];
        c.tankDelaySamples = now[Smoothed::tankDelaySamples];
        c.filterBlend = now[Smoothed::filterBlend];
        c.tankFeedback = now[Smoothed::tankFeedback];
        c.rotationShare = now[Smoothed::rotationShare];
        c.dryBlend = now[Smoothed::dryBlend];
        c.mix = now[Smoothed::mix];
        c.shortestDelay = shortest;
        return c;
    }

    // The start of a sample: input and pre-delay, then the tank read, or the feedback itself
    // while the tank is not read. It pushes feedbackSample into the tank lines.
    QUILLMERE_FORCED_INLINE static SampleInput readInput (ReverbEngine& e, float dryL, float dryR,
                                                          const SampleControls& c) noexcept
    {
        // An infinite or NaN input (or two huge ones whose sum overflows) would stay in the
        // lines and the feedback for good, so it enters the network as silence; its dry part
        // is left alone. Finite values pass unchanged.
        float u = finiteOrZero ((dryL + dryR) * c.inputGain);

        // The read follows the push, so the pre-delay is one less than the smoothed value;
        // below 2 samples it is off.
        e.preDelayLine.push (u);
        if (c.preDelaySamples >= 2.0f)
            u = e.preDelayLine.readCubic (c.preDelaySamples);

        e.tankLines[0].push (e.feedbackSample[0]);
        e.tankLines[1].push (e.feedbackSample[1]);

        if (! c.readsTank())
            return SampleInput { u, e.feedbackSample[0], e.feedbackSample[1] };

        return SampleInput { u, e.tankLines[0].readCubic (c.tankDelaySamples),
                             e.tankLines[1].readCubic (c.tankDelaySamples * 1.07f) };
    }

    // What a sample brings to the chains, from its input and its diffused tank reads (or the
    // feedback): tank filters, and the rotation into the channel chains.
    QUILLMERE_FORCED_INLINE static SampleHead mixTank (const ReverbEngine& e, float uPre, float tankA, float tankB,
                                                       const SampleControls& c, FilterPairs& filters) noexcept
    {
        // Tank filters, faded in or out by filterBlend; tank line A in vector lane 0, B in lane 1.
        const Float4 tank { tankA, tankB, 0.0f, 0.0f };
        const Float4 filtered = filters.tankHigh.process (filters.tankLow.process (tank));
        const Float4 blended = (1.0f - c.filterBlend) * tank + (filtered * e.tankNormGain) * c.filterBlend;
        const float h = blended[0];
        const float gt = blended[1];

        // Rotation by +30 degrees into the channel chains; the rest goes to the mono input.
        const float u = uPre + ((1.0f - c.rotationShare) * c.tankFeedback) * h;
        const float k = c.rotationShare * c.tankFeedback;
        return SampleHead { uPre, u, (h * 0.8660254f - gt * 0.5f) * k, (gt * 0.8660254f + h * 0.5f) * k };
    }

    // The part of a sample before the mono chain, one stage after the other.
    QUILLMERE_FORCED_INLINE static SampleHead runHead (ReverbEngine& e, float dryL, float dryR, const SampleControls& c,
                                                       StageBank& bank, FilterPairs& filters, float lowpass) noexcept
    {
        SampleInput in = readInput (e, dryL, dryR, c);

        if (c.readsTank())
        {
            for (int channel = 0; channel < Layout::channels; ++channel)
                bank.prepareReads (Layout::diffuser (channel, 0), diffuserGain, 0.0f, lowpass);

            for (int j = 0; j < Layout::diffuserStages; ++j)
            {
                in.tankA = bank.process (Layout::diffuser (0, j), in.tankA, diffuserGain, 0.0f, lowpass);
                in.tankB = bank.process (Layout::diffuser (1, j), in.tankB, diffuserGain, 0.0f, lowpass);
            }
        }

        return mixTank (e, in.uPre, in.tankA, in.tankB, c, filters);
    }

    // Only the serial part of the chains is left here: a stage's reads were prepared
    // beforehand.
    QUILLMERE_FORCED_INLINE static float runMonoChain (StageBank& bank, float u, float gain, float boost,
                                                       float lowpass) noexcept
    {
        for (int j = 0; j < Layout::monoStages; ++j)
            u = bank.process (Layout::mono (j), u, gain, boost, lowpass);

        return u;
    }

    // The two channel chains share no state, so running them side by side lets their
    // stages overlap in the processor without changing a single result.
    QUILLMERE_FORCED_INLINE static void runChannelChains (StageBank& bank, float& yL, float& yR, float gain, float boost,
                                                          float lowpass) noexcept
    {
        for (int l = 0; l < Layout::channelStages; ++l)
        {
            yL = bank.process (Layout::channel (0, l), yL, gain, boost, lowpass);
            yR = bank.process (Layout::channel (1, l), yR, gain, boost, lowpass);
        }
    }

    // Dry blend, soft clip into the feedback, output filters and the mix of one sample, in place.
    QUILLMERE_FORCED_INLINE static void runTail (ReverbEngine& e, float& left, float& right, float uPre, float yL,
                                                 float yR, const SampleControls& c, FilterPairs& filters) noexcept
    {
        const float zL = (uPre - yL) * c.dryBlend + yL;
        const float zR = (uPre - yR) * c.dryBlend + yR;

        e.feedbackSample[0] = softClip (zL * e.clipPreGain) * e.clipPostGain;
        e.feedbackSample[1] = softClip (zR * e.clipPreGain) * e.clipPostGain;

        // Output shelves and DC blockers, left channel in vector lane 0, right in lane 1.
        const Float4 w = filters.outputHigh.process (filters.outputLow.process (Float4 { zL, zR, 0.0f, 0.0f }));
        const Float4 o = (w - filters.dcInput) + filters.dcOutput * 0.9995f;
        filters.dcInput = w;
        filters.dcOutput = o;

        left = (1.0f - c.mix) * left + o[0] * c.mix;
        right = (1.0f - c.mix) * right + o[1] * c.mix;
    }

    // One sample, one stage after the other.
    QUILLMERE_FORCED_INLINE static void runSample (ReverbEngine& e, float& left, float& right, const SampleControls& c,
                                                   const float* delays, StageBank& bank, FilterPairs& filters,
                                                   float lowpass) noexcept
    {
        std::memcpy (bank.delay, delays, Layout::modulatedStages * sizeof (float));
        for (int k = 0; k < Layout::modulatedStages; k += StageBank::groupSize)
            bank.prepareReads (k, c.allpassGain, c.boost, lowpass);

        const SampleHead head = runHead (e, left, right, c, bank, filters, lowpass);
        const float u = runMonoChain (bank, head.monoInput, c.allpassGain, c.boost, lowpass);
        float yL = head.tankL + u;
        float yR = head.tankR + u;
        runChannelChains (bank, yL, yR, c.allpassGain, c.boost, lowpass);
        runTail (e, left, right, head.uPre, yL, yR, c, filters);
    }

    // ---- Four samples at once ----

    // readInput for the four samples of a chunk, whose tank reads are all at least
    // StageBank::minimumChunkDelay: the pushes first, then each line's four reads at once.
    // tankSlot receives the slot that each sample's push into the tank lines filled.
    QUILLMERE_FORCED_INLINE static void readChunkInputs (ReverbEngine& e, const float* left, const float* right,
                                                         const SampleControls* c, SampleInput* in, int* tankSlot) noexcept
    {
        constexpr int size = StageBank::chunkSize;
        DelayLine& preDelayLine = e.preDelayLine;
        DelayLine (&tankLines)[Layout::channels] = e.tankLines;

        // Each read follows its sample's push, so the first sample reads one slot on from the
        // line's position now. The later pushes fill slots that an earlier sample's read at 2
        // or more samples (pre-delay) or at minimumChunkDelay or more (tank) never reaches.
        const uint32_t preDelayFirst = (uint32_t) preDelayLine.writePos + 1u;
        const uint32_t tankFirst = (uint32_t) tankLines[0].writePos + 1u; // both tank lines have the same length

        LineReads::prefetchForWriting (preDelayLine.buffer.data(), (uint32_t) preDelayLine.mask, preDelayFirst);
        for (auto& line : tankLines)
            LineReads::prefetchForWriting (line.buffer.data(), (uint32_t) line.mask, tankFirst);

        float u[size];
        for (int q = 0; q < size; ++q)
        {
            u[q] = finiteOrZero ((left[q] + right[q]) * c[q].inputGain);
            preDelayLine.push (u[q]);
            tankSlot[q] = tankLines[0].writePos;
            tankLines[0].push (e.feedbackSample[0]);
            tankLines[1].push (e.feedbackSample[1]);
        }

        const Float4 preDelay { c[0].preDelaySamples, c[1].preDelaySamples, c[2].preDelaySamples, c[3].preDelaySamples };
        const Float4 tankDelay { c[0].tankDelaySamples, c[1].tankDelaySamples, c[2].tankDelaySamples, c[3].tankDelaySamples };

        alignas (16) float delayed[size] = {};
        if (anyLane (preDelay >= 2.0f))
            store (delayed, LineReads::cubicOfConsecutiveSamples (preDelayLine.buffer.data(), (uint32_t) preDelayLine.mask,
                                                                  preDelayFirst, preDelay));

        alignas (16) float tankA[size], tankB[size];
        store (tankA, LineReads::cubicOfConsecutiveSamples (tankLines[0].buffer.data(), (uint32_t) tankLines[0].mask,
                                                            tankFirst, tankDelay));
        store (tankB, LineReads::cubicOfConsecutiveSamples (tankLines[1].buffer.data(), (uint32_t) tankLines[1].mask,
                                                            tankFirst, tankDelay * 1.07f));

        for (int q = 0; q < size; ++q)
            in[q] = SampleInput { c[q].preDelaySamples >= 2.0f ? delayed[q] : u[q], tankA[q], tankB[q] };
    }

    // Four samples, each stage for the four of them at once. Only for samples whose tank reads
    // and stage delays are all at least StageBank::minimumChunkDelay.
    template <bool wide>
    QUILLMERE_FORCED_INLINE static void runChunk (ReverbEngine& e, float* left, float* right, const SampleControls* c,
                                                  const ChunkDelays& delays, StageBank& bank, FilterPairs& filters,
                                                  float lowpass) noexcept
    {
        constexpr int size = StageBank::chunkSize;
        static_assert (size == 4, "the per-sample values below are written out for four samples");

        // The heads come first. Each pushes the feedback of the sample before it into the tank
        // lines, which only the first one knows yet; the others push a stand-in, replaced as
        // soon as the feedback is known. A tank read at minimumChunkDelay or more reaches none of them.
        SampleInput in[size];
        int tankSlot[size];
        readChunkInputs (e, left, right, c, in, tankSlot);

        // The diffusers, with their fixed delays.
        constexpr int firstDiffuser = Layout::diffuser (0, 0);
        constexpr int diffusers = Layout::channels * Layout::diffuserStages;
        Float4 diffuserDelay[diffusers];
        for (int k = 0; k < diffusers; ++k)
            diffuserDelay[k] = splat<Float4> (bank.delay[firstDiffuser + k]);

        const float diffuserGains[size] = { diffuserGain, diffuserGain, diffuserGain, diffuserGain };
        const float noBoost[size] = {};
        bank.prepareChunkReads<wide> (firstDiffuser, diffusers, diffuserDelay, load<Float4> (diffuserGains),
                                      load<Float4> (noBoost), lowpass);

        // The two diffuser chains side by side, tank line A's in vector lane 0.
        StageBank::StagePair tank[size];
        for (int q = 0; q < size; ++q)
            tank[q] = StageBank::StagePair { in[q].tankA, in[q].tankB, 0.0f, 0.0f };

        for (int j = 0; j < Layout::diffuserStages; ++j)
            bank.processChunkOfPair (Layout::diffuser (0, j), Layout::diffuser (1, j), tank, diffuserGains, noBoost, lowpass);

        SampleHead head[size];
        for (int q = 0; q < size; ++q)
            head[q] = mixTank (e, in[q].uPre, tank[q][0], tank[q][1], c[q], filters);

        const float gain[size] = { c[0].allpassGain, c[1].allpassGain, c[2].allpassGain, c[3].allpassGain };
        const float boost[size] = { c[0].boost, c[1].boost, c[2].boost, c[3].boost };

        // The delays come sample by sample; the stages take them stage by stage.
        Float4 stageDelays[Layout::modulatedStages];
        for (int k = 0; k < Layout::modulatedStages; k += size)
        {
            Float4 d0 = load<Float4> (delays[0] + k), d1 = load<Float4> (delays[1] + k);
            Float4 d2 = load<Float4> (delays[2] + k), d3 = load<Float4> (delays[3] + k);
            transpose4 (d0, d1, d2, d3);
            stageDelays[k] = d0;
            stageDelays[k + 1] = d1;
            stageDelays[k + 2] = d2;
            stageDelays[k + 3] = d3;
        }

        bank.prepareChunkReads<wide> (0, Layout::modulatedStages, stageDelays, load<Float4> (gain), load<Float4> (boost),
                                      lowpass);

        float u[size] = { head[0].monoInput, head[1].monoInput, head[2].monoInput, head[3].monoInput };
        for (int j = 0; j < Layout::monoStages; ++j)
            bank.processChunk (Layout::mono (j), u, gain, boost, lowpass);

        // The two channel chains side by side, the left one's in vector lane 0.
        StageBank::StagePair y[size];
        for (int q = 0; q < size; ++q)
            y[q] = StageBank::StagePair { head[q].tankL + u[q], head[q].tankR + u[q], 0.0f, 0.0f };

        for (int l = 0; l < Layout::channelStages; ++l)
            bank.processChunkOfPair (Layout::channel (0, l), Layout::channel (1, l), y, gain, boost, lowpass);

        for (int q = 0; q < size; ++q)
        {
            runTail (e, left[q], right[q], head[q].uPre, y[q][0], y[q][1], c[q], filters);

            if (q + 1 < size)
            {
                e.tankLines[0].buffer[(std::size_t) tankSlot[q + 1]] = e.feedbackSample[0];
                e.tankLines[1].buffer[(std::size_t) tankSlot[q + 1]] = e.feedbackSample[1];
            }
        }
    }

    // ---- The block ----

    template <bool wide>
    QUILLMERE_FORCED_INLINE static void run (ReverbEngine& e, float* left, float* right, int numSamples) noexcept
    {
        const float sr = e.sampleRate;
        const float lowpass = e.allpassLowpassCoeff;

        StageBank bank;
        forEachStage (e, [&bank] (int stage, AllpassLine& line) { bank.copyIn (stage, line); });
        std::memcpy (bank.delay + Layout::diffuser (0, 0), e.diffuserDelay, sizeof (e.diffuserDelay));

        SmootherBank smoothed (e);
        FilterPairs filters (e);
        ControlCache cache;
        constexpr int chunkSize = StageBank::chunkSize;
        constexpr float minimumDelay = StageBank::minimumChunkDelay;

        // Four samples at a time where every delay allows it: then each stage runs the four
        // at once, which takes far fewer instructions than four single samples. Otherwise, and
        // for the samples left over at the end of the block, one sample at a time. The order
        // of the operations on every value is the same either way.
        int i = 0;
        for (; i + chunkSize <= numSamples; i += chunkSize)
        {
            SampleControls c[chunkSize];
            alignas (16) ChunkDelays delays;
            bool chunkable = e.diffusersAllowChunks;

            for (int q = 0; q < chunkSize; ++q)
            {
                c[q] = advanceControls<wide> (e, delays[q], smoothed, cache, sr);
                chunkable = chunkable && c[q].tankDelaySamples >= minimumDelay && c[q].shortestDelay >= minimumDelay;
            }

            if (chunkable)
                runChunk<wide> (e, left + i, right + i, c, delays, bank, filters, lowpass);
            else
                for (int q = 0; q < chunkSize; ++q)
                    runSample (e, left[i + q], right[i + q], c[q], delays[q], bank, filters, lowpass);
        }

        for (; i < numSamples; ++i)
        {
            alignas (16) float delays[Layout::modulatedStages];
            const SampleControls c = advanceControls<wide> (e, delays, smoothed, cache, sr);
            runSample (e, left[i], right[i], c, delays, bank, filters, lowpass);
        }

        forEachStage (e, [&bank] (int stage, AllpassLine& line) { bank.copyOut (stage, line); });
        smoothed.copyOut (e);
        filters.copyOut (e);
    }

    static void runWithBaseline (ReverbEngine& e, float* left, float* right, int numSamples) noexcept;
    static void runWithAvx2 (ReverbEngine& e, float* left, float* right, int numSamples) noexcept;
};

void ReverbEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Unprepared, the engine has no lines to run and no mix to blend with. Silence is
    // finite whatever the input, and a host that forgot to prepare hears that at once
    // rather than a dry signal that seems to work.
    if (! prepared)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    if (useAvx2)
        BlockLoop::runWithAvx2 (*this, left, right, numSamples);
    else
        BlockLoop::runWithBaseline (*this, left, right, numSamples);

    recoverFromOverflow (left, right, numSamples);
}

// A non-finite sample sent on would poison everything after the plug-in, so each one is
// written as silence; finite output, however loud, is left as it is. One comes either from
// the dry part of a non-finite input sample, which leaves the reverberation untouched, or
// from an overflow inside the network: finite input can still overflow there (values near
// the largest float meet gains above 1 in the stages and shelves). Every value the loop
// writes, in a line, a lowpass or a filter, flows into the DC blockers in the same sample,
// and a non-finite value there never leaves: their outputs and the feedback tell whether
// anything in the state went bad. Then the state is cleared and the smoothers are put on
// their targets, as a preparation does, so the next block is finite again.
void ReverbEngine::recoverFromOverflow (float* left, float* right, int numSamples) noexcept
{
    if (anyNonFinite (left, right, numSamples))
        for (float* channel : { left, right })
            for (int i = 0; i < numSamples; ++i)
                channel[i] = isFinite (channel[i]) ? channel[i] : 0.0f;

    const bool stateWentBad = ! (isFinite (dcOutput[0]) && isFinite (dcOutput[1])
                                 && isFinite (feedbackSample[0]) && isFinite (feedbackSample[1]));

    if (stateWentBad)
    {
        clearAudioState();
        snapSmoothersToTargets();
    }
}

// ---- The two instruction sets ----

// The same block loop compiled twice: for every x86-64 processor, and for those with AVX2,
// where its vector code takes fewer instructions and its oscillators run eight at a time.
// Vector lanes round like scalar ones and nothing is fused, so both give the same samples.
// (They come after the loop: GCC inlines a template into a function of another instruction
// set only once it has seen the template's definition.)
void ReverbEngine::BlockLoop::runWithBaseline (ReverbEngine& e, float* left, float* right, int numSamples) noexcept
{
    run<false> (e, left, right, numSamples);
}

// MinGW builds cannot keep 32-byte stack slots aligned, so on Windows the AVX2 loop keeps to
// 128-bit vectors.
#if defined (_WIN32) && ! defined (__clang__)
 #define QUILLMERE_AVX2_TARGET __attribute__ ((target ("avx2,prefer-vector-width=128")))
 constexpr bool avx2LoopIsWide = false;
#else
 #define QUILLMERE_AVX2_TARGET __attribute__ ((target ("avx2")))
 constexpr bool avx2LoopIsWide = true;
#endif

QUILLMERE_AVX2_TARGET void ReverbEngine::BlockLoop::runWithAvx2 (ReverbEngine& e, float* left, float* right,
                                                                  int numSamples) noexcept
{
    run<avx2LoopIsWide> (e, left, right, numSamples);
}

bool ReverbEngine::processorOffersAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
