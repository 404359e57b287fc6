#pragma once

#include <QFont>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The application's own type faces. The font files are compiled in under ":/Fonts/"; they are
// made known to the process once (at launch, or by the first font request, whichever comes
// first), and every text drawn in the application's faces asks for its font here.
//
// Sizes are in device-independent pixels (the design's points). Weights are on the OpenType
// scale (300, 400, 500, 600); each weight the application uses ships as a file of its own.
namespace FontRegistry {

enum class Family { heebo, assistant, rubik };

// All families in declaration order: heebo, assistant, rubik.
inline constexpr std::array<Family, 3> allFamilies{Family::heebo, Family::assistant, Family::rubik};

// The family name the font files carry: "Heebo", "Assistant", "Rubik".
QString rawValue(Family family);
// The family whose raw value is exactly `raw` (case-sensitive, whole string); none otherwise.
std::optional<Family> familyFromRawValue(QStringView raw);

// Registers every "*.ttf" under ":/Fonts/" with the font database of this process, in name
// order; a file that fails to load is skipped. True when at least one file was found.
bool registerBundledFonts();

// Forces the one registration of the process and returns its result. The first call runs
// registerBundledFonts(); every later call (from any thread) only reads the result.
bool registered();

// A new font of `family` at `size` device-independent pixels and weight `weight`. Never fails:
// with no bundled fonts the font database substitutes another face.
QFont font(Family family, double size, double weight);

}  // namespace FontRegistry

inline size_t qHash(FontRegistry::Family family, size_t seed = 0) { return qHash(FontRegistry::rawValue(family), seed); }
