/*
 * These tests compare the embedded pictures, loading animation and CSV tables with the ids, sizes
 * and texts listed here. LumioUiPictures is the shared list behind the size, density, embedded-set
 * and transparent-edge tests, so a new picture has to be entered there first. The flag data hangs
 * together by position: entry n of kFlagOrder, line n of the flag map and picture kFirstFlag + n
 * belong to the same code. The country table joins it through its two-letter code. GuiEnvironment
 * is registered during static initialisation, and googletest sets it up before the first test
 * runs.
 */
#include "resource_checks.h"

#include "controls/resource_paths.h"

#include <QImageReader>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

::testing::Environment* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Scaled down, a dense form differs from the standard one by antialiasing
// only (a few levels on average); another picture differs by far more.
constexpr int kDenseFormTolerance = 12;

// The flag ids run without a gap: 171 to 400 makes 230 pictures, the same number as kFlagMapLines.
// Adding a flag therefore changes kLastFlag, kFlagMapLines and kFlagOrder together.
constexpr int kFirstFlag = 171;
constexpr int kLastFlag = 400;
constexpr int kFlagSide = 16;
constexpr int kIconId = 128;
constexpr int kIconSide = 64;
constexpr int kLoadingAnimationId = 146;
constexpr QSize kLoadingAnimationSize{74, 8};
constexpr int kLoadingFrameDelayMs = 80;
constexpr int kMinimumLoadingFrames = 3;
// QImageReader::loopCount() returns -1 for an animation that repeats without end.
constexpr int kLoopsForever = -1;
constexpr int kCountryTableId = 407;
constexpr int kFlagMapId = 437;
// The flag map has one line more than this. The flag test only looks up countries among the flags,
// so a flag without a country line is accepted.
constexpr int kCountryLines = 229;
// Of the 229 countries 205 share kDefaultMask, which leaves 24 with a mask of their own. Changing
// one country's mask to or from the default changes this count.
constexpr int kDefaultMaskLines = 205;
constexpr int kFlagMapLines = 230;
constexpr int kCountryFields = 4;
constexpr int kMinimiseSecondPressed = 145;
constexpr int kMinimisePressed = 156;
constexpr int kMarkedContactRow = 422;
constexpr int kMemberRow = 423;
constexpr int kContactRow = 424;
// A highlight or a tint must be visible, not a rounding difference.
constexpr int kVisibleDifference = 12;
constexpr int kWhite = 255;
// White areas are measured this many pixels in from each side, so a frame drawn along the edge of
// a field does not count against it.
constexpr int kFieldInset = 4;

const QString kDefaultMask = QStringLiteral("(###)-###-####");

// Lists every icon, bitmap and PNG with its size at standard density. The GIF and the CSV tables
// are left out because they are not single pictures; EmbedsOnlyItsOwnSet names them itself.
std::vector<PictureEntry> LumioUiPictures() {
    std::vector<PictureEntry> pictures{
        {kResourceIcon, kIconId, kIconSide, kIconSide},
        {kResourceBitmap, 141, 565, 532},
        {kResourceBitmap, 147, 565, 620},
        {kResourceBitmap, 157, 565, 620},
        {kResourceBitmap, 158, 565, 620},
        {kResourceBitmap, 401, 498, 35},
        {kResourceBitmap, 402, 433, 80},
        {kResourceBitmap, 411, 720, 620},
        {kResourceBitmap, 422, 648, 45},
        {kResourceBitmap, 423, 648, 45},
        {kResourceBitmap, 424, 648, 45},
        {kResourcePng, 165, 16, 16},
        {kResourcePng, 166, 88, 26},
        {kResourcePng, 167, 88, 26},
        {kResourcePng, 406, 16, 16},
        {kResourcePng, 412, 20, 20},
        {kResourcePng, 413, 20, 20},
        {kResourcePng, 420, 10, 10},
        {kResourcePng, 421, 10, 10},
    };
    // Both ends of a range are included, so 145 to 145 adds one picture. Ids must not overlap
    // between calls, and gaps such as 146 and 147 belong to other resource types.
    AddPictureRange(pictures, kResourcePng, 145, 145, 12, 12);
    AddPictureRange(pictures, kResourcePng, 148, 150, 12, 12);
    AddPictureRange(pictures, kResourcePng, 151, 153, 160, 40);
    AddPictureRange(pictures, kResourcePng, 154, 156, 12, 12);
    AddPictureRange(pictures, kResourcePng, 159, 164, 30, 30);
    AddPictureRange(pictures, kResourcePng, 168, 170, 160, 40);
    AddPictureRange(pictures, kResourcePng, kFirstFlag, kLastFlag, kFlagSide, kFlagSide);
    AddPictureRange(pictures, kResourcePng, 403, 405, 48, 48);
    AddPictureRange(pictures, kResourcePng, 408, 410, 30, 30);
    AddPictureRange(pictures, kResourcePng, 414, 419, 45, 45);
    AddPictureRange(pictures, kResourcePng, 425, 427, 20, 20);
    AddPictureRange(pictures, kResourcePng, 428, 433, 16, 16);
    AddPictureRange(pictures, kResourcePng, 434, 436, 160, 45);
    return pictures;
}

