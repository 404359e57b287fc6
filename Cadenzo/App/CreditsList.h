#pragma once

#include <QWidget>

// The credits shown in the privacy settings and the About window: Cadenzo's version
// (AppVersion), one row per entry of Legal::credits() (name, then notice and licence), then a
// short English note on the licences. Laid out left to right in every interface language.
class CreditsList final : public QWidget {
    Q_OBJECT

public:
    explicit CreditsList(QWidget* parent = nullptr);

    // The closing note's three paragraphs.
    static QString licenceNote();
};
