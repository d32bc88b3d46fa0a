/*
 * Pins the plug-in's parameter layout to the table below: ids, names, units, ranges, skews,
 * default values compared bit for bit, and the texts shown to the host. It also checks the
 * conversions in AdvancedSettings between parameter units and the engine's scale. The advanced
 * rows of advancedParamTable match the table from its third row on, after Opening and Mix.
 */
#include <gtest/gtest.h>

#include "processor/QuillmereProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
// Every range starts at 0 with no interval. End and skew are given per row, and skew is compared
// bit for bit.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* label;
    float end;
    float skew;
    float defaultValue;    // exact float the layout must hand the framework
    const char* defaultText;
};

// The advanced defaults are the Opening curve at 35 %, written out so that a change of the
// curve or of a conversion shows up here rather than silently moving the defaults.
const ExpectedParameter expectedParameters[] = {
    { "open",      "Opening",   "%",  100.0f, 1.0f,        35.0f,         "35"  },
    { "mix",       "Mix",       "%",  100.0f, 1.0f,        50.0f,         "50"  },
    { "size",      "Size",      "%",  100.0f, 1.0f,        53.2000008f,   "53"  },
    { "diffusion", "Diffusion", "%",  100.0f, 1.0f,        86.5578384f,   "87"  },
    { "spread",    "Spread",    "%",  100.0f, 1.0f,        67.5f,         "68"  },
    { "feedback",  "Feedback",  "%",  99.0f,  1.0f,        11.2087498f,   "11"  },
    { "modDepth",  "Mod Depth", "ms", 5.0f,   0.43067655f, 0.600000024f,  "0.6" },
    { "modRate",   "Mod Rate",  "%",  100.0f, 1.0f,        15.000001f,    "15"  },
};

// A bitwise comparison catches a difference of even one unit in the last place, which
// EXPECT_FLOAT_EQ would let through.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
}