// The first id in a row is the pressed form, as 156 for minimise shows. ButtonFormsAreDistinct
// compares all three pairs of a row, so there the order only decides how a failure is worded.
const std::vector<ButtonForms> kButtons{
    {156, 155, 154}, // minimise
    {150, 149, 148}, // close
    {153, 152, 151}, // sign in
    {161, 160, 159}, // add number
    {164, 163, 162}, // remove recipient
    {170, 169, 168}, // send
    {405, 404, 403}, // change key
    {410, 409, 408}, // contacts
    {416, 415, 414}, // previous page
    {419, 418, 417}, // next page
    {430, 429, 428}, // show members
    {433, 432, 431}, // hide members
    {436, 435, 434}, // select
};

// Window pictures and list rows are drawn under the dialogs' controls; only
// the recipient panel (402) has rounded, transparent corners.
const std::vector<int> kOpaqueBitmaps{141, 147, 157, 158, 411, 401, 422, 423, 424};

// Where the windows hold a white input field or list card for a control.
struct WhiteArea {
    int bitmapId;
    // Left, top, width and height in pixels of the standard-density bitmap. QRect(108, 263, 348,
    // 38) covers x 108 to 455 and y 263 to 300.
    QRect area;
};

const std::vector<WhiteArea> kWhiteAreas{
    {141, QRect(108, 263, 348, 38)},                                  // sign-in name field
    {157, QRect(134, 128, 270, 30)},                                  // number field
    {158, QRect(134, 128, 270, 30)}, {158, QRect(102, 355, 183, 20)}, // cover page fields
    {158, QRect(324, 355, 183, 20)}, {158, QRect(102, 430, 404, 20)},
    {158, QRect(102, 500, 400, 20)}, {411, QRect(74, 102, 600, 32)}, // search field
    {411, QRect(30, 200, 650, 350)},                                 // contact list
};

// The position gives the picture id: CA at 0 is 171, US at 1 is 172, AF at 2 is 173. A code
// inserted in the middle shifts all ids after it. Each piece but the last ends in a space, since
// the compiler joins the pieces and two codes would otherwise run together.
const QStringList kFlagOrder = QStringLiteral("CA US AF AL DZ AS AD AO AI AQ AG AR AM AW AU AT AZ BS BH BD "
                                              "BB BY BE BZ BJ BM BT BO BA BW BR BN BG BF BI KH "
                                              "CM CV KY CF TD CL CN CX CC CO KM CG CD CK CR HR CU CY CZ DK "
                                              "DJ DM DO EC EG SV GQ ER EE ET FK FO FJ FI FR GF "
                                              "GA GM GE DE GH GI GB GR GL GD GP GU GT GN GW GY HT HN HK HU "
                                              "IS IN ID IR IQ IE IL IT CI JM JP JO KZ KE KI KP "
                                              "KR KW KG LA LV LB LS LR LY LI LT LU MO MK MG MW MY MV ML MT "
                                              "MH MQ MR MU YT MX FM MD MC MN ME MS MA MZ MM NA "
                                              "NR NP NL AN NC NZ NI NE NG NU NF MP NO OM PK PW PA PG PY PE "
                                              "PH PL PF PT PR QA RE RO RU RW SH KN LC PM VC WS "
                                              "SM ST SA SN RS SC SL SG SK SI SB SO ZA ES LK SD SR SZ SE CH "
                                              "SY TW TJ TZ TH TG TK TO TT TN TR TM TC TV UK UG "
                                              "UA AE UY UZ VU VA VE VN VG VI WF YE ZM ZW")
                                   .split(QChar(' '));

