/*
 * Checks that the font registry parses family names strictly, registers its fonts once, and
 * returns faces with the requested family, weight and pixel size. Two helpers measure what the
 * registry does not report: one takes font ids from the application's font database to detect
 * extra registrations, the other draws text into an image and adds up its darkness. Registration
 * lasts for the whole process, so the tests share it.
 */
#include "InterfaceKit/FontRegistry.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

// Registers one bundled file again and returns its id: ids count up, so two probes taken around
// some code tell how many fonts that code registered.
int probeId() {
    // Each probe itself uses up an id, so two probes with nothing registered between them differ
    // by exactly one.
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Fonts/Heebo-Regular.ttf"));
    EXPECT_GE(id, 0);
    return id;
}

// Dark pixels of `text` drawn in black on white.
int ink(const QFont& font, const QString& text) {
    QImage image(600, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block destroys the painter, which ends the drawing before the pixels are read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
    }
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Adds darkness rather than counting pixels: black adds 255, white 0 and a smoothed edge
        // of gray 128 adds 127, so thin strokes are weighed fairly.
        for (int x = 0; x < image.width(); ++x) count += 255 - qGray(line[x]);
    }
    return count;
}

}  // namespace

TEST(FontRegistry, familyParsesOnlyFromItsExactRawValue) {
    struct Case { const char* raw; std::optional<FontRegistry::Family> expected; };
    const Case cases[] = {
        {"Heebo", FontRegistry::Family::heebo},     {"Assistant", FontRegistry::Family::assistant},
        {"Rubik", FontRegistry::Family::rubik},     {"heebo", std::nullopt},
        {"Heebo ", std::nullopt},                   {" Heebo", std::nullopt},
        {"RUBIK", std::nullopt},                    {"", std::nullopt},
    };
    // Matching is by exact case and without trimming, so "heebo" and "Heebo " both give no family.
    for (const auto& c : cases) EXPECT_EQ(FontRegistry::familyFromRawValue(QString::fromUtf8(c.raw)), c.expected) << c.raw;
    for (auto family : FontRegistry::allFamilies) EXPECT_EQ(FontRegistry::familyFromRawValue(FontRegistry::rawValue(family)), family);
    EXPECT_EQ(FontRegistry::allFamilies,
              (std::array{FontRegistry::Family::heebo, FontRegistry::Family::assistant, FontRegistry::Family::rubik}));
}

TEST(FontRegistry, firstRequestRegistersOnceAndTheFacesResolve) {
    // This request comes before the first probe, so the registry's own fonts are already counted
    // in that id.
    const QFont first = FontRegistry::font(FontRegistry::Family::heebo, 18, 400);
    EXPECT_TRUE(FontRegistry::registered());
    const int before = probeId();
    for (auto family : FontRegistry::allFamilies) {
        for (int weight : {300, 400, 500, 600}) {
            const QFont font = FontRegistry::font(family, 18, weight);
            // QFontInfo describes the font actually matched, not the one asked for, so a fallback
            // to another family or weight shows here.
            const QFontInfo info(font);
            EXPECT_EQ(info.family(), FontRegistry::rawValue(family)) << weight;
            EXPECT_EQ(info.weight(), weight) << info.family().toStdString();
            const QRawFont raw = QRawFont::fromFont(font);
            EXPECT_TRUE(raw.supportsCharacter(QChar(0x05D0)) && raw.supportsCharacter(QChar('A')))
                << "one face holds Hebrew and Latin: " << info.family().toStdString();
        }
    }
    // If the first probe gave 10, this one must give 11; three fonts registered again in between
    // would make it 14.
    EXPECT_EQ(probeId(), before + 1) << "a later request registered the fonts again";
    EXPECT_EQ(QFontInfo(first).family(), QStringLiteral("Heebo"));
}

TEST(FontRegistry, sizeIsInDeviceIndependentPixels) {
    for (double size : {11.0, 18.0, 70.4}) {
        const QFont font = FontRegistry::font(FontRegistry::Family::heebo, size, 300);
        EXPECT_EQ(QFontInfo(font).pixelSize(), qRound(size)) << size;
        QImage image(10, 10, QImage::Format_RGB32);  // a device at the default resolution
        // Converts points back to pixels: at 96 dots per inch, 18 pixels are 13.5 points, and 13.5
        // * 96 / 72 is 18 again. The fraction of 70.4 survives here, while the check above sees it
        // rounded to 70.
        EXPECT_NEAR(font.pointSizeF() * image.logicalDpiY() / 72.0, size, 1e-9) << size;
    }
}

TEST(FontRegistry, lightAndSemiBoldDifferInInk) {
    const QString text = QStringLiteral("שלום Hello עולם");
    for (auto family : FontRegistry::allFamilies) {
        const int light = ink(FontRegistry::font(family, 40, 300), text);
        const int semiBold = ink(FontRegistry::font(family, 40, 600), text);
        EXPECT_GT(light, 0);
        // Asks for over a fifth more ink, so a light face returned for both weights fails.
        EXPECT_GT(semiBold, light * 1.2) << FontRegistry::rawValue(family).toStdString();
    }
}
