#include "LibraryFixture.h"

#include "App/LibraryListModel.h"
#include "App/LibraryRowText.h"
#include "App/LibrarySidebar.h"
#include "App/MainView.h"
#include "App/EditorGlow.h"
#include "App/ScriptDetailView.h"
#include "App/ScriptTextEditor.h"
#include "InterfaceKit/FlutedBackdrop.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 1, 15), QTime(9, 30), Qt::UTC);

class LibraryWindowTest : public ::testing::Test, protected LibraryFixture {};

// The library window held by a keyboard user: five scripts listed in this order (newest first),
// the first one chosen and the list holding the focus. Every choice the sidebar makes is
// recorded and then carried out as the application does, by selecting the script.
class LibraryKeyboardTest : public LibraryWindowTest {
protected:
    const QStringList titles{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Gala day"),
                             QStringLiteral("Gala night"), QStringLiteral("Delta")};
    std::unique_ptr<MainView> view;
    std::vector<std::string> chosen;

    void SetUp() override {
        QList<Script> scripts;
        for (int i = 0; i < titles.size(); ++i) scripts.append(script(titles[i], QStringLiteral("text of ") + titles[i], kNow.addSecs(-60 * i)));
        start(scripts);
        library->setSelection(library->scripts().first().id);
        view = std::make_unique<MainView>(*library, dialogs, power, clock);
        view->sidebar()->selectScript = [this](const QUuid& id) {
            chosen.push_back(titleOf(id).toStdString());
            library->setSelection(id);
        };
        view->resize(1000, 700);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        list()->setFocus(Qt::TabFocusReason);
    }

    QListView* list() const { return view->sidebar()->listView(); }
    QString titleOf(const QUuid& id) const {
        for (const Script& s : library->scripts())
            if (s.id == id) return s.displayTitle();
        return QStringLiteral("(gone)");
    }
    QUuid idOf(const QString& title) const {
        for (const Script& s : library->scripts())
            if (s.title == title) return s.id;
        return {};
    }
    std::string selectedTitle() const { return library->selection() ? titleOf(*library->selection()).toStdString() : std::string(); }
    // The row the list shows chosen, empty when none; it must be the one the arrows move from.
    std::string listedChoice() const {
        const QModelIndexList rows = list()->selectionModel()->selectedIndexes();
        if (rows.size() != 1) return {};
        EXPECT_EQ(list()->currentIndex(), rows.first()) << "the keyboard moves from the row shown chosen";
        return rows.first().data(LibraryListModel::titleRole).toString().toStdString();
    }
    std::string detailTitle() const { return view->detailView() ? titleOf(view->detailView()->scriptID()).toStdString() : std::string(); }
    // A key goes where the keyboard focus is, and the window then gets on with what it was
    // asked to do, as between two keys of a user.
    void press(Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
    }
    void typeKeys(const QString& text) {
        QTest::keyClicks(QApplication::focusWidget(), text);
        settle();
    }
    void clickRow(const QString& title) {
        const QModelIndex row = view->sidebar()->listModel()->rowOf(idOf(title));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, list()->visualRect(row).center());
        settle();
    }
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(LibraryWindowTest, sidebarFollowsTheWindowWidthWithinItsBounds) {
    start({});
    MainView view(*library, dialogs, power, clock);
    struct Case { int window; int sidebar; };
    const Case kCases[] = {{820, 232}, {1000, 270}, {1200, 300}};
    for (const Case& c : kCases) {
        view.resize(c.window, 600);
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(view.sidebar()->width(), c.sidebar) << c.window;
    }
    view.resize(600, 300);
    EXPECT_EQ(view.size(), QSize(820, 520));
}

TEST_F(LibraryWindowTest, theBackdropTakesTheLighterFluteInLowPowerMode) {
    start({});
    power.lowPower = true;
    MainView view(*library, dialogs, power, clock);
    view.resize(900, 600);
    view.grab();
    EXPECT_EQ(view.backdrop()->flute(), (Tokens::Flute{16, 0.45, 0.18, 0.12}));
    power.lowPower = false;
    view.grab();
    EXPECT_EQ(view.backdrop()->flute(), (Tokens::Flute{13, 0.55, 0.22, 0.16}));
}

