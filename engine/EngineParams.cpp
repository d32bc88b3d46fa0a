#include "EngineParams.h"

#include "Clamp.h"

#include <cmath>

AdvancedSettings openingToAdvanced (float opening) noexcept
{
    const float a = clampValue (opening, 0.0f, 1.0f);

    // K is the single-precision difference, not the float nearest 0.299.
    constexpr float k = 0.979f - 0.68f;
    const float diffusionCurve = std::pow (a, 1.6f) * k + 0.68f;

    AdvancedSettings s;
    s.size = a * 0.72f + 0.28f;
    s.diffusion = diffusionCurve < 0.85f ? diffusionCurve : 0.85f; // a NaN gives 0.85
    s.spread = a * 0.5f + 0.5f;
    s.feedback = std::pow (a, 2.0f) * 0.915f;
    s.modDepth = 0.6f;
    s.modRate = 0.15f;
    return s;
}

EngineParams makeEngineParams (const AdvancedSettings& settings, float mix) noexcept
{
    // The pre-delay, the shelves, freeze and mute stay as the default record has them: off.
    EngineParams p;
    p.mix = clampValue (mix, 0.0f, 1.0f);
    p.size = clampValue (settings.size, 0.0f, 1.0f);
    p.diffusion = clampValue (settings.diffusion, 0.0f, 0.85f);
    p.feedback = clampValue (settings.feedback, 0.0f, 0.99f);
    p.modDepthMs = clampValue (settings.modDepth, 0.0f, 5.0f);
    p.modRate = clampValue (settings.modRate, 0.0f, 1.0f);
    p.spread = clampValue (settings.spread, 0.0f, 1.0f);
    p.rotationShare = 1.0f;
    p.tankDelayMs = 350.0f;
    p.clipCeiling = 2.0f;

    // The extra low-frequency gain fades out as the tank's own feedback takes over.
    const float boost = 1.0f - p.feedback / 0.4f;
    p.lowDiffusionBoost = boost > 0.0f ? boost : 0.0f; // a NaN gives 0
    return p;
}

float AdvancedSettings::getParameterValue (int index) const noexcept
{
    switch (index)
    {
        case 0:  return size * 100.0f;
        case 1:  return (diffusion / 0.85f) * 100.0f;
        case 2:  return spread * 100.0f;
        case 3:  return feedback * 100.0f;
        case 4:  return modDepth;
        case 5:  return modRate * 100.0f;
        default: return 0.0f;
    }
}

void AdvancedSettings::setFromParameterValue (int index, float value) noexcept
{
    switch (index)
    {
        case 0:  size = value * 0.01f; break;
        case 1:  diffusion = (value * 0.01f) * 0.85f; break;
        case 2:  spread = value * 0.01f; break;
        case 3:  feedback = value * 0.01f; break;
        case 4:  modDepth = value; break;
        case 5:  modRate = value * 0.01f; break;
        default: break;
    }
}
