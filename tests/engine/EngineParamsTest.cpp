/*
 * Tests openingToAdvanced, which maps one Opening value onto AdvancedSettings: size, diffusion,
 * spread and feedback vary with it, while modDepth stays 0.6 and modRate 0.15. It also tests
 * makeEngineParams, which clamps each exposed value, derives lowDiffusionBoost from feedback, and
 * fixes every field the plug-in does not expose. Lastly it tests AdvancedSettings conversion
 * between parameter units, indexed 0 to 5 in field order, and engine scale. Brace initialisers
 * list the fields as size, diffusion, spread, feedback, modDepth, modRate.
 */
#include "EngineTestSupport.h"

#include "engine/EngineParams.h"

#include <limits>

TEST (OpeningCurve, MatchesItsTableOfValues)
{
    // The rows are printed rounded. Size and spread fit 0.28 + 0.72a and 0.5 + 0.5a; for example,
    // a = 0.5 gives 0.64 and 0.75.
    const struct { float a; const char* size; const char* diffusion; const char* spread; const char* feedback; } rows[] = {
        { 0.0f,  "0.28",  "0.68",      "0.5",   "0" },
        { 0.2f,  "0.424", "0.7027677", "0.6",   "0.0366" },
        { 0.35f, "0.532", "0.7357417", "0.675", "0.1120875" },
        { 0.5f,  "0.64",  "0.7786332", "0.75",  "0.22875" },
        { 0.7f,  "0.784", "0.8489771", "0.85",  "0.44835" },
        { 1.0f,  "1",     "0.85",      "1",     "0.915" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.a);
        const auto s = openingToAdvanced (r.a);
        EXPECT_TRUE (matchesPrinted (s.size, r.size));
        EXPECT_TRUE (matchesPrinted (s.diffusion, r.diffusion));
        EXPECT_TRUE (matchesPrinted (s.spread, r.spread));
        EXPECT_TRUE (matchesPrinted (s.feedback, r.feedback));
        EXPECT_EQ (s.modDepth, 0.6f);
        EXPECT_EQ (s.modRate, 0.15f);
    }

    // The default Opening gives exactly the floats the advanced parameters start from.
    const auto d = openingToAdvanced (0.35f);
    // These must be exact floats, not just printed matches.
    EXPECT_EQ (d.size, 0.532000005f);
    EXPECT_EQ (d.diffusion, 0.735741675f);
    EXPECT_EQ (d.spread, 0.675000012f);
    EXPECT_EQ (d.feedback, 0.112087496f);
}

TEST (OpeningCurve, ClampsItsInputAndCapsDiffusionEvenForNaN)
{
    // Compared byte-wise, so all six fields are checked at once.
    auto same = [] (const AdvancedSettings& a, const AdvancedSettings& b)
    {
        return std::memcmp (&a, &b, sizeof (AdvancedSettings)) == 0;
    };

    // Inputs below 0 or above 1 give exactly the result at 0 or 1.
    EXPECT_TRUE (same (openingToAdvanced (-0.5f), openingToAdvanced (0.0f)));
    EXPECT_TRUE (same (openingToAdvanced (2.0f), openingToAdvanced (1.0f)));

    // Diffusion reaches its cap from about 0.70265 on.
    EXPECT_LT (openingToAdvanced (0.7026f).diffusion, 0.85f);
    EXPECT_EQ (openingToAdvanced (0.7027f).diffusion, 0.85f);

    // NaN passes through size, spread and feedback, but diffusion still comes out at its 0.85 cap.
    const auto n = openingToAdvanced (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isnan (n.size));
    EXPECT_TRUE (std::isnan (n.spread));
    EXPECT_TRUE (std::isnan (n.feedback));
    EXPECT_EQ (n.diffusion, 0.85f);
    EXPECT_EQ (n.modDepth, 0.6f);
}

