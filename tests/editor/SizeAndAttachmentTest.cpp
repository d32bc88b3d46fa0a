/*
 * Tests the editor's size rules and its parameter attachments through EditorFixture's processor
 * and editor. The editor opens at a design size of 600 by 400, or 600 by 520 with the advanced
 * panel, and its constrainer fixes the aspect to that design. Width stays within 450 to 1200 and
 * height within three quarters to twice the design height. Toggling the panel keeps the width and
 * recomputes the height from the new ratio. Attachment tests paint editors and compare whole
 * images or readout bands, calling dispatchPendingMessages to deliver parameter changes queued
 * from other threads.
 */
#include "EditorFixture.h"

#include <atomic>
#include <thread>

using SizeRules = EditorFixture;

TEST_F (SizeRules, OpensAtTheDesignSizeOfThePanelState)
{
    for (const auto shown : { false, true })
    {
        processor->advancedVisible = shown;
        openEditor();

        // These are the design heights for the two panel states.
        const auto h = shown ? 520 : 400;
        EXPECT_EQ (ed().getWidth(), 600);
        EXPECT_EQ (ed().getHeight(), h);

        auto* c = ed().getConstrainer();
        EXPECT_EQ (c->getMinimumWidth(), 450);
        EXPECT_EQ (c->getMaximumWidth(), 1200);
        // For example, h = 520 gives a minimum of 390 and a maximum of 1040, and h = 400 gives 300
        // and 800.
        EXPECT_EQ (c->getMinimumHeight(), h * 3 / 4);
        EXPECT_EQ (c->getMaximumHeight(), 2 * h);
        // 600 / 400 = 1.5 and 600 / 520 ≈ 1.154.
        EXPECT_DOUBLE_EQ (c->getFixedAspectRatio(), 600.0 / h);
    }
}

TEST_F (SizeRules, AdvancedSwitchKeepsTheWidth)
{
    struct Case { int width, height; bool show; int expectedHeight; };

    // Each expected height is the width times the new design height over 600, rounded. For
    // example, 923 × 520 / 600 ≈ 799.9 gives 800, 923 × 400 / 600 ≈ 615.3 gives 615, and 700 × 520
    // / 600 ≈ 606.7 gives 607.
    for (const auto& c : { Case { 450, 300, true, 390 },  Case { 1200, 1040, false, 800 },
                           Case { 923, 615, true, 800 },  Case { 923, 800, false, 615 },
                           Case { 700, 467, true, 607 },  Case { 600, 520, false, 400 } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // The editor starts in the opposite panel state, so every case makes a real switch.
        processor->advancedVisible = ! c.show;
        openEditor();
        ed().setSize (c.width, c.height);

        ed().setAdvancedVisible (c.show);

        EXPECT_EQ (processor->advancedVisible, c.show);
        EXPECT_EQ (ed().getWidth(), c.width);
        EXPECT_EQ (ed().getHeight(), c.expectedHeight);

        const auto h = c.show ? 520 : 400;
        EXPECT_EQ (ed().getConstrainer()->getMinimumHeight(), h * 3 / 4);
        EXPECT_EQ (ed().getConstrainer()->getMaximumHeight(), 2 * h);
        EXPECT_DOUBLE_EQ (ed().getConstrainer()->getFixedAspectRatio(), 600.0 / h);
    }
}

TEST_F (SizeRules, AStateRestoreLeavesTheOpenEditorsSizeAlone)
{
    processor->advancedVisible = true;
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->advancedVisible = false;

    openEditor();
    // The restored state turns the flag on, yet the open editor keeps its 400 design: height 400,
    // maximum 800, ratio 1.5.
    processor->setStateInformation (state.getData(), (int) state.getSize());

    ASSERT_TRUE (processor->advancedVisible);
    EXPECT_EQ (ed().getHeight(), 400);
    EXPECT_EQ (ed().getConstrainer()->getMaximumHeight(), 800);
    EXPECT_DOUBLE_EQ (ed().getConstrainer()->getFixedAspectRatio(), 1.5);
}

using Attachments = EditorFixture;

TEST_F (Attachments, AnEditorOpenedAwayFromTheDefaultsShowsTheCurrentValuesFirst)
{
    // Safe mode keeps the animation out of the picture, so whole images can be compared.
    processor->safeMode = true;
    processor->advancedVisible = true;
    // The values are set before the editor exists, so its first paint must come from the current
    // values and not from the defaults.
    setParam (ParamIds::open, 80.0f);
    setParam (ParamIds::mix, 20.0f);
    setParam ("size", 10.0f);
    openEditor();
    const auto openedThere = paintEditor();

    // The same values reached by an editor that started at the defaults.
    QuillmereProcessor other;
    other.safeMode = true;
    other.advancedVisible = true;
    // This editor is opened while `other` is still at its defaults and is painted before anything
    // moves.
    auto movedThere = editorFor (other);
    const auto atDefaults = paintOf (*movedThere);

    for (const auto& [id, value] : { std::pair { ParamIds::open, 80.0f }, { ParamIds::mix, 20.0f }, { "size", 10.0f } })
    {
        auto* p = other.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    EXPECT_TRUE (sameImage (openedThere, paintOf (*movedThere)));
    // The readout band must differ from the defaults' band, otherwise the equality above would
    // prove nothing.
    EXPECT_FALSE (sameImage (readoutBand (openedThere, 1.0f), readoutBand (atDefaults, 1.0f)));
}

TEST_F (Attachments, ChangesFromAnotherThreadArriveLaterWithTheLatestValue)
{
    processor->safeMode = true;
    openEditor();
    const auto before = readoutBand (paintEditor(), 1.0f);

    // The parameter is changed off the message thread, as host automation would do.
    std::thread automation ([this]
    {
        for (auto v : { 10.0f, 20.0f, 70.0f })
            setParam (ParamIds::open, v);
    });
    automation.join();

    // Until the message queue runs, the open editor still shows the old readout.
    EXPECT_TRUE (sameImage (readoutBand (paintEditor(), 1.0f), before));

    dispatchPendingMessages();

    // A second editor opened now starts from the current value, 70.
    auto reference = editorFor (*processor);
    EXPECT_TRUE (sameImage (readoutBand (paintEditor(), 1.0f), readoutBand (paintOf (*reference), 1.0f)));
    EXPECT_FALSE (sameImage (readoutBand (paintEditor(), 1.0f), before));
}

TEST_F (Attachments, ClosingTheEditorWhileAnotherThreadAutomatesLeavesNoCallbackBehind)
{
    processor->safeMode = true;
    std::atomic<bool> running { true };
    // Open and modDepth are set in a tight loop until `running` is cleared.
    std::thread automation ([this, &running]
    {
        for (int i = 0; running; ++i)
        {
            setParam (ParamIds::open, (float) (i % 100));
            setParam ("modDepth", (float) (i % 5));
        }
    });

    // Fifty open and close rounds, with the 1 ms sleep letting the thread queue more updates
    // between them.
    for (int round = 0; round < 50; ++round)
    {
        openEditor();
        dispatchPendingMessages();
        editor.reset();
        juce::Thread::sleep (1);
    }

    openEditor();
    running = false;
    automation.join();

    // Anything the closed editors left queued must reach nobody; the open one still follows.
    setParam (ParamIds::open, 42.0f);
    // Any update queued by a closed editor would be delivered here.
    dispatchPendingMessages();

    auto reference = editorFor (*processor);
    EXPECT_TRUE (sameImage (readoutBand (paintEditor(), 1.0f), readoutBand (paintOf (*reference), 1.0f)));
}
