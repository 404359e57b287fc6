#pragma once

#include <QStringList>
#include <QVariantMap>

// Updates of Cadenzo on Linux come from the package manager, so the application never creates
// an updater. What remains is the rule that decides whether one could be: an update feed
// served over HTTPS and a public signing key in the application's information.
namespace Updater {

// Keys of the information values read by the rule.
inline constexpr char kFeedURLKey[] = "UpdateFeedURL";
inline constexpr char kPublicKeyKey[] = "UpdatePublicKey";

// True only when the feed address (a missing or non-text value counts as empty) begins with
// "https://" and the public key is not empty.
bool canCreateController(const QVariantMap& info);

}  // namespace Updater