TEST (MakeEngineParams, ClampsEachExposedValueAndDerivesTheBoost)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AdvancedSettings base { 0.5f, 0.5f, 0.5f, 0.1f, 1.0f, 0.5f };

    // Each case checks one EngineParams field through a member pointer. The boost cases fit a
    // boost falling linearly from 1 at feedback 0 to 0 at feedback 0.4, clamped to 0 to 1: 0.2
    // gives 0.5, −1 gives 1, and 1.5 gives 0. Feedback caps at 0.99, diffusion at 0.85 and
    // modDepth at 5 ms.
    const struct { const char* what; AdvancedSettings s; float mix; float EngineParams::* field; float expected; } cases[] = {
        { "feedback above range",  { 0.5f, 0.5f, 0.5f, 1.5f, 1.0f, 0.5f }, 0.5f, &EngineParams::feedback, 0.99f },
        { "boost at feedback 1.5", { 0.5f, 0.5f, 0.5f, 1.5f, 1.0f, 0.5f }, 0.5f, &EngineParams::lowDiffusionBoost, 0.0f },
        { "boost at feedback 0.2", { 0.5f, 0.5f, 0.5f, 0.2f, 1.0f, 0.5f }, 0.5f, &EngineParams::lowDiffusionBoost, 0.5f },
        { "boost at feedback 0",   { 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f }, 0.5f, &EngineParams::lowDiffusionBoost, 1.0f },
        { "boost at feedback 0.4", { 0.5f, 0.5f, 0.5f, 0.4f, 1.0f, 0.5f }, 0.5f, &EngineParams::lowDiffusionBoost, 0.0f },
        { "boost at feedback -1",  { 0.5f, 0.5f, 0.5f, -1.0f, 1.0f, 0.5f }, 0.5f, &EngineParams::lowDiffusionBoost, 1.0f },
        { "boost at NaN feedback", { 0.5f, 0.5f, 0.5f, nan, 1.0f, 0.5f }, 0.5f, &EngineParams::lowDiffusionBoost, 0.0f },
        { "diffusion 0.9",         { 0.5f, 0.9f, 0.5f, 0.1f, 1.0f, 0.5f }, 0.5f, &EngineParams::diffusion, 0.85f },
        { "mix -0.1",              base, -0.1f, &EngineParams::mix, 0.0f },
        { "mix 1.2",               base, 1.2f, &EngineParams::mix, 1.0f },
        { "modDepth 7",            { 0.5f, 0.5f, 0.5f, 0.1f, 7.0f, 0.5f }, 0.5f, &EngineParams::modDepthMs, 5.0f },
        { "size -1",               { -1.0f, 0.5f, 0.5f, 0.1f, 1.0f, 0.5f }, 0.5f, &EngineParams::size, 0.0f },
        { "spread 3",              { 0.5f, 0.5f, 3.0f, 0.1f, 1.0f, 0.5f }, 0.5f, &EngineParams::spread, 1.0f },
        { "modRate 2",             { 0.5f, 0.5f, 0.5f, 0.1f, 1.0f, 2.0f }, 0.5f, &EngineParams::modRate, 1.0f },
        { "modRate in range",      base, 0.5f, &EngineParams::modRate, 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeEngineParams (c.s, c.mix).*c.field, c.expected) << c.what;

    // The clamp lets a NaN through, where the engine's own clamps see it again.
    EXPECT_TRUE (std::isnan (makeEngineParams ({ nan, 0.5f, 0.5f, 0.1f, 1.0f, 0.5f }, 0.5f).size));
    EXPECT_TRUE (std::isnan (makeEngineParams (base, nan).mix));
    EXPECT_TRUE (std::isnan (makeEngineParams ({ 0.5f, 0.5f, 0.5f, nan, 1.0f, 0.5f }, 0.5f).feedback));
}

TEST (MakeEngineParams, FixesTheFieldsThePlugInDoesNotExpose)
{
    // Settings of all 9 show that the fixed fields ignore the inputs.
    for (const auto& s : { openingToAdvanced (0.0f), openingToAdvanced (0.35f), AdvancedSettings { 9, 9, 9, 9, 9, 9 } })
    {
        const auto p = makeEngineParams (s, 0.3f);
        EXPECT_EQ (p.preDelayMs, 0.0f);
        EXPECT_EQ (p.lowShelfGainDb, 0.0f);
        EXPECT_EQ (p.highShelfGainDb, 0.0f);
        EXPECT_EQ (p.shelfSlope, 0.0f);
        EXPECT_FALSE (p.freeze);
        EXPECT_FALSE (p.muteInput);
        EXPECT_EQ (p.rotationShare, 1.0f);
        EXPECT_EQ (p.tankDelayMs, 350.0f);
        EXPECT_EQ (p.clipCeiling, 2.0f);
    }
}

TEST (AdvancedSettings, ConvertsBetweenParameterUnitsAndEngineScale)
{
    // Parameter defaults: the curve at Opening 35 in each parameter's units, to the float.
    const float defaults[] = { 53.2000008f, 86.5578384f, 67.5f, 11.2087498f, 0.600000024f, 15.000001f };
    const auto atDefault = openingToAdvanced (0.35f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (atDefault.getParameterValue (i), defaults[i]) << "index " << i;

    // These go the other way: 100 diffusion gives 0.85, 99 feedback gives the float of 0.99, and
    // 15 modRate gives 0.15.
    const struct { int index; float parameterValue; float AdvancedSettings::* field; float engineValue; } cases[] = {
        { 0, 53.0f,  &AdvancedSettings::size,      53.0f * 0.01f },
        { 1, 100.0f, &AdvancedSettings::diffusion, 0.850000024f },
        { 1, 0.0f,   &AdvancedSettings::diffusion, 0.0f },
        { 2, 67.5f,  &AdvancedSettings::spread,    0.675000012f },
        { 3, 99.0f,  &AdvancedSettings::feedback,  0.98999995f },
        { 4, 2.5f,   &AdvancedSettings::modDepth,  2.5f },
        { 5, 15.0f,  &AdvancedSettings::modRate,   15.0f * 0.01f },
    };

    for (const auto& c : cases)
    {
        AdvancedSettings s;
        s.setFromParameterValue (c.index, c.parameterValue);
        EXPECT_EQ (s.*c.field, c.engineValue) << "index " << c.index;
    }

    // The diffusion range ends map back to exactly 100 and 0.
    AdvancedSettings s;
    s.diffusion = 0.85f;
    EXPECT_EQ (s.getParameterValue (1), 100.0f);
    s.diffusion = 0.0f;
    EXPECT_EQ (s.getParameterValue (1), 0.0f);
}
