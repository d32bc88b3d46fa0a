#include "QuillmereEditor.h"

#include "AboutTexts.h"
#include "processor/QuillmereProcessor.h"

namespace
{
    juce::MouseCursor::StandardCursorType cursorFor (HitRegion region)
    {
        switch (region)
        {
            case HitRegion::versionLabel:
            case HitRegion::safeSwitch:
            case HitRegion::advancedSwitch:
                return juce::MouseCursor::PointingHandCursor;

            case HitRegion::vortex:
            case HitRegion::openingLabel:
            case HitRegion::mixLabel:
            case HitRegion::advancedColumn:
                return juce::MouseCursor::UpDownResizeCursor;

            case HitRegion::none:
                break;
        }

        return juce::MouseCursor::NormalCursor;
    }

    // 0 below the range, otherwise at most 1.
    float clampUnit (float value) noexcept
    {
        return value < 0.0f ? 0.0f : juce::jmin (value, 1.0f);
    }

    juce::Point<float> toDesign (juce::Point<float> position, int componentWidth) noexcept
    {
        const auto s = canvasScale (componentWidth);
        return { position.x / s, position.y / s };
    }
}

void QuillmereEditor::mouseMove (const juce::MouseEvent& e)
{
    if (aboutVisible)
    {
        // While the overlay is open only its link reacts; the hover target keeps its region.
        const auto inside = linkBounds.contains (toDesign (e.position, getWidth()));
        setMouseCursor (inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

        if (inside != linkHovered)
        {
            linkHovered = inside;
            repaint();
        }

        return;
    }

    const auto hit = hitTestRegion (e.position);
    setMouseCursor (cursorFor (hit.region));

    if (hit != hoverTarget)
    {
        hoverTarget = hit;
        repaint();
    }
}

void QuillmereEditor::mouseExit (const juce::MouseEvent&)
{
    if (hoverTarget.region != HitRegion::none || linkHovered)
    {
        hoverTarget = {};
        linkHovered = false;
        repaint();
    }
}

void QuillmereEditor::mouseDown (const juce::MouseEvent& e)
{
    if (aboutVisible)
    {
        if (linkBounds.contains (toDesign (e.position, getWidth())))
        {
            // The second press of a double-click must not open the page again.
            if (e.getNumberOfClicks() == 1)
                openProfilePage (juce::URL (profileUrl()));

            return;
        }

        aboutVisible = false;
        linkHovered = false;
        dragTarget = {};
        setMouseCursor (juce::MouseCursor());
        repaint();
        return;
    }

    const auto hit = hitTestRegion (e.position);
    dragTarget = hit;

    switch (hit.region)
    {
        case HitRegion::vortex:
        case HitRegion::openingLabel:
            openingAttachment.beginGesture();
            lastDragY = e.position.y;
            break;

        case HitRegion::mixLabel:
            mixAttachment.beginGesture();
            lastDragY = e.position.y;
            break;

        case HitRegion::advancedColumn:
        {
            const auto i = (size_t) hit.index;
            advancedDragNorm = advancedParameters[i]->convertTo0to1 (advancedValues[i]);
            advancedAttachments[i]->beginGesture();
            lastDragY = e.position.y;
            break;
        }

        case HitRegion::none:
            lastDragY = e.position.y;
            break;

        case HitRegion::versionLabel:
            aboutVisible = true;
            dragTarget = {};
            setMouseCursor (juce::MouseCursor::NormalCursor);
            repaint();
            break;

        case HitRegion::safeSwitch:
            dragTarget = {};

            // Switches flip on the first press only, so a double-click flips them once.
            if (e.getNumberOfClicks() == 1)
            {
                pluginProcessor.setSafeMode (! pluginProcessor.safeMode);
                repaint();
            }
            break;

        case HitRegion::advancedSwitch:
            dragTarget = {};

            if (e.getNumberOfClicks() == 1)
                setAdvancedVisible (! pluginProcessor.advancedVisible);
            break;
    }
}

void QuillmereEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget.region == HitRegion::none)
        return;

    const auto d = (lastDragY - e.position.y) / canvasScale (getWidth());
    lastDragY = e.position.y;

    // Shift makes the travel five times as long for fine adjustment.
    const auto f = e.mods.isShiftDown() ? 0.2f : 1.0f;

    switch (dragTarget.region)
    {
        case HitRegion::vortex:
        case HitRegion::openingLabel:
            openingNorm = clampUnit (openingNorm + f * d / 200.0f);
            openingAttachment.setValueAsPartOfGesture (openingNorm * 100.0f);
            break;

        case HitRegion::mixLabel:
            mixNorm = clampUnit (mixNorm + f * d / 150.0f);
            mixAttachment.setValueAsPartOfGesture (mixNorm * 100.0f);
            break;

        case HitRegion::advancedColumn:
        {
            const auto i = (size_t) dragTarget.index;
            advancedDragNorm = clampUnit (advancedDragNorm + f * d / 150.0f);
            advancedAttachments[i]->setValueAsPartOfGesture (advancedParameters[i]->convertFrom0to1 (advancedDragNorm));
            break;
        }

        case HitRegion::none:
        case HitRegion::versionLabel:
        case HitRegion::safeSwitch:
        case HitRegion::advancedSwitch:
            break;
    }

    repaint();
}

juce::ParameterAttachment* QuillmereEditor::attachmentFor (RegionHit hit)
{
    switch (hit.region)
    {
        case HitRegion::vortex:
        case HitRegion::openingLabel:
            return &openingAttachment;

        case HitRegion::mixLabel:
            return &mixAttachment;

        case HitRegion::advancedColumn:
            return advancedAttachments[(size_t) hit.index].get();

        case HitRegion::none:
        case HitRegion::versionLabel:
        case HitRegion::safeSwitch:
        case HitRegion::advancedSwitch:
            break;
    }

    return nullptr;
}

void QuillmereEditor::mouseUp (const juce::MouseEvent&)
{
    if (auto* attachment = attachmentFor (dragTarget))
        attachment->endGesture();

    dragTarget = {};
    repaint();
}

void QuillmereEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (aboutVisible)
        return;

    // The attachments skip a value that is already current, and their callbacks repaint.
    const auto hit = hitTestRegion (e.position);

    switch (hit.region)
    {
        case HitRegion::vortex:
        case HitRegion::openingLabel:
            openingAttachment.setValueAsCompleteGesture (35.0f);
            break;

        case HitRegion::mixLabel:
            mixAttachment.setValueAsCompleteGesture (50.0f);
            break;

        case HitRegion::advancedColumn:
            advancedAttachments[(size_t) hit.index]->setValueAsCompleteGesture (pluginProcessor.getMacroValue (hit.index));
            break;

        case HitRegion::none:
        case HitRegion::versionLabel:
        case HitRegion::safeSwitch:
        case HitRegion::advancedSwitch:
            break;
    }
}
