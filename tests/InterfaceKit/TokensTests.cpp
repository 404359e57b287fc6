/*
 * Pins the design tokens to exact values: colours, the quick animation and the flute parameters.
 * Colours are checked both as stored fractions and as the QColor they turn into, with opacity
 * given separately at conversion.
 */
#include "InterfaceKit/Tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Tokens, coloursAreTheirExactEightBitValues) {
    struct Case { const char* name; Tokens::Color token; int red, green, blue; };
    const Case cases[] = {
        {"sky", Tokens::sky, 5, 147, 198},          {"paper", Tokens::paper, 252, 255, 255},
        {"magenta", Tokens::magenta, 216, 57, 149}, {"peach", Tokens::peach, 244, 160, 138},
        {"navy", Tokens::navy, 6, 40, 58},          {"black", Tokens::black, 0, 0, 0},
        {"neonCyan", Tokens::neonCyan, 0, 240, 255}, {"neonViolet", Tokens::neonViolet, 155, 92, 255},
        {"neonPink", Tokens::neonPink, 255, 43, 214},
    };
    for (const auto& c : cases) {
        const QColor color = c.token.color();
        EXPECT_EQ(color.red(), c.red) << c.name;
        EXPECT_EQ(color.green(), c.green) << c.name;
        EXPECT_EQ(color.blue(), c.blue) << c.name;
    }
    EXPECT_EQ(Tokens::black.red, 0.0);
    // The channel is stored as the eight-bit value over 255, so an exact comparison holds: 252 /
    // 255.0 is about 0.988.
    EXPECT_EQ(Tokens::paper.red, 252 / 255.0);
    EXPECT_NE(Tokens::paper.color(), QColor(Qt::white));
}

TEST(Tokens, colourCarriesNoOpacityOfItsOwn) {
    EXPECT_EQ(Tokens::sky.color().alphaF(), 1.0f);
    EXPECT_EQ(Tokens::paper.color(0).alpha(), 0);
    // The red survives zero opacity because the colour is not premultiplied.
    EXPECT_EQ(Tokens::paper.color(0).red(), 252);
    EXPECT_NEAR(Tokens::navy.color(0.4).alphaF(), 0.4, 1e-6);
}

TEST(Tokens, quickIsAFastStartThatLandsSoftly) {
    EXPECT_EQ(Tokens::quick.durationMs(), 200);
    const QEasingCurve curve = Tokens::quick.easing();
    EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-9);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
    // At 0.3 of the 200 ms, that is 60 ms in, more than 80% of the change is done.
    EXPECT_GT(curve.valueForProgress(0.3), 0.8);
    EXPECT_LT(curve.valueForProgress(0.9), 1.0 + 1e-9);
}

TEST(Tokens, flutesCompareFieldByField) {
    const Tokens::Flute normal{13, 0.55, 0.22, 0.16};
    EXPECT_EQ(normal, (Tokens::Flute{13, 0.55, 0.22, 0.16}));
    // Each of these four lines changes one field, so a field left out of the comparison fails its
    // own line.
    EXPECT_NE(normal, (Tokens::Flute{16, 0.55, 0.22, 0.16}));
    EXPECT_NE(normal, (Tokens::Flute{13, 0.45, 0.22, 0.16}));
    EXPECT_NE(normal, (Tokens::Flute{13, 0.55, 0.18, 0.16}));
    EXPECT_NE(normal, (Tokens::Flute{13, 0.55, 0.22, 0.12}));
    const Tokens::Flute broken{13, std::numeric_limits<double>::quiet_NaN(), 0.22, 0.16};
    // NaN equals nothing, itself included, so fields must be compared as numbers and not as bytes.
    EXPECT_FALSE(broken == broken);
}
