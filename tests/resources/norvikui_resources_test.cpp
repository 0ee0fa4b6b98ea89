/*
 * These tests hold the embedded pictures of a second resource set against kNorvikUiPictures, which
 * lists their ids and standard-density sizes. The list drives the size, density and embedded-set
 * tests, while kButtons drives the comparison of button forms. The preview page buttons are also
 * sampled at one point, and HasField sorts that colour into white, dark grey or blue.
 */
#include "resource_checks.h"

#include "controls/resource_paths.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

::testing::Environment* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Scaled down, a dense form differs from the standard one by antialiasing
// only (a few levels on average); another picture differs by far more.
constexpr int kDenseFormTolerance = 12;

// Channel limits from 0 to 255. They leave room for small changes of shade, yet no colour can pass
// as two fields at once: white and dark grey keep red and blue close together, while blue needs
// them more than 80 apart.
constexpr int kDarkChannel = 110;
constexpr int kGreyTolerance = 25;
constexpr int kWhiteChannel = 240;
constexpr int kBlueLead = 80;
// A point on the field of a preview page button, clear of the chevrons.
constexpr QPoint kFieldPoint{8, 16};

const std::vector<PictureEntry> kNorvikUiPictures{
    {kResourceBitmap, 134, 64, 64}, {kResourceIcon, 128, 64, 64}, {kResourcePng, 137, 24, 28},
    {kResourcePng, 138, 24, 28},    {kResourcePng, 139, 24, 28},  {kResourcePng, 140, 24, 28},
    {kResourcePng, 141, 24, 28},    {kResourcePng, 142, 24, 28},  {kResourcePng, 143, 64, 32},
    {kResourcePng, 144, 64, 32},    {kResourcePng, 145, 64, 32},  {kResourcePng, 146, 64, 32},
    {kResourcePng, 147, 64, 32},    {kResourcePng, 148, 64, 32},
};

// In the two preview page rows the ids are the dark grey, the white and the blue picture in that
// order, matching kPageButtonFields.
const std::vector<ButtonForms> kButtons{
    {142, 141, 140}, // previous document
    {139, 138, 137}, // next document
    {147, 146, 148}, // preview page back
    {144, 143, 145}, // preview page forward
};

enum class Field { White, DarkGrey, Blue };

struct PageButtonField {
    int id;
    Field field;
};

const std::vector<PageButtonField> kPageButtonFields{
    {146, Field::White}, {147, Field::DarkGrey}, {148, Field::Blue},
    {143, Field::White}, {144, Field::DarkGrey}, {145, Field::Blue},
};

// Dark grey needs all channels below 110 and red and green each within 25 of blue: (60, 62, 70)
// passes, (10, 20, 90) does not. Blue compares only blue with red, so (0, 120, 215) passes.
bool HasField(const QColor& colour, Field field) {
    switch (field) {
    case Field::White:
        return colour.red() > kWhiteChannel && colour.green() > kWhiteChannel &&
               colour.blue() > kWhiteChannel;
    case Field::DarkGrey:
        return colour.red() < kDarkChannel && colour.green() < kDarkChannel && colour.blue() < kDarkChannel &&
               std::abs(colour.red() - colour.blue()) < kGreyTolerance &&
               std::abs(colour.green() - colour.blue()) < kGreyTolerance;
    case Field::Blue:
        return colour.blue() > colour.red() + kBlueLead;
    }
    // The switch has no default, so a compiler can warn when a new Field lacks a case. This return
    // serves values outside the enumeration.
    return false;
}

TEST(NorvikUiResources, EveryPictureHasItsTypeAndSize) {
    for (const PictureEntry& entry : kNorvikUiPictures) {
        const QImage picture = LoadPicture(entry.id, entry.type);
        ASSERT_FALSE(picture.isNull()) << entry.type << " " << entry.id << " is missing or does not decode";
        EXPECT_EQ(picture.size(), QSize(entry.width, entry.height)) << entry.type << " " << entry.id;
        EXPECT_GT(VisiblePixels(picture), 0) << entry.type << " " << entry.id << " is empty";
    }
}

TEST(NorvikUiResources, EveryPictureAlsoComesAtTwiceTheDensity) {
    ExpectDenseForms(kNorvikUiPictures, kDenseFormTolerance);
}

TEST(NorvikUiResources, EmbedsOnlyItsOwnSet) {
    // GIF and CSV are asked for although the list has none, so embedding one here makes the test
    // fail.
    for (const char* type : {kResourcePng, kResourceBitmap, kResourceIcon, kResourceGif, kResourceCsv}) {
        EXPECT_EQ(EmbeddedEntries(type), ExpectedEntries(kNorvikUiPictures, type)) << type;
    }
}

TEST(NorvikUiResources, ButtonFormsAreDistinctWithTransparentRightAndBottomEdge) {
    for (const ButtonForms& button : kButtons) {
        const QImage pressed = LoadPicture(button.pressed, kResourcePng);
        const QImage standard = LoadPicture(button.standard, kResourcePng);
        const QImage hover = LoadPicture(button.hover, kResourcePng);
        EXPECT_FALSE(SamePixels(pressed, standard)) << "pressed " << button.pressed;
        EXPECT_FALSE(SamePixels(standard, hover)) << "hover " << button.hover;
        EXPECT_FALSE(SamePixels(pressed, hover)) << "pressed " << button.pressed;
        for (const QImage* form : {&pressed, &standard, &hover}) {
            EXPECT_TRUE(RightAndBottomEdgesTransparent(*form)) << "button " << button.standard;
        }
    }
}

TEST(NorvikUiResources, PreviewPageButtonsShowTheirFields) {
    for (const PageButtonField& button : kPageButtonFields) {
        // The same point is read in every picture, so it must stay on the plain field if a chevron
        // is redrawn or moved.
        const QColor colour = LoadPicture(button.id, kResourcePng).pixelColor(kFieldPoint);
        EXPECT_TRUE(HasField(colour, button.field))
            << "PNG " << button.id << " field " << colour.name().toStdString();
    }
}

} // namespace
} // namespace orvane::test
