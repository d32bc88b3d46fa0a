#pragma once

// The engine's 40 all-pass stages numbered in one sequence, which every per-stage array
// follows: the base delay times, the oscillators and the stage bank. The 32 modulated
// stages come first, the mono chain's 16, then the left channel chain's 8, then the
// right's; the tank's 8 diffusers follow, left channel first. Oscillator k drives stage k.
namespace StageLayout
{
    constexpr int channels = 2;
    constexpr int monoStages = 16;      // in the mono chain
    constexpr int channelStages = 8;    // in each channel chain
    constexpr int diffuserStages = 4;   // on each tank line

    constexpr int modulatedStages = monoStages + channels * channelStages;
    constexpr int stages = modulatedStages + channels * diffuserStages;

    constexpr int mono (int stage) noexcept                  { return stage; }
    constexpr int channel (int c, int stage) noexcept        { return monoStages + channelStages * c + stage; }
    constexpr int diffuser (int c, int stage) noexcept       { return modulatedStages + diffuserStages * c + stage; }

    static_assert (channel (channels - 1, channelStages - 1) == modulatedStages - 1);
    static_assert (diffuser (channels - 1, diffuserStages - 1) == stages - 1);
}
