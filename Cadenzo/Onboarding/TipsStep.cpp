/*
 * Lays out two icon-and-text rows from the top and a closing line at the bottom. The constructor
 * does all the work: it calls tipRow() once for each tip and puts the returned layouts into its
 * own column, and nothing changes afterwards.
 */
#include "TipsStep.h"

#include "OnboardingText.h"

#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TipsStep::TipsStep(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addLayout(tipRow(QStringLiteral("keyboard"), QStringLiteral("onboarding.tips.shortcut.title"),
                             QStringLiteral("onboarding.tips.shortcut.body"), this));
    layout->addLayout(tipRow(QStringLiteral("arrow.left.and.right"), QStringLiteral("onboarding.tips.resize.title"),
                             QStringLiteral("onboarding.tips.resize.body"), this));
    // Takes up the spare height, which pushes the settings line to the bottom.
    layout->addStretch(1);
    layout->addWidget(OnboardingText::label(Localization::text(QStringLiteral("onboarding.tips.settings")), 13, 400, 0.9, 0, true, this));
}

// The returned layout has no parent until the caller adds it to another layout, which then owns
// it. The labels belong to `parent` from the start, so it should be the widget that layout is
// installed on.
QLayout* TipsStep::tipRow(const QString& systemImage, const QString& titleKey, const QString& bodyKey, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("tipIcon"));
    const double scale = parent ? parent->devicePixelRatioF() : 1.0;
    // The scale is at least 2: a display at 1.25 still gets 2, one at 3 gets 3.
    icon->setPixmap(QPixmap::fromImage(SymbolImage::make(systemImage, kIconSize, Tokens::paper.color(), std::max(scale, 2.0))));
    icon->setFixedWidth(kIconColumn);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(OnboardingText::label(Localization::text(titleKey), 20, 600, 1.0, 0, true, parent));
    QLabel* body = OnboardingText::label(Localization::text(bodyKey), 14, 400, 0.9, 0, true, parent);
    // With this policy the size hint's height is the least the body accepts, so a tight column
    // does not squeeze its text.
    body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    return row;
}