// Up and Down, Home and End, and the first letters of a title (a space among them) move the
// chosen script, and the detail shows it at once, as a click on its row does, while the keyboard
// stays in the list for the next key. A key that moves nowhere chooses nothing. Return and Space
// open the row: it is chosen again, as a second click would, and the keyboard goes into the
// script's text.
TEST_F(LibraryKeyboardTest, theKeysChooseAScriptAsAClickDoes) {
    struct Step { const char* what; int key; const char* typed; const char* chosenAfter; bool chooses; };
    const Step kSteps[] = {
        {"Down", Qt::Key_Down, nullptr, "Beta", true},
        {"Down", Qt::Key_Down, nullptr, "Gamma", true},
        {"Up", Qt::Key_Up, nullptr, "Beta", true},
        {"End", Qt::Key_End, nullptr, "Delta", true},
        {"Down on the last row", Qt::Key_Down, nullptr, "Delta", false},
        {"Home", Qt::Key_Home, nullptr, "Alpha", true},
        {"Up on the first row", Qt::Key_Up, nullptr, "Alpha", false},
        {"typing g", 0, "g", "Gamma", true},
        {"then a: Gamma still fits", 0, "a", "Gamma", false},
        {"then l", 0, "l", "Gala day", true},
        {"then a and a space", 0, "a ", "Gala day", false},
        {"then n", 0, "n", "Gala night", true},
    };
    // However slow the machine, the letters count as one word.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(600'000);
    QSignalSpy selectionChanges(library.get(), &LibraryModel::selectionChanged);
    std::string before = selectedTitle();
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        chosen.clear();
        selectionChanges.clear();
        if (step.typed) typeKeys(QString::fromLatin1(step.typed));
        else press(Qt::Key(step.key));
        const std::string title = step.chosenAfter;
        EXPECT_EQ(chosen, step.chooses ? std::vector<std::string>{title} : std::vector<std::string>());
        EXPECT_EQ(selectedTitle(), title);
        EXPECT_EQ(selectionChanges.count(), title == before ? 0 : 1) << "one change for one move, none without";
        EXPECT_EQ(listedChoice(), title);
        EXPECT_EQ(detailTitle(), title);
        EXPECT_EQ(QApplication::focusWidget(), list());
        before = title;
    }
    QApplication::setKeyboardInputInterval(interval);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        list()->setFocus(Qt::TabFocusReason);
        chosen.clear();
        press(key);
        EXPECT_EQ(chosen, std::vector<std::string>{"Gala night"});
        EXPECT_EQ(detailTitle(), "Gala night");
        EXPECT_EQ(QApplication::focusWidget(), view->detailView()->editor());
    }
    EXPECT_EQ(library->scripts()[4].body, QStringLiteral("text of Gala night")) << "no key reached the text";

    // The pointer chooses as before: a click on a row opens that script, its text taking the
    // keyboard, and a click on the row already chosen chooses it again.
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "the chosen row" : "another row");
        chosen.clear();
        clickRow(QStringLiteral("Beta"));
        EXPECT_EQ(chosen, std::vector<std::string>{"Beta"});
        EXPECT_EQ(listedChoice(), "Beta");
        EXPECT_EQ(detailTitle(), "Beta");
        if (!again) {
            EXPECT_EQ(QApplication::focusWidget(), view->detailView()->editor());
        }
    }
}

// The list shows the library's choice whatever made it, and the keys move on from there: a
// script chosen elsewhere, a new script, the deletion of the chosen one, an edit that moves a
// script to the top, a search that hides it. None of these is taken for a choice of the user's.
TEST_F(LibraryKeyboardTest, theListFollowsTheLibrarysChoiceAndTheKeysMoveOnFromIt) {
    library->setSelection(idOf(QStringLiteral("Gamma")));
    EXPECT_EQ(listedChoice(), "Gamma");
    press(Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), "Gala day");

    chosen.clear();
    view->sidebar()->newScript();
    const std::string untitled = Localization::text(QStringLiteral("script.untitled")).toStdString();
    EXPECT_EQ(listedChoice(), untitled);
    EXPECT_TRUE(chosen.empty());
    list()->setFocus(Qt::TabFocusReason);  // a new script's text takes the keyboard
    press(Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), "Alpha");

    // An edit moves Delta to the top; the chosen Alpha is now the third row.
    chosen.clear();
    library->update(idOf(QStringLiteral("Delta")), QStringLiteral("Delta"), QStringLiteral("edited"));
    EXPECT_EQ(listedChoice(), "Alpha");
    press(Qt::Key_Up);
    EXPECT_EQ(chosen, std::vector<std::string>{untitled});

    chosen.clear();
    library->deleteScript(*library->selection());
    EXPECT_EQ(selectedTitle(), "Delta");
    EXPECT_EQ(listedChoice(), "Delta");
    EXPECT_TRUE(chosen.empty());
    list()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), "Alpha");

    // A search that hides the chosen script leaves no row chosen; the detail keeps the script,
    // and the first key from the search field's side starts at the top of what is listed.
    chosen.clear();
    view->sidebar()->searchField()->setFocus(Qt::MouseFocusReason);
    typeKeys(QStringLiteral("ga"));
    EXPECT_EQ(listedChoice(), "");
    EXPECT_EQ(detailTitle(), "Alpha");
    EXPECT_TRUE(chosen.empty());
    list()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    EXPECT_EQ(chosen, std::vector<std::string>{"Gamma"});
    EXPECT_EQ(listedChoice(), "Gamma");
}

