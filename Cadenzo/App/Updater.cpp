/*
 * Decides from the application's information values alone whether an updater could be created.
 */
#include "Updater.h"

namespace Updater {
namespace {

// A value of another type is not converted: a number counts as empty.
QString textValue(const QVariantMap& info, const char* key) {
    const QVariant value = info.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

bool canCreateController(const QVariantMap& info) {
    return textValue(info, kFeedURLKey).startsWith(QLatin1String("https://")) && !textValue(info, kPublicKeyKey).isEmpty();
}

}  // namespace Updater