// The table must open with exactly these lines in this order. The fields are name, code, dialling
// digits and number mask.
const QStringList kFirstCountries{
    QStringLiteral("Canada,Ca,1,(###)-###-####"),     QStringLiteral("USA,Us,1,(###)-###-####"),
    QStringLiteral("France,Fr,33,##-##-##-##-##"),    QStringLiteral("China,Cn,86,###-####-####"),
    QStringLiteral("Australia,Au,61,(##)-####-####"), QStringLiteral("New Zealand,Nz,64,###-###-####"),
    QStringLiteral("Belgium,Be,32,###-##-##-##"),     QStringLiteral("Netherlands,Nl,31,###-###-####"),
};

QStringList CountryLines() {
    // Starts as the opposite of the expected value, so the check fails if the flag is never set.
    // The check is an EXPECT because googletest's ASSERT macros return without a value and do not
    // compile in a function that returns a list.
    bool endsWithBreak = false;
    QStringList lines = SplitCrLfLines(LoadResourceBytes(kCountryTableId, kResourceCsv), &endsWithBreak);
    EXPECT_TRUE(endsWithBreak) << "the last country line must end with CR LF too";
    return lines;
}

// In a large area a mean rounded to 255 could still hide a few darker pixels, so the luminance
// spread must be 0 as well. A field of 348 by 38 is measured as 340 by 30 after the inset.
bool IsAreaWhite(const QImage& image, const QRect& area) {
    const QRect inside = area.adjusted(kFieldInset, kFieldInset, -kFieldInset, -kFieldInset);
    const QColor mean = MeanColour(image, inside);
    return mean == QColor(kWhite, kWhite, kWhite) && LuminanceSpread(image, inside) == 0;
}

TEST(LumioUiResources, EveryPictureHasItsTypeAndSize) {
    for (const PictureEntry& entry : LumioUiPictures()) {
        const QImage picture = LoadPicture(entry.id, entry.type);
        // An ASSERT ends the test here, because the size and pixel checks mean nothing for a null
        // image.
        ASSERT_FALSE(picture.isNull()) << entry.type << " " << entry.id << " is missing or does not decode";
        EXPECT_EQ(picture.size(), QSize(entry.width, entry.height)) << entry.type << " " << entry.id;
        EXPECT_GT(VisiblePixels(picture), 0) << entry.type << " " << entry.id << " is empty";
    }
}

TEST(LumioUiResources, EveryPictureAlsoComesAtTwiceTheDensity) {
    ExpectDenseForms(LumioUiPictures(), kDenseFormTolerance);
}

TEST(LumioUiResources, EmbedsOnlyItsOwnSet) {
    const std::vector<PictureEntry> pictures = LumioUiPictures();
    for (const char* type : {kResourcePng, kResourceBitmap, kResourceIcon}) {
        // Comparing whole sets catches both directions: a listed picture that is not embedded and
        // an embedded one that is not listed.
        EXPECT_EQ(EmbeddedEntries(type), ExpectedEntries(pictures, type)) << type;
    }
    EXPECT_EQ(EmbeddedEntries(kResourceGif), (std::set<QString>{QStringLiteral("GIF/146.gif")}));
    EXPECT_EQ(EmbeddedEntries(kResourceCsv),
              (std::set<QString>{QStringLiteral("CSV/407.csv"), QStringLiteral("CSV/437.csv")}));
}

TEST(LumioUiResources, ButtonFormsAreDistinct) {
    for (const ButtonForms& button : kButtons) {
        const QImage pressed = LoadPicture(button.pressed, kResourcePng);
        const QImage standard = LoadPicture(button.standard, kResourcePng);
        const QImage hover = LoadPicture(button.hover, kResourcePng);
        EXPECT_FALSE(SamePixels(pressed, standard)) << "pressed " << button.pressed;
        EXPECT_FALSE(SamePixels(standard, hover)) << "hover " << button.hover;
        EXPECT_FALSE(SamePixels(pressed, hover)) << "pressed " << button.pressed;
    }
    // The minimise button's pressed picture exists under two ids, 145 and 156, which must stay
    // pixel for pixel the same. Replace both together.
    EXPECT_TRUE(SamePixels(LoadPicture(kMinimiseSecondPressed, kResourcePng),
                           LoadPicture(kMinimisePressed, kResourcePng)));
    // These pictures come in pairs, so they do not fit the three-form rows of kButtons and are
    // compared here.
    EXPECT_FALSE(SamePixels(LoadPicture(166, kResourcePng), LoadPicture(167, kResourcePng)));
    EXPECT_FALSE(SamePixels(LoadPicture(412, kResourcePng), LoadPicture(413, kResourcePng)));
    EXPECT_FALSE(SamePixels(LoadPicture(420, kResourcePng), LoadPicture(421, kResourcePng)));
}