TEST(LibraryRowText, snippetFindsTheFirstTermIgnoringHebrewPoints) {
    const QString body = QString::fromUtf8("פתיחה\n   בְּרֵאשִׁית בָּרָא  \nEnglish Line here\nsecond term only");
    struct Case { const char* query; std::optional<QString> snippet; };
    const Case kCases[] = {
        {"בראשית", QString::fromUtf8("בְּרֵאשִׁית בָּרָא")},   // typed without points, found in pointed text
        {"ENGLISH", QStringLiteral("English Line here")},         // case-insensitive, trimmed
        {"missing only", std::nullopt},                           // only the first term is looked for
        {"   ", std::nullopt},                                    // no term, no snippet
    };
    for (const Case& c : kCases)
        EXPECT_EQ(LibraryRowText::snippet(body, QString::fromUtf8(c.query)), c.snippet) << c.query;
}

TEST(LibraryRowText, relativeDatesSpellTheirUnitsOut) {
    // A date in the future (a computer whose clock runs ahead wrote it) reads as now.
    struct Case { const char* language; qint64 seconds; const char* expected; };
    const Case kCases[] = {
        {"en", -60, "1 minute ago"},          {"en", -3 * 60, "3 minutes ago"},     {"en", -2 * 3600, "2 hours ago"},
        {"en", -3600, "1 hour ago"},          {"en", 5 * 60, "now"},                {"en", 3 * 3600, "now"},
        {"en", 2 * 86400, "now"},             {"he", -3 * 60, "לפני 3 דקות"},       {"he", -2 * 3600, "לפני 2 שעות"},
        {"he", 5 * 60, "עכשיו"},              {"he", 3 * 3600, "עכשיו"},
    };
    // Noon, so that a few hours either way stay on the same day.
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0));
    for (const Case& c : kCases) {
        Localization::setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(LibraryRowText::relativeDate(now.addSecs(c.seconds), now).toStdString(), std::string(c.expected))
            << c.language << " " << c.seconds;
    }
    Localization::setLanguage(QStringLiteral("en"));
}

TEST(LibraryRowText, relativeDateNamesRecentDaysAndDropsCounts) {
    Localization::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(LibraryRowText::relativeDate(kNow.addSecs(-20), kNow), Localization::text(QStringLiteral("date.now")));
    EXPECT_EQ(LibraryRowText::relativeDate(kNow.addDays(-1), kNow), Localization::text(QStringLiteral("date.yesterday")));
    EXPECT_EQ(LibraryRowText::relativeDate(kNow.addSecs(-3 * 60), kNow),
              Localization::format(QStringLiteral("date.ago.minutes %lld"), 3));
    EXPECT_EQ(LibraryRowText::relativeDate(kNow.addDays(-9), kNow), Localization::text(QStringLiteral("date.ago.weeks.one")));
    Localization::setLanguage(QStringLiteral("he"));
}

namespace {

// A paint device that keeps the text painted on it, and nothing else.
class PaintedText final : public QPaintDevice {
public:
    QString text;
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return 4000;
        case PdmHeight: return 400;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(QString& text) : QPaintEngine(AllFeatures), m_text(text) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { m_text += item.text(); }
        Type type() const override { return User; }

    private:
        QString& m_text;
    };
    mutable Engine m_engine{text};
};

}  // namespace

