/*
 * Builds a large SVG text in memory from a generator with a fixed seed, so the same path count
 * gives the same drawing on each run and timings stay comparable.
 */
#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// A drawing of stroked paths in the form drawing programs write: one element
// per line, style attributes, groups of 1000; 100,000 paths make about 20 MB.
inline QByteArray generateSvgBenchDocument(int pathCount)
{
    {
        QRandomGenerator random(7);
        // Gives 0.00 to 199.99, which stays inside the 200 x 200 view box.
        auto coordinate = [&random]() { return QByteArray::number(random.bounded(20000) / 100.0, 'f', 2); };
        QByteArray svg;
        svg.reserve(21 * 1024 * 1024);
        svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"200mm\" viewBox=\"0 0 200 200\">\n";
        for (int i = 0; i < pathCount; ++i) {
            // Path 0 only opens a group; path 1000 closes layer0 and opens layer1. The last group
            // is closed after the loop.
            if (i % 1000 == 0)
                svg += i == 0 ? "<g id=\"layer0\">\n" : "</g>\n<g id=\"layer" + QByteArray::number(i / 1000) + "\">\n";
            // The colour lies between 0x100000 and 0xfffffe, so its hex form has six digits
            // without padding.
            svg += "  <path id=\"p" + QByteArray::number(i) + "\" style=\"fill:none;stroke:#"
                + QByteArray::number(0x100000 + random.bounded(0xefffff), 16)
                + ";stroke-width:0.1\" d=\"M" + coordinate() + ',' + coordinate();
            for (int segment = 0; segment < 3; ++segment) {
                svg += " C" + coordinate() + ',' + coordinate() + ' ' + coordinate() + ',' + coordinate() + ' '
                    + coordinate() + ',' + coordinate();
            }
            svg += " L" + coordinate() + ',' + coordinate() + " Z\"/>\n";
        }
        svg += "</g>\n</svg>\n";
        return svg;
    }
}
