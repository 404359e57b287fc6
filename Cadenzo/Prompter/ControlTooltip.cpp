/*
 * Joins label, shortcut and status into one tooltip text; without a shortcuts object, or with an
 * empty key text, the label stands without the two spaces.
 */
#include "ControlTooltip.h"

#include "Platform/GlobalShortcuts.h"
#include "Platform/Localization.h"

QString tooltipText(const QString& labelKey, const std::optional<QString>& hotkey, const std::optional<QString>& status,
                    const GlobalShortcuts* shortcuts) {
    QString text = Localization::text(labelKey);
    if (hotkey && shortcuts) {
        const QString keys = shortcuts->shownText(*hotkey);
        if (!keys.isEmpty()) text += QStringLiteral("  ") + keys;
    }
    if (status) text += QLatin1Char('\n') + *status;
    return text;
}