// Three conflicted copies of one script, titled apart only by the date and time at their end,
// in a window 1,900 px wide: the sidebar cuts each title in its middle, so its start and that
// end both show, in Hebrew as in English.
TEST_F(LibraryWindowTest, aTitleTooLongForItsRowShowsItsStartAndItsEnd) {
    const QStringList times{QStringLiteral("2026-01-15 09:31:07"), QStringLiteral("2026-01-15 09:42:19"),
                            QStringLiteral("2026-01-15 10:05:55")};
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("he")}) {
        SCOPED_TRACE(language.toStdString());
        Localization::setLanguage(language);
        QList<Script> copies;
        for (int i = 0; i < times.size(); ++i)
            copies.append(script(Localization::format(QStringLiteral("sync.conflictedCopy %@ %@"), QStringLiteral("Keynote"), times[i]),
                                 QStringLiteral("text"), kNow.addSecs(-60 * i)));
        start(copies);
        MainView view(*library, dialogs, power, clock);
        view.resize(1900, 900);
        view.show();
        QListView* list = view.sidebar()->listView();
        for (int row = 0; row < times.size(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            QStyleOptionViewItem option;
            option.rect = list->visualRect(index);
            option.direction = list->layoutDirection();
            ASSERT_GT(option.rect.width(), 0);
            PaintedText painted;
            QPainter painter(&painted);
            list->itemDelegate()->paint(&painter, option, index);
            painter.end();
            // (Painted in runs of one direction each, in the order they stand on the row.)
            EXPECT_TRUE(painted.text.contains(QStringLiteral("Keynote"))) << painted.text.toStdString();
            EXPECT_TRUE(painted.text.contains(times[row].right(8))) << painted.text.toStdString();
            EXPECT_TRUE(painted.text.contains(QChar(0x2026))) << "the title is cut: " << painted.text.toStdString();
        }
    }
    Localization::setLanguage(QStringLiteral("he"));
}

// A script from a computer whose clock runs ahead, dated 9 minutes on: its row reads "now" as
// it comes, then ages from that moment like the others, and lies below a script edited since.
TEST_F(LibraryWindowTest, aRowDatedInTheFutureReadsNowAsItComesAndAgesFromThen) {
    Localization::setLanguage(QStringLiteral("en"));
    start({script(QStringLiteral("here"), QStringLiteral("text"), kNow.addSecs(-120))});
    LibraryListModel rows(*library, [this] { return clock->wallNow(); });
    library->applyRemote(script(QStringLiteral("ahead"), QStringLiteral("text"), kNow.addSecs(9 * 60)));
    const auto row = [&](const QString& title) -> std::pair<int, QString> {
        for (int i = 0; i < rows.rowCount(); ++i)
            if (rows.index(i).data(LibraryListModel::titleRole).toString() == title) return {i, rows.index(i).data(LibraryListModel::dateRole).toString()};
        return {-1, {}};
    };
    EXPECT_EQ(row(QStringLiteral("ahead")), std::make_pair(0, QStringLiteral("now")));
    clock->advance(60);
    const QUuid here = library->scripts()[1].id;
    library->updateBody(here, QStringLiteral("edited here"));
    clock->advance(4 * 60);
    EXPECT_EQ(row(QStringLiteral("here")), std::make_pair(0, QStringLiteral("4 minutes ago")));
    EXPECT_EQ(row(QStringLiteral("ahead")), std::make_pair(1, QStringLiteral("5 minutes ago")));
    Localization::setLanguage(QStringLiteral("he"));
}

TEST_F(LibraryWindowTest, rowsListFilteredScriptsWithSnippetsWhileSearching) {
    start({script(QStringLiteral("Alpha"), QStringLiteral("first\nthe needle line"), kNow),
           script(QString(), QStringLiteral("hay"), kNow.addSecs(-60))});
    LibrarySidebar sidebar(*library, dialogs, clock);
    LibraryListModel& rows = *sidebar.listModel();
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.index(1).data(LibraryListModel::titleRole).toString(), Localization::text(QStringLiteral("script.untitled")));
    EXPECT_FALSE(rows.index(0).data(LibraryListModel::snippetRole).isValid());

    sidebar.searchField()->setText(QStringLiteral("NEEDLE"));
    EXPECT_EQ(library->searchQuery(), QStringLiteral("NEEDLE"));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0).data(LibraryListModel::snippetRole).toString(), QStringLiteral("the needle line"));
    EXPECT_FALSE(sidebar.clearButton()->isHidden());

    sidebar.searchField()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_FALSE(sidebar.noResultsChip()->isHidden());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sidebar.searchField(), &escape);
    EXPECT_TRUE(library->searchQuery().isEmpty());
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_TRUE(sidebar.clearButton()->isHidden());
    EXPECT_TRUE(sidebar.noResultsChip()->isHidden());
}

