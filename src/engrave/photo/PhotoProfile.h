#pragma once

#include <QColor>
#include <QString>
#include <QVector>

// One row of the preview's colour correction: offsets added to the red, green
// and blue channels, and the weight with which a texture picture's deviation
// from the substrate colour is added back. Row i of n stands for coverage
// i / (n - 1).
struct PreviewCorrectionRow
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double texture = 0.0;

    friend bool operator==(const PreviewCorrectionRow &a, const PreviewCorrectionRow &b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.texture == b.texture;
    }
    friend bool operator!=(const PreviewCorrectionRow &a, const PreviewCorrectionRow &b) { return !(a == b); }
};

// Everything a photo's preparation for one material depends on. The field
// names are the keys of its JSON form (PhotoEngine::writeProfile/readProfile).
struct PhotoProfile
{
    bool tone = true;
    bool autoClip = true;
    int black = 0;
    int white = 255;
    double gamma = 1.0;
    bool edges = true;
    int extent = 8;
    int strength = 45;
    bool screen = true;
    int density = 0;
    int noise = 0;
    QString noiseBitmap;
    int blend = 50;
    bool binary = true;
    int threshold = 128;
    bool reverse = false;
    bool mirrorHorizontal = false;
    bool mirrorVertical = false;
    bool photoGravExport = false;
    int dpi = 300;
    int machineDpi = 300;
    QColor substrate = QColor(0xc7, 0xa4, 0x75);
    QString materialTexture;
    bool birchGrain = false;
    QColor mark = QColor(0x37, 0x25, 0x1f);
    int power = 30;
    int speed = 100;
    double spotMm = 0.125;
    double markSensitivity = 0.65;
    double spotSpread = 0.65;
    bool previewFront = false;
    QVector<PreviewCorrectionRow> previewCorrection;
    bool previewFixedPoint = false;

    friend bool operator==(const PhotoProfile &a, const PhotoProfile &b);
    friend bool operator!=(const PhotoProfile &a, const PhotoProfile &b) { return !(a == b); }
};