TEST(LumioUiResources, ButtonPicturesKeepTransparentRightAndBottomEdge) {
    for (const PictureEntry& entry : LumioUiPictures()) {
        // The types are C strings, so qstrcmp compares their text where == would compare
        // addresses. The check takes in every PNG of the list, the flags included, not just the
        // buttons.
        if (qstrcmp(entry.type, kResourcePng) == 0) {
            EXPECT_TRUE(RightAndBottomEdgesTransparent(LoadPicture(entry.id, entry.type)))
                << "PNG " << entry.id;
        }
    }
}

TEST(LumioUiResources, WindowPicturesAreOpaqueWithWhiteFieldsUnderTheControls) {
    for (int id : kOpaqueBitmaps) {
        EXPECT_TRUE(FullyOpaque(LoadPicture(id, kResourceBitmap))) << "BITMAP " << id;
    }
    for (const WhiteArea& field : kWhiteAreas) {
        EXPECT_TRUE(IsAreaWhite(LoadPicture(field.bitmapId, kResourceBitmap), field.area))
            << "BITMAP " << field.bitmapId << " at " << field.area.x() << "," << field.area.y();
    }
}

TEST(LumioUiResources, MarkedContactRowIsHighlighted) {
    const QImage marked = LoadPicture(kMarkedContactRow, kResourceBitmap);
    const QImage member = LoadPicture(kMemberRow, kResourceBitmap);
    const QImage plain = LoadPicture(kContactRow, kResourceBitmap);
    // The middle half of the row without its top and bottom 4 pixels: for 648 by 45 that is x from
    // 162, width 324, height 37. The same rectangle is used on all three rows, which works because
    // they share one size.
    const QRect body(marked.width() / 4, 4, marked.width() / 2, marked.height() - 8);
    EXPECT_EQ(MeanColour(plain, body), QColor(kWhite, kWhite, kWhite));
    EXPECT_GT(ColourDistance(MeanColour(marked, body), MeanColour(plain, body)), kVisibleDifference);
    const QColor markedTint = MeanColour(marked, body);
    EXPECT_GT(markedTint.blue(), markedTint.red()) << "the highlight is an accent tint";
    // The member row only has to differ from the other two; unlike the marked row it has no
    // minimum distance.
    EXPECT_NE(MeanColour(member, body), MeanColour(plain, body));
    EXPECT_NE(MeanColour(member, body), markedTint);
}

TEST(LumioUiResources, LoadingAnimationLoopsOverSeveralFrames) {
    QImageReader reader(ResourcePath(kLoadingAnimationId, kResourceGif));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.format(), QByteArray("gif"));
    EXPECT_TRUE(reader.supportsAnimation());
    EXPECT_EQ(reader.loopCount(), kLoopsForever);
    std::vector<QImage> frames;
    // QImageReader::read() returns a null image after the last frame and also when decoding fails,
    // so a file that breaks off early shows up as too few frames below.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
        EXPECT_EQ(frame.size(), kLoadingAnimationSize);
        EXPECT_EQ(reader.nextImageDelay(), kLoadingFrameDelayMs);
        frames.push_back(frame);
    }
    // This must be an ASSERT: frames.front() further down is undefined for an empty vector.
    ASSERT_GE(frames.size(), static_cast<std::size_t>(kMinimumLoadingFrames));
    for (std::size_t index = 1; index < frames.size(); ++index) {
        EXPECT_FALSE(SamePixels(frames[index - 1], frames[index])) << "frame " << index << " does not move";
    }
    // The background matches the white card of the loading view.
    const QColor corner = frames.front().pixelColor(0, 0);
    EXPECT_EQ(corner, QColor(Qt::white));
}

