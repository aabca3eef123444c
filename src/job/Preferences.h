#pragma once

// The user's job-order and import options, kept in the settings store under
// the group "Preferences".
struct Preferences
{
    // The switches that decide the job order: all the job builder keeps.
    struct JobOrder
    {
        bool engraveFirst = true; // every engraving before any cut, else layer by layer
        bool innerFirst = true;   // inner shapes before the shapes around them
        bool reduceTravel = true; // nearest shape next, from its nearest point
        bool orderByGroup = false; // finish each group before the next

        bool operator==(const JobOrder &other) const;
        bool operator!=(const JobOrder &other) const { return !(*this == other); }
    };

    bool engraveFirst = true;
    bool innerFirst = true;
    bool reduceTravel = true;
    bool orderByGroup = false;
    double svgPixelsPerInch = 96.0; // 72 or 96
    bool importCleanup = true;      // drop duplicate lines, join touching ones
    bool svgDistinctColours = false; // one layer per SVG colour

    // The stored record; keys that are missing keep their defaults.
    static Preferences load();
    // Writes all seven values.
    void save() const;

    JobOrder jobOrder() const;

    bool operator==(const Preferences &other) const;
    bool operator!=(const Preferences &other) const { return !(*this == other); }
};
