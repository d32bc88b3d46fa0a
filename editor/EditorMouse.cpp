/*
 * Turns mouse input into parameter gestures and switch flips. roleOf maps a region to its cursor,
 * attachment, dragged norm, travel and reset value. mouseDown stores dragTarget and begins a
 * gesture, mouseDrag moves the norm by vertical motion, and mouseUp ends the gesture. dragTarget
 * links these calls, and clearing it makes later drags do nothing. While the about overlay is
 * open, it takes every press and move.
 */
#include "QuillmereEditor.h"

#include "AboutTexts.h"
#include "processor/QuillmereProcessor.h"

namespace
{
    // 0 below the range, otherwise at most 1.
    float clampUnit (float value) noexcept
    {
        return value < 0.0f ? 0.0f : juce::jmin (value, 1.0f);
    }

    juce::Point<float> toDesign (juce::Point<float> position, int componentWidth) noexcept
    {
        const auto s = canvasScale (componentWidth);
        // The inverse of the scale that paint applies.
        return { position.x / s, position.y / s };
    }
}

QuillmereEditor::RegionRole QuillmereEditor::roleOf (RegionHit hit)
{
    constexpr auto upDown = juce::MouseCursor::UpDownResizeCursor;
    constexpr auto hand = juce::MouseCursor::PointingHandCursor;
    const auto& refs = pluginProcessor.paramRefs;

    switch (hit.region)
    {
        case HitRegion::vortex:
        case HitRegion::openingLabel:
            // A travel of 200 design units means a 200-unit vertical drag sweeps the full range; a
            // double-click restores ParamDefaults::open.
            return { upDown, &openingAttachment, &refs.open, &openingNorm, 200.0f, ParamDefaults::open };

        case HitRegion::mixLabel:
            return { upDown, &mixAttachment, &refs.mix, &mixNorm, 150.0f, ParamDefaults::mix };

        case HitRegion::advancedColumn:
        {
            // The index must be 0 to 5, which hitTestRegion guarantees for advancedColumn.
            const auto i = (size_t) hit.index;
            // Every column drags the one shared advancedDragNorm, so mouseDown reloads it from the
            // column's value. The reset value is whatever getMacroValue returns for the column.
            return { upDown, advancedAttachments[i].get(), refs.advanced[i], &advancedDragNorm, 150.0f,
                     pluginProcessor.getMacroValue (hit.index) };
        }

        case HitRegion::versionLabel:
        case HitRegion::safeSwitch:
        case HitRegion::advancedSwitch:
            return { hand };

        case HitRegion::none:
            break;
    }

    // A null attachment tells mouseDrag, mouseUp and mouseDoubleClick that there is nothing to
    // change.
    return {};
}

void QuillmereEditor::mouseMove (const juce::MouseEvent& e)
{
    if (aboutVisible)
    {
        // While the overlay is open only its link reacts; the hover target keeps its region.
        const auto inside = linkBounds.contains (toDesign (e.position, getWidth()));
        setMouseCursor (inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

        // Repaints only when the link's hover state changes, not on every move.
        if (inside != linkHovered)
        {
            linkHovered = inside;
            repaint();
        }

        return;
    }

    const auto hit = hitTestRegion (e.position);
    setMouseCursor (roleOf (hit).cursor);

    // RegionHit compares the index as well, so moving from one column to another also repaints.
    if (hit != hoverTarget)
    {
        hoverTarget = hit;
        repaint();
    }
}

void QuillmereEditor::mouseExit (const juce::MouseEvent&)
{
    // Skips the repaint when nothing was highlighted.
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
        // A press on the link keeps the overlay open; a press anywhere else closes it.
        if (linkBounds.contains (toDesign (e.position, getWidth())))
        {
            // The second press of a double-click must not open the page again.
            if (e.getNumberOfClicks() == 1)
                openProfilePage (juce::URL (profileUrl()));

            return;
        }

        aboutVisible = false;
        linkHovered = false;
        // Clearing the target makes a drag that continues this press change nothing.
        dragTarget = {};
        setMouseCursor (juce::MouseCursor());
        repaint();
        return;
    }

    const auto hit = hitTestRegion (e.position);
    dragTarget = hit;

    const auto role = roleOf (hit);

    if (role.attachment != nullptr)
    {
        // A column drags a norm taken from its value now; Opening and Mix drag the norms
        // their drawing follows.
        if (hit.region == HitRegion::advancedColumn)
            advancedDragNorm = role.parameter->convertTo0to1 (advancedValues[(size_t) hit.index]);

        // Must come before setValueAsPartOfGesture in mouseDrag; mouseUp ends the gesture.
        role.attachment->beginGesture();
        // Stored in pixels; mouseDrag divides each delta by the canvas scale.
        lastDragY = e.position.y;
        return;
    }

    switch (hit.region)
    {
        case HitRegion::none:
            lastDragY = e.position.y;
            break;

        case HitRegion::versionLabel:
            aboutVisible = true;
            // The version text opens the overlay and starts no drag.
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

        case HitRegion::vortex:
        case HitRegion::openingLabel:
        case HitRegion::mixLabel:
        case HitRegion::advancedColumn:
            break;
    }
}

void QuillmereEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto role = roleOf (dragTarget);

    if (role.attachment == nullptr)
        return;

    // Screen y grows downward, so moving up gives a positive d. At scale 1.5, moving up 30 px
    // gives d = 20 units.
    const auto d = (lastDragY - e.position.y) / canvasScale (getWidth());
    lastDragY = e.position.y;

    // Shift makes the travel five times as long for fine adjustment.
    const auto f = e.mods.isShiftDown() ? 0.2f : 1.0f;

    *role.dragNorm = clampUnit (*role.dragNorm + f * d / role.travel);
    // With d = 20 and Opening's travel of 200, the norm rises by 0.1 (0.02 with Shift);
    // convertFrom0to1 turns it back into parameter units.
    role.attachment->setValueAsPartOfGesture (role.parameter->convertFrom0to1 (*role.dragNorm));

    repaint();
}

void QuillmereEditor::mouseUp (const juce::MouseEvent&)
{
    // Switch presses cleared dragTarget, so only a drag that began a gesture ends one here.
    if (auto* attachment = roleOf (dragTarget).attachment)
        attachment->endGesture();

    // Clearing the target ends the hot colouring that isHot gave the dragged region.
    dragTarget = {};
    repaint();
}

void QuillmereEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (aboutVisible)
        return;

    // The attachments skip a value that is already current, and their callbacks repaint.
    const auto role = roleOf (hitTestRegion (e.position));

    // This runs after the double-click's own press and release have already ended their gesture,
    // so the reset is sent as a separate, complete gesture.
    if (role.attachment != nullptr)
        role.attachment->setValueAsCompleteGesture (role.resetValue);
}