// The index into the parameter list is the host's order, and it must equal the table's order. Each
// parameter must also be the same object that a lookup by its id returns.
TEST (Parameters, LayoutHasTheEightParametersInHostOrder)
{
    QuillmereProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (param->getParameterID(), expected.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_EQ (param->getLabel(), expected.label);
        EXPECT_EQ (processor.parameters.getParameter (expected.id), param);

        EXPECT_EQ (param->range.start, 0.0f);
        EXPECT_EQ (param->range.end, expected.end);
        EXPECT_EQ (param->range.interval, 0.0f);
        EXPECT_TRUE (sameBits (param->range.skew, expected.skew)) << param->range.skew;
        EXPECT_FALSE (param->range.symmetricSkew);

        EXPECT_TRUE (sameBits (param->get(), expected.defaultValue)) << param->get();
        EXPECT_EQ (param->getCurrentValueAsText(), expected.defaultText);

        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_FALSE (param->isOrientationInverted());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST (Parameters, AdvancedTableMatchesTheLayout)
{
    QuillmereProcessor processor;

    for (size_t i = 0; i < advancedParamTable.size(); ++i)
    {
        const auto& row = advancedParamTable[i];
        // The offset of 2 skips Opening and Mix, which have no row in the advanced table.
        const auto& expected = expectedParameters[i + 2];
        EXPECT_STREQ (row.id, expected.id);
        EXPECT_STREQ (row.name, expected.name);
        EXPECT_STREQ (row.unit, expected.label);
        EXPECT_EQ (row.maximum, expected.end);
    }
}

// A skew of 0.43067655 puts 1 ms at the middle of the 0..5 ms range. 5 × 0.5^(1/0.43067655) = 5 ×
// 0.2 = 1. The 0.6 ms default normalises to (0.6/5)^0.43067655 ≈ 0.40126.
TEST (Parameters, ModDepthIsSkewedAroundOneMillisecond)
{
    QuillmereProcessor processor;
    const auto& range = processor.parameters.getParameter ("modDepth")->getNormalisableRange();

    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (processor.parameters.getParameter ("modDepth")->getDefaultValue(), 0.40125915f);
}

TEST (Parameters, ValueTexts)
{
    struct Case { int row; float value; const char* text; };

    // row -1 is the integer text of Opening and Mix; 0..5 the advanced rows.
    const Case cases[] = {
        { -1, 99.5f, "100" }, { -1, 98.5f, "98" }, { -1, 67.5f, "68" }, { -1, 66.5f, "66" },
        { -1, 0.5f, "0" }, { -1, 0.0f, "0" }, { -1, 100.0f, "100" },
        { 0, 53.2000008f, "53" }, { 1, 86.5578384f, "87" }, { 2, 67.5f, "68" }, { 3, 99.0f, "99" },
        { 5, 15.000001f, "15" },
        { 4, 5.0f, "5.0" }, { 4, 0.0f, "0.0" }, { 4, 0.600000024f, "0.6" }, { 4, 1.0f, "1.0" }, { 4, 0.96f, "1.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.row) + " " + juce::String (c.value));

        if (c.row < 0)
        {
            EXPECT_EQ (integerValueText (c.value, 1), c.text);
        }
        else
        {
            EXPECT_EQ (formatAdvancedValue (c.row, c.value), c.text);
            // The length limit of 2 must not cut a text such as "5.0" or "0.6".
            EXPECT_EQ (advancedValueText (c.row) (c.value, 2), c.text);
        }
    }
}

TEST (Parameters, HostTextsAreNeverShortenedAndCarryTheRowsFormat)
{
    QuillmereProcessor processor;

    // Normalised 1.0 maps to each range's end, so Feedback reads 99, not 100. The length limits of
    // 1 and 2 still yield the full text.
    EXPECT_EQ (processor.parameters.getParameter (ParamIds::open)->getText (1.0f, 2), "100");
    EXPECT_EQ (processor.parameters.getParameter (ParamIds::mix)->getText (0.0f, 1), "0");
    EXPECT_EQ (processor.parameters.getParameter ("modDepth")->getText (1.0f, 2), "5.0");
    EXPECT_EQ (processor.parameters.getParameter ("modRate")->getText (1.0f, 2), "100");
    EXPECT_EQ (processor.parameters.getParameter ("feedback")->getText (1.0f, 2), "99");

    // No text-to-value function is given: the framework reads the leading number in the
    // parameter's own units, through its range.
    EXPECT_NEAR (processor.parameters.getParameter ("modDepth")->getValueForText ("1.0 ms"), 0.5f, 1.0e-6f);
    // On the linear 0..99 range of Feedback, 49.5 is exactly half way.
    EXPECT_FLOAT_EQ (processor.parameters.getParameter ("feedback")->getValueForText ("49.5"), 0.5f);
}

// The engine's scale per row: size 100 gives 1.0, diffusion 100 gives 0.85, spread 50 gives 0.5,
// feedback 99 gives 0.98999995. Mod Depth keeps its milliseconds, and Mod Rate 15.000001 gives
// 0.150000006. Converting back need only land within 1e-4.
TEST (Parameters, ConversionsBetweenParameterUnitsAndEngineScale)
{
    struct Case { int index; float parameterValue; float engineValue; };

    const Case cases[] = {
        { 0, 100.0f, 1.0f }, { 1, 100.0f, 0.85f }, { 1, 0.0f, 0.0f }, { 2, 50.0f, 0.5f },
        { 3, 99.0f, 0.98999995f }, { 4, 2.5f, 2.5f }, { 5, 15.000001f, 0.150000006f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        AdvancedSettings settings {};
        settings.setFromParameterValue (c.index, c.parameterValue);

        const float fields[] = { settings.size, settings.diffusion, settings.spread,
                                 settings.feedback, settings.modDepth, settings.modRate };
        EXPECT_TRUE (sameBits (fields[c.index], c.engineValue)) << fields[c.index];
        EXPECT_NEAR (settings.getParameterValue (c.index), c.parameterValue, 1.0e-4f);
    }

    // Diffusion at the top of the engine's scale must come back as exactly 100, not just below it.
    AdvancedSettings atTop {};
    atTop.diffusion = 0.85f;
    EXPECT_EQ (atTop.getParameterValue (1), 100.0f);
}