TEST_F(LibraryWindowTest, aSkyGlowAndNoWarmCloudEdgeTheEditorInEitherDirection) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        start({script(QStringLiteral("Talk"), QStringLiteral("Hello"), kNow)});
        library->setSelection(library->scripts().first().id);
        MainView view(*library, dialogs, power, clock);
        view.setLayoutDirection(direction);
        view.resize(1100, 700);
        view.show();
        QApplication::processEvents();
        ScriptDetailView* detail = view.detailView();
        ASSERT_TRUE(detail);
        const QImage picture = view.grab().toImage();
        const QRect editor(detail->editor()->mapTo(&view, QPoint()), detail->editor()->size());
        // The gap between the editor and the sidebar, half-way down, and the strip just below
        // the editor: the glow's sky blue, not the warm cloud of the backdrop.
        const int beside = direction == Qt::RightToLeft ? editor.right() + 8 : editor.left() - 8;
        for (const QPoint p : {QPoint(beside, editor.center().y()), QPoint(editor.center().x(), editor.bottom() + 6)}) {
            const QColor c = picture.pixelColor(p);
            EXPECT_GT(c.blue(), c.red() + 40) << (direction == Qt::RightToLeft ? "rtl " : "ltr ") << p.x() << "," << p.y()
                                              << " rgb " << c.red() << " " << c.green() << " " << c.blue();
        }
        // The glow lies under the editor and reaches past it.
        ASSERT_TRUE(detail->glow());
        EXPECT_EQ(detail->glow()->card(), editor);
        EXPECT_TRUE(detail->glow()->geometry().contains(QPoint(beside, editor.center().y())));
    }
}

TEST_F(LibraryWindowTest, theNoResultsChipSitsUnderTheSearchField) {
    start({script(QStringLiteral("Alpha"), QStringLiteral("first"), kNow)});
    LibrarySidebar sidebar(*library, dialogs, clock);
    sidebar.resize(280, 600);
    sidebar.show();
    sidebar.searchField()->setText(QStringLiteral("nothing"));
    QApplication::processEvents();
    ASSERT_TRUE(sidebar.noResultsChip()->isVisible());
    const QWidget* searchBox = sidebar.searchField()->parentWidget();
    const QRect chip = sidebar.noResultsChip()->geometry();
    // Where the first row would be, right under the search field, not at the bottom.
    EXPECT_GE(chip.top(), searchBox->geometry().bottom());
    EXPECT_LE(chip.top() - searchBox->geometry().bottom(), 30);
    EXPECT_LT(chip.bottom(), sidebar.height() / 2);
}

// The library's two messages, nothing selected and no search results, stand on the shared
// key-cap chip (a capsule, as on the other windows), in the paper colour.
TEST_F(LibraryWindowTest, theEmptyAndNoResultsMessagesStandOnTheKeyCapChip) {
    start({script(QStringLiteral("Alpha"), QStringLiteral("first"), kNow)});
    MainView view(*library, dialogs, power, clock);
    view.resize(1100, 700);
    view.show();
    view.sidebar()->searchField()->setText(QStringLiteral("nothing"));
    QApplication::processEvents();
    ASSERT_NE(view.emptyView(), nullptr);
    for (const char* key : {"library.empty.message", "library.search.noResults"}) {
        const QString message = Localization::text(QString::fromLatin1(key));
        const QList<QLabel*> labels = view.findChildren<QLabel*>();
        const auto found = std::find_if(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == message; });
        ASSERT_NE(found, labels.end()) << key;
        const QLabel* label = *found;
        const auto* chip = qobject_cast<const KeyCapChip*>(label->parentWidget());
        ASSERT_NE(chip, nullptr) << key;
        EXPECT_TRUE(chip->isVisible()) << key;
        EXPECT_TRUE(label->styleSheet().isEmpty()) << key;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Tokens::paper.color()) << key;
        EXPECT_EQ(chip->size(), label->sizeHint() + QSize(16, 6)) << key;
    }
}

