/*
 * Checks the editor's region lookup against a table of component-pixel positions, each taken with
 * its own safe-mode and panel flags, Opening value and editor width. For every case the test sets
 * the processor state, opens a fresh editor, rescales it, and compares the region and index that
 * hitTestRegion returns. The index is -1 in every case except the advanced columns, where it is
 * the column number.
 */
#include "EditorFixture.h"

namespace
{
    struct HitCase
    {
        const char* what;
        int width;
        bool safeMode, advancedVisible;
        float opening;          // percent
        // Positions are in component pixels rather than design units, so the cases at widths 450
        // and 1200 also test the scaling.
        float px, py;           // component pixels
        HitRegion region;
        int index;
    };

    // Worked scale cases: at width 1200 the scale is 2, so pixel (892, 16) is design (446, 8), the
    // switch's top left corner, and x 976 is design 488, its excluded right edge. At width 450 the
    // scale is 0.75, so (334.5, 6) is (446, 8) again and (225, 150.75) is the vortex centre (300,
    // 201). The vortex rows put the rim 46 units from the centre at Opening 0 and 70 units at
    // Opening 100. The column rows put the columns 100 units wide (x 300 falls in column 3) and
    // their area between y 406 and y 490.
    const HitCase hitCases[] = {
        // Rectangles own their left and top edges, not their right and bottom ones.
        { "safe switch left edge",        600, false, false, 35.0f, 446.0f,  12.0f, HitRegion::safeSwitch, -1 },
        { "safe switch right edge",       600, false, false, 35.0f, 488.0f,  12.0f, HitRegion::none, -1 },
        { "safe switch top left corner",  600, false, false, 35.0f, 446.0f,   8.0f, HitRegion::safeSwitch, -1 },
        { "safe switch bottom edge",      600, false, false, 35.0f, 460.0f,  24.0f, HitRegion::none, -1 },
        { "version text",                 600, false, false, 35.0f,  10.0f,   8.0f, HitRegion::versionLabel, -1 },
        { "advanced switch far corner",   600, false, false, 35.0f, 589.9f,  23.9f, HitRegion::advancedSwitch, -1 },
        { "opening readout right edge",   600, false, false, 35.0f, 288.0f, 388.0f, HitRegion::none, -1 },
        { "opening readout inside",       600, false, false, 35.0f, 287.9f, 388.0f, HitRegion::openingLabel, -1 },
        { "between the readouts",         600, false, false, 35.0f, 300.0f, 388.0f, HitRegion::none, -1 },
        { "mix readout left edge",        600, false, false, 35.0f, 308.0f, 379.0f, HitRegion::mixLabel, -1 },

        // The vortex circle follows Opening; its boundary belongs to it.
        { "vortex rim at Opening 0",      600, false, false,  0.0f, 346.0f, 201.0f, HitRegion::vortex, -1 },
        { "outside vortex at Opening 0",  600, false, false,  0.0f, 347.0f, 201.0f, HitRegion::none, -1 },
        { "vortex rim at Opening 100",    600, false, false, 100.0f, 300.0f, 271.0f, HitRegion::vortex, -1 },
        { "outside vortex at Opening 100",600, false, false, 100.0f, 300.0f, 271.5f, HitRegion::none, -1 },

        // In safe mode the knob's track decides, whatever Opening is.
        { "knob top",                     600, true,  false,  0.0f, 300.0f,  64.0f, HitRegion::vortex, -1 },
        { "above the knob",               600, true,  false, 100.0f, 300.0f, 62.0f, HitRegion::none, -1 },
        { "knob reaches past the vortex", 600, true,  false,  0.0f, 300.0f, 340.0f, HitRegion::vortex, -1 },

        // The panel's columns exist only while it is shown.
        { "panel hidden",                 600, false, false, 35.0f,  50.0f, 450.0f, HitRegion::none, -1 },
        { "first column",                 600, false, true,  35.0f,  50.0f, 450.0f, HitRegion::advancedColumn, 0 },
        { "column 3 left edge",           600, false, true,  35.0f, 300.0f, 406.0f, HitRegion::advancedColumn, 3 },
        { "last column far corner",       600, false, true,  35.0f, 599.9f, 489.9f, HitRegion::advancedColumn, 5 },
        { "right of the canvas",          600, false, true,  35.0f, 600.0f, 450.0f, HitRegion::none, -1 },
        { "below the columns",            600, false, true,  35.0f,  50.0f, 490.0f, HitRegion::none, -1 },
        { "panel above the columns",      600, false, true,  35.0f,  50.0f, 403.0f, HitRegion::none, -1 },

        // Pixels are turned into design units by the width alone.
        { "vortex centre at 0.75",        450, false, false,  0.0f, 225.0f, 150.75f, HitRegion::vortex, -1 },
        { "safe switch at 0.75",          450, false, false, 35.0f, 334.5f,   6.0f, HitRegion::safeSwitch, -1 },
        { "safe switch right edge at 2",  1200, false, false, 35.0f, 976.0f, 24.0f, HitRegion::none, -1 },
        { "safe switch at 2",             1200, false, false, 35.0f, 892.0f, 16.0f, HitRegion::safeSwitch, -1 },
        { "last column at 2",             1200, false, true, 35.0f, 1199.0f, 979.0f, HitRegion::advancedColumn, 5 },
    };
}

using HitTest = EditorFixture;

TEST_F (HitTest, RegionsByPosition)
{
    for (const auto& c : hitCases)
    {
        SCOPED_TRACE (c.what);
        processor->safeMode = c.safeMode;
        processor->advancedVisible = c.advancedVisible;
        // Opening is set before the editor opens, so the vortex circle reflects this case's value.
        setParam (ParamIds::open, c.opening);
        openEditor();
        // The height is scaled by the same ratio, using integer arithmetic. The hit test reads
        // only the width, which the last block of cases shows.
        ed().setSize (c.width, ed().getHeight() * c.width / 600);

        const auto hit = ed().hitTestRegion ({ c.px, c.py });

        EXPECT_EQ (hit.region, c.region);
        EXPECT_EQ (hit.index, c.index);
    }
}