TEST(LumioUiResources, CountryTableHasItsLayout) {
    const QStringList lines = CountryLines();
    ASSERT_EQ(lines.size(), kCountryLines);
    EXPECT_EQ(lines.mid(0, kFirstCountries.size()), kFirstCountries);
    static const QRegularExpression kCode(QStringLiteral("^[A-Z][a-z]$"));
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]+$"));
    // The hyphen stands last in the brackets and so means itself. The pattern alone would accept a
    // mask such as ()-, hence the separate check for at least one #.
    static const QRegularExpression kMask(QStringLiteral("^[#()-]+$"));
    int defaultMasks = 0;
    for (const QString& line : lines) {
        // A plain split knows no CSV quoting, so a country name may contain neither a comma nor a
        // quote; a comma in it would give five fields.
        const QStringList fields = line.split(QChar(','));
        ASSERT_EQ(fields.size(), kCountryFields) << line.toStdString();
        EXPECT_FALSE(fields[0].trimmed().isEmpty() || fields[0].contains(QChar('"'))) << line.toStdString();
        EXPECT_TRUE(kCode.match(fields[1]).hasMatch()) << line.toStdString();
        EXPECT_TRUE(kDigits.match(fields[2]).hasMatch()) << line.toStdString();
        EXPECT_TRUE(kMask.match(fields[3]).hasMatch() && fields[3].contains(QChar('#')))
            << line.toStdString();
        defaultMasks += fields[3] == kDefaultMask ? 1 : 0;
    }
    EXPECT_EQ(defaultMasks, kDefaultMaskLines);
}

TEST(LumioUiResources, FlagMapNamesAPictureForEveryCountry) {
    bool endsWithBreak = true;
    const QStringList lines = SplitCrLfLines(LoadResourceBytes(kFlagMapId, kResourceCsv), &endsWithBreak);
    EXPECT_FALSE(endsWithBreak) << "the last flag line has no line break";
    ASSERT_EQ(lines.size(), kFlagMapLines);
    // A line reads like "IDB_PNG_COU_CA, 171", with one space after the comma. The first group is
    // the code, the second the picture id.
    static const QRegularExpression kLine(QStringLiteral("^IDB_PNG_COU_([A-Z]{2}), ([0-9]+)$"));
    QStringList codes;
    for (int index = 0; index < lines.size(); ++index) {
        const QRegularExpressionMatch match = kLine.match(lines[index]);
        ASSERT_TRUE(match.hasMatch()) << lines[index].toStdString();
        codes.append(match.captured(1));
        const int id = match.captured(2).toInt();
        // Ids must follow the line number without a gap, which lets other code of this test file
        // compute an id from a position in kFlagOrder.
        EXPECT_EQ(id, kFirstFlag + index);
        const QImage flag = LoadPicture(id, kResourcePng);
        EXPECT_EQ(flag.size(), QSize(kFlagSide, kFlagSide)) << match.captured(1).toStdString();
    }
    EXPECT_EQ(codes, kFlagOrder);

    for (const QString& line : CountryLines()) {
        // Takes the second field and raises it to the flag map's spelling: "Canada,Ca,1,..." gives
        // Ca, then CA.
        const QString code = line.section(QChar(','), 1, 1).toUpper();
        EXPECT_TRUE(codes.contains(code)) << "no flag for " << code.toStdString();
    }
}

TEST(LumioUiResources, FlagsOfDifferentCountriesDiffer) {
    const std::vector<QString> sample{QStringLiteral("CA"), QStringLiteral("US"), QStringLiteral("FR"),
                                      QStringLiteral("JP"), QStringLiteral("AN")};
    for (std::size_t a = 0; a < sample.size(); ++a) {
        for (std::size_t b = a + 1; b < sample.size(); ++b) {
            // Each sample code must occur in kFlagOrder. For an unknown code indexOf returns -1,
            // and the id would become 170, a picture of the send button.
            const QImage first = LoadPicture(kFirstFlag + kFlagOrder.indexOf(sample[a]), kResourcePng);
            const QImage second = LoadPicture(kFirstFlag + kFlagOrder.indexOf(sample[b]), kResourcePng);
            EXPECT_FALSE(SamePixels(first, second))
                << sample[a].toStdString() << " " << sample[b].toStdString();
        }
    }
}

} // namespace
} // namespace orvane::test