TEST_F(LibraryWindowTest, dropImportsOnlyImportableExtensionsInAnyCase) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("drop"));
    const QString text = folder + QStringLiteral("/Notes.TXT");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello from a dropped file");
    }
    struct Case { QStringList names; QStringList kept; };
    const Case kCases[] = {
        {{QStringLiteral("a.PDF"), QStringLiteral("b.png"), QStringLiteral("c.Docx")}, {QStringLiteral("a.PDF"), QStringLiteral("c.Docx")}},
        {{QStringLiteral("x.png"), QStringLiteral("y.jpeg"), QStringLiteral("noextension")}, {}},
    };
    for (const Case& c : kCases) {
        QList<QUrl> urls;
        QStringList kept;
        for (const QString& name : c.names) urls.append(QUrl::fromLocalFile(folder + u'/' + name));
        for (const QString& name : c.kept) kept.append(folder + u'/' + name);
        EXPECT_EQ(LibrarySidebar::importablePaths(urls), kept) << c.names.join(u',').toStdString();
    }

    start({});
    LibrarySidebar sidebar(*library, dialogs, clock);
    const auto drop = [&](const QList<QUrl>& urls) { return sidebar.dropFiles(urls); };
    EXPECT_FALSE(drop({QUrl::fromLocalFile(folder + QStringLiteral("/picture.png"))}));
    EXPECT_TRUE(library->scripts().isEmpty());

    EXPECT_TRUE(drop({QUrl::fromLocalFile(text), QUrl::fromLocalFile(folder + QStringLiteral("/gone.PDF"))}));
    ASSERT_EQ(library->scripts().size(), 1);
    EXPECT_EQ(library->scripts().first().title, QStringLiteral("Notes"));
    ASSERT_EQ(dialogs.alerts.size(), 1);  // the missing PDF is reported in one alert
    EXPECT_TRUE(dialogs.alerts.first().informativeText.contains(QStringLiteral("gone")));
}

TEST_F(LibraryWindowTest, deleteAsksFirstAndDeletesOnlyWhenConfirmed) {
    start({script(QString(), QStringLiteral("body"), kNow), script(QStringLiteral("Keep"), QStringLiteral("x"), kNow.addSecs(-5))});
    const QUuid untitled = library->scripts().first().id;
    library->setSelection(untitled);
    MainView view(*library, dialogs, power, clock);
    ASSERT_NE(view.detailView(), nullptr);

    dialogs.confirmAnswer = false;
    view.sidebar()->requestDelete(untitled);
    ASSERT_EQ(dialogs.confirmations.size(), 1);
    EXPECT_EQ(dialogs.confirmations.first().message,
              Localization::format(QStringLiteral("script.delete.confirm.message %@"), Localization::text(QStringLiteral("script.untitled"))));
    EXPECT_EQ(library->scripts().size(), 2);
    EXPECT_FALSE(view.sidebar()->pendingDelete());

    dialogs.confirmAnswer = true;
    view.sidebar()->requestDelete(untitled);
    EXPECT_EQ(dialogs.confirmations.size(), 2);
    ASSERT_EQ(library->scripts().size(), 1);
    EXPECT_EQ(library->scripts().first().title, QStringLiteral("Keep"));
    EXPECT_EQ(store->deletions, QList<QUuid>{untitled});
    QApplication::processEvents();
    // The detail follows what the library selects next, or the placeholder.
    if (library->selectedScript()) {
        ASSERT_NE(view.detailView(), nullptr);
        EXPECT_EQ(view.detailView()->scriptID(), library->selectedScript()->id);
    } else {
        EXPECT_NE(view.emptyView(), nullptr);
    }
}

TEST_F(LibraryWindowTest, newScriptIsFirstSelectedAndOpensAFreshDetail) {
    start({script(QStringLiteral("Old"), QStringLiteral("x"), kNow.addDays(-3))});
    MainView view(*library, dialogs, power, clock);
    EXPECT_NE(view.emptyView(), nullptr);
    view.sidebar()->newScript();
    ASSERT_EQ(library->scripts().size(), 2);
    const Script& created = library->scripts().first();
    EXPECT_TRUE(created.title.isEmpty());
    EXPECT_EQ(created.direction, TextDirection::rtl);
    EXPECT_EQ(created.createdAt, clock->wallNow());
    EXPECT_EQ(library->selection(), created.id);
    ASSERT_NE(view.detailView(), nullptr);
    EXPECT_EQ(view.detailView()->scriptID(), created.id);
    EXPECT_EQ(view.emptyView(), nullptr);
}
