/*
 * Checks the glowing contour of the notch: how voice energy becomes the opacity, sway and colour
 * of a core line and two halo strands, and when the halo masks are drawn anew. A test first calls
 * configure with a shape, which fixes the settled outline, then feeds updateGlow and reads the
 * resulting values without painting. setMorphPath puts a moving outline in place of the settled
 * one for a while and takes the halos away with it.
 */
#include "InterfaceKit/Tokens.h"
#include "Prompter/NotchContourLayer.h"
#include "Prompter/NotchShapeGeometry.h"

#include <gtest/gtest.h>

namespace {

// Tests vary the band height to get a shape of the same size with another signature.
NotchShapeGeometry notch(double width = 500, double band = 32) { return NotchShapeGeometry::open(QRectF(0, 0, width, 140), band); }

VoiceEnergy energyOf(double e, double warmth = 0, double sway = 0, double time = 0) { return VoiceEnergy{e, warmth, sway, time}; }

TEST(NotchContourLayer, restingGlowAndBreathPeak) {
    NotchContourLayer contour;
    contour.configure(1, notch());
    contour.updateGlow(energyOf(0), false);
    EXPECT_DOUBLE_EQ(contour.core().opacity, 0.3);
    EXPECT_EQ(contour.nearStrand().opacity, 0);
    EXPECT_EQ(contour.farStrand().opacity, 0);
    // The breath peaks at a quarter of its 3.6 s period: 1.08 × 0.95 is capped at 1.
    contour.updateGlow(energyOf(1, 0, 0, 0.9), false);
    EXPECT_EQ(contour.core().opacity, 1);
    // The strands stay below the cap, so the full breath factor shows: 0.5 × 1.08 = 0.54 here and
    // 0.3 × 1.08 = 0.324 for the far strand.
    EXPECT_NEAR(contour.nearStrand().opacity, 0.5 * 1.08, 1e-12);
    EXPECT_NEAR(contour.farStrand().opacity, 0.3 * 1.08, 1e-12);
}

TEST(NotchContourLayer, swayAndWarmthWithAndWithoutReduceMotion) {
    NotchContourLayer contour;
    contour.configure(1, notch());
    // A sway phase of π/2 has a sine of 1, so the shift is at its largest for this energy: 0.5 ×
    // 0.12 × 500 = 30.
    const VoiceEnergy voice = energyOf(0.5, 0.5, 3.14159265358979 / 2, 0);
    contour.updateGlow(voice, false);
    EXPECT_NEAR(contour.core().sway, 0.5 * 0.12 * 500, 1e-6);
    EXPECT_NEAR(contour.farStrand().sway, contour.core().sway, 1e-12);
    EXPECT_NEAR(contour.core().vividOpacity, 0.6, 1e-12);
    // Reduce motion takes away the shift but not the colour change: the vivid share still follows
    // the warmth.
    contour.updateGlow(voice, true);
    EXPECT_EQ(contour.core().sway, 0);
    EXPECT_NEAR(contour.nearStrand().vividOpacity, 0.6, 1e-12);
    contour.updateGlow(energyOf(0.5, 0.9), true);
    EXPECT_EQ(contour.core().vividOpacity, 1);
}

TEST(NotchContourLayer, configuresOncePerShapeSignature) {
    NotchContourLayer contour;
    contour.configure(2, notch());
    ASSERT_TRUE(contour.configured().has_value());
    // A cache key changes when the pixels are replaced, so an equal key later shows that the mask
    // was kept.
    const qint64 nearKey = contour.nearMask().cacheKey();
    const qint64 farKey = contour.farMask().cacheKey();
    // At scale 2 the 500 × 140 outline needs 1000 × 280 mask pixels, while frame() stays in
    // logical units.
    EXPECT_EQ(contour.nearMask().size(), QSize(1000, 280));
    EXPECT_EQ(contour.frame(), QRectF(0, 0, 500, 140));

    contour.configure(1, notch());  // scale alone does not reconfigure
    EXPECT_EQ(contour.nearMask().cacheKey(), nearKey);
    EXPECT_EQ(contour.farMask().cacheKey(), farKey);

    contour.configure(2, notch(500, 20));  // band height changes the signature
    EXPECT_NE(contour.nearMask().cacheKey(), nearKey);
    EXPECT_EQ(*contour.settledPath(), notch(500, 20).contourPath());

    contour.configure(2, notch(0));  // no width: no halo masks
    EXPECT_TRUE(contour.nearMask().isNull());
    EXPECT_TRUE(contour.farMask().isNull());
}

TEST(NotchContourLayer, morphHidesTheHalosUntilTheSettledOutlineReturns) {
    NotchContourLayer contour;
    contour.configure(1, notch());
    contour.updateGlow(energyOf(0.8), false);
    EXPECT_GT(contour.nearStrand().opacity, 0);
    const QPainterPath moving = NotchShapeGeometry::cutout(QRectF(0, 0, 500, 140), 32, 200).contourPath();
    contour.setMorphPath(moving);
    EXPECT_TRUE(contour.morphing());
    EXPECT_EQ(contour.corePath(), moving);
    // The halos go dark at once, before the next updateGlow, and the update below must not bring
    // them back. The core goes on following the voice along the moving path.
    EXPECT_EQ(contour.nearStrand().opacity, 0);
    contour.updateGlow(energyOf(0.8), false);
    EXPECT_EQ(contour.farStrand().opacity, 0);
    EXPECT_GT(contour.core().opacity, 0.3);

    contour.setMorphPath(std::nullopt);
    EXPECT_EQ(contour.corePath(), *contour.settledPath());
    contour.updateGlow(energyOf(0.8), false);
    EXPECT_GT(contour.nearStrand().opacity, 0);
}

TEST(NotchContourLayer, strandPalettes) {
    // QColor keeps 16 bits per channel, so a mixed value comes back slightly rounded; 1e-4 allows
    // for that.
    const auto near = [](const QColor& c, double r, double g, double b) {
        EXPECT_NEAR(c.redF(), r, 1e-4);
        EXPECT_NEAR(c.greenF(), g, 1e-4);
        EXPECT_NEAR(c.blueF(), b, 1e-4);
    };
    const Tokens::Color L = Tokens::paper, S = Tokens::sky, M = Tokens::magenta;
    // Calm at level 0: A = 0.15 L + 0.85 S; B = 0.45 S + 0.55 M; C = 0.3 S + 0.7 M.
    const auto calm = NotchContourLayer::strandPalette(false, 0);
    near(calm.a, 0.15 * L.red + 0.85 * S.red, 0.15 * L.green + 0.85 * S.green, 0.15 * L.blue + 0.85 * S.blue);
    near(calm.b, 0.45 * S.red + 0.55 * M.red, 0.45 * S.green + 0.55 * M.green, 0.45 * S.blue + 0.55 * M.blue);
    near(calm.c, 0.3 * S.red + 0.7 * M.red, 0.3 * S.green + 0.7 * M.green, 0.3 * S.blue + 0.7 * M.blue);
    // Vivid at level 0.4: A with t = 0.4, C = 0.2 L + 0.8 M.
    const auto vivid = NotchContourLayer::strandPalette(true, 0.4);
    near(vivid.a, 0.4 * L.red + 0.6 * S.red, 0.4 * L.green + 0.6 * S.green, 0.4 * L.blue + 0.6 * S.blue);
    near(vivid.c, 0.2 * L.red + 0.8 * M.red, 0.2 * L.green + 0.8 * M.green, 0.2 * L.blue + 0.8 * M.blue);
}

}  // namespace
