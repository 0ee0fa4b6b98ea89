#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace orvane::test {

// Pixels are read through QtGui; one application object for the whole run.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// One picture a program must hold: its type, id and exact size.
struct PictureEntry {
    const char* type;
    int id;
    int width;
    int height;
};

// The three forms of one image button.
struct ButtonForms {
    int pressed;
    int standard;
    int hover;
};

// Appends the pictures first..last (inclusive) of one type and size.
void AddPictureRange(std::vector<PictureEntry>& pictures, const char* type, int first, int last, int width,
                     int height);

QImage LoadPicture(int id, const char* type);
QByteArray LoadResourceBytes(int id, const char* type);

// The "TYPE/name" entries the running program embeds under one type.
std::set<QString> EmbeddedEntries(const char* type);
// The entries the table says the program must embed under one type: each
// picture also in its "@2x" form.
std::set<QString> ExpectedEntries(const std::vector<PictureEntry>& pictures, const char* type);

// The "@2x" form of a picture, as Qt reads that name.
QImage LoadDensePicture(int id, const char* type);

// Mean difference of two pictures of one size, over the four channels of
// every pixel (premultiplied, so hidden colour under transparency does not
// count), 0..255.
int MeanPixelDifference(const QImage& a, const QImage& b);

// Every picture of the table comes at twice its size, read by Qt as of device
// pixel ratio 2, and shows the same picture: scaled down to the standard size
// it differs from the standard form by no more than `tolerance`.
void ExpectDenseForms(const std::vector<PictureEntry>& pictures, int tolerance);

bool SamePixels(const QImage& a, const QImage& b);
bool RightAndBottomEdgesTransparent(const QImage& image);
bool FullyOpaque(const QImage& image);
int VisiblePixels(const QImage& image);

QColor MeanColour(const QImage& image, const QRect& area);
// Sum of the channel differences, 0..765.
int ColourDistance(const QColor& a, const QColor& b);
int LuminanceSpread(const QImage& image, const QRect& area);

// Splits text into lines at CR LF; `endsWithBreak` tells whether the text
// ends with one. Fails the test on a lone CR or LF.
QStringList SplitCrLfLines(const QByteArray& bytes, bool* endsWithBreak);

} // namespace orvane::test
