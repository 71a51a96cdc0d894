/*
 * Breaks style sheets into flat lists of rules and measures the contrast of the colours that meet
 * in them. parse() feeds both shortfalls(), which finds refined colours through resolved() and
 * basesOf() and returns one line of text per failure, and layoutOf(), which strips the colours so
 * that two sheets can be compared. The checker is also run on the default sheets, where it must
 * report two known failures; that gives weight to an empty report for the high-contrast ones. The
 * sheets and badge colours come from tables in Look, and the badge test flips a global switch
 * there, turning it off again after each lookup.
 */
#include "app/look.h"
#include "vms/statusdisplay.h"

#include <QColor>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

// The high-contrast look, computed from its sheets: every text colour at
// 4.5:1 against the fill it stands on (or the surface around the widget),
// every control edge, indicator, scroll handle and focus ring at 3:1 against
// the surface (a ring drawn inside a fill also against that fill), with the
// layout of the default look unchanged.
class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkerFindsTheDefaultFaults();
    void sheets_data();
    void sheets();
    void sameLayout_data();
    void sameLayout();
    void badgesAndPlaceholder();
};

namespace {

// One selector with its declarations; a comma list of selectors becomes several of these. The
// selector is empty for a sheet of bare declarations. The map holds one value per property, so a
// repeated property keeps the last value of its block.
struct Rule {
    QString selector;
    QMap<QString, QString> declarations;
};

QList<Rule> parse(const QString &sheet)
{
    QList<Rule> rules;
    const auto declarationsOf = [](const QString &block) {
        QMap<QString, QString> declarations;
        for (const QString &part : block.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // The split is at the first colon, so a value with colons of its own, such as a
            // gradient's "x1:0, y1:0", stays whole. Parts with no colon or no name before it are
            // dropped.
            const qsizetype colon = part.indexOf(QLatin1Char(':'));
            if (colon > 0)
                declarations.insert(part.left(colon).trimmed(), part.mid(colon + 1).trimmed());
        }
        return declarations;
    };
    // Without braces the sheet is a plain declaration list for one widget. An empty sheet takes
    // this path too and gives one rule with no declarations.
    if (!sheet.contains(QLatin1Char('{'))) {
        rules.append({QString(), declarationsOf(sheet)});
        return rules;
    }
    // Group 1 is the selector list, group 2 the block. "A, B { color: black }" gives two rules
    // with equal declarations.
    static const QRegularExpression ruleExpression(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (const QRegularExpressionMatch &match : ruleExpression.globalMatch(sheet)) {
        for (const QString &selector : match.captured(1).split(QLatin1Char(',')))
            rules.append({selector.trimmed(), declarationsOf(match.captured(2))});
    }
    return rules;
}

// The colours a value names: hex colours and gradient stops, white, black.
QList<QColor> coloursIn(const QString &value)
{
    QList<QColor> colours;
    // The word boundary after six digits keeps an eight-digit colour from being read as its first
    // six. Other notations, "transparent" among them, give no colour at all, which callers take as
    // "not set".
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}\\b|\\bwhite\\b|\\bblack\\b"));
    for (const QRegularExpressionMatch &match : hex.globalMatch(value))
        colours.append(QColor::fromString(match.captured(0)));
    return colours;
}

// Relative luminance as WCAG defines it: each channel is made linear before weighting. The weights
// add up to 1, so black is 0 and white is 1.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The order of the arguments does not matter. The result runs from 1 for equal colours to 21 for
// black and white (1.05 / 0.05); the added 0.05 also keeps black from dividing by zero.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The selector a state rule refines: "QPushButton:hover" refines
// "QPushButton", "QCheckBox::indicator:checked" "QCheckBox::indicator", and a
// sub-control its widget.
QStringList basesOf(const QString &selector)
{
    QStringList bases;
    QString current = selector;
    // The lookbehind rejects the second colon of "::indicator", so a sub-control is not mistaken
    // for a state.
    static const QRegularExpression state(QStringLiteral("(?<!:):[a-z-]+$"));
    static const QRegularExpression subControl(QStringLiteral("::[a-z-]+$"));
    // One suffix goes per pass, states before sub-controls, so the bases come nearest first:
    // "QCheckBox::indicator:checked" gives "QCheckBox::indicator", then "QCheckBox". The loop ends
    // when nothing more can be stripped.
    while (true) {
        QString next = current;
        next.remove(state);
        if (next == current)
            next.remove(subControl);
        if (next == current || next.isEmpty())
            break;
        bases.append(next);
        current = next;
    }
    return bases;
}

// What a rule (or the rules it refines) says of a property.
QString resolved(const QList<Rule> &rules, const Rule &rule, const QStringList &properties)
{
    // The rule's own selector comes first, then its bases, so the closest value wins. A
    // "QPushButton:hover" that sets just a fill takes its text colour from "QPushButton".
    QStringList selectors = {rule.selector};
    selectors += basesOf(rule.selector);
    for (const QString &selector : selectors) {
        for (const Rule &candidate : rules) {
            if (candidate.selector != selector)
                continue;
            // Within one rule the order of the properties decides: a caller that lists
            // "background-color" first prefers it to "background".
            for (const QString &property : properties) {
                if (candidate.declarations.contains(property))
                    return candidate.declarations.value(property);
            }
        }
    }
    return QString();
}

// Every shortfall of a sheet, one line each; none when it passes.
QStringList shortfalls(const QString &sheet, const QColor &surface, bool textless)
{
    QStringList found;
    const QList<Rule> rules = parse(sheet);
    for (const Rule &rule : rules) {
        const QString where = rule.selector.isEmpty() ? QStringLiteral("(sheet)") : rule.selector;
        // A gradient gives several fills, and each of them has to pass on its own.
        QList<QColor> fills = coloursIn(resolved(rules, rule, {"background-color", "background"}));
        // Noted before the surface stands in for a missing fill, because later checks treat a real
        // fill differently.
        const bool filled = !fills.isEmpty();
        if (!filled)
            fills = {surface};
        // An indicator shows no text: its edge and its fill count.
        const bool indicator = rule.selector.contains(QLatin1String("indicator"));
        const QList<QColor> text = indicator ? QList<QColor>() : coloursIn(resolved(rules, rule, {"color"}));
        if (indicator && filled) {
            for (const QColor &fill : fills) {
                // A pale indicator is accepted when it has a border colour, since its edge then
                // makes it visible; that edge is measured further down.
                if (contrast(fill, surface) < 3 &&
                    coloursIn(resolved(rules, rule, {"border-color", "border"})).isEmpty())
                    found.append(QStringLiteral("%1: indicator %2").arg(where).arg(contrast(fill, surface), 0, 'f', 2));
            }
        }
        // A handle is judged by its fill alone. One without a fill has the surface in its place, a
        // ratio of 1, and is reported.
        if (rule.selector.contains(QLatin1String("::handle"))) {
            for (const QColor &fill : fills) {
                if (contrast(fill, surface) < 3)
                    found.append(QStringLiteral("%1: handle %2").arg(where).arg(contrast(fill, surface), 0, 'f', 2));
            }
            continue;
        }
        // Text on such a fill would take a colour the sheet does not fix, so its contrast could
        // not be known.
        if (text.isEmpty() && filled && !textless && !indicator)
            found.append(QStringLiteral("%1: a fill without a text colour").arg(where));
        for (const QColor &colour : text) {
            for (const QColor &fill : fills) {
                if (contrast(colour, fill) < 4.5)
                    found.append(QStringLiteral("%1: text %2 on %3 at %4")
                                     .arg(where, colour.name(), fill.name())
                                     .arg(contrast(colour, fill), 0, 'f', 2));
            }
        }
        // Taken from the rule itself and not through resolved(), so a border set in a base rule is
        // reported once, where it is declared.
        QString border = rule.declarations.value(QStringLiteral("border-color"));
        if (border.isEmpty())
            border = rule.declarations.value(QStringLiteral("border"));
        // With "background-clip: content" the fill stops short of the border, and the ring then
        // meets the surface alone.
        const bool ringInsideFill = rule.selector.contains(QLatin1String(":focus")) && filled &&
                                    resolved(rules, rule, {"background-clip"}) != QLatin1String("content");
        for (const QColor &edge : coloursIn(border)) {
            if (contrast(edge, surface) < 3)
                found.append(QStringLiteral("%1: edge %2 on %3 at %4")
                                 .arg(where, edge.name(), surface.name())
                                 .arg(contrast(edge, surface), 0, 'f', 2));
            for (const QColor &fill : ringInsideFill ? fills : QList<QColor>()) {
                if (contrast(edge, fill) < 3)
                    found.append(QStringLiteral("%1: ring %2 on its fill %3 at %4")
                                     .arg(where, edge.name(), fill.name())
                                     .arg(contrast(edge, fill), 0, 'f', 2));
            }
        }
    }
    return found;
}

// Sheets that only paint a background or scroll bars carry no text.
bool textless(const char *name)
{
    // The names must match those in Look::sheets; a pair not named here has its fills checked for
    // a text colour.
    return qstrcmp(name, "gradientBackground") == 0 || qstrcmp(name, "cardScroll") == 0;
}

// A rule's layout: every declaration but the colours, and a border's width
// and style without its colour.
QStringList layoutOf(const QString &sheet)
{
    static const QStringList colourProperties = {"color",        "background",      "background-color",
                                                 "border-color", "selection-color", "selection-background-color"};
    // The blank before the colour goes with it: "1px solid #e1e8ed" becomes "1px solid".
    static const QRegularExpression colour(QStringLiteral("\\s*(#[0-9a-fA-F]{6}|\\bwhite\\b|\\bblack\\b)"));
    QStringList layout;
    for (const Rule &rule : parse(sheet)) {
        for (auto it = rule.declarations.cbegin(); it != rule.declarations.cend(); ++it) {
            if (colourProperties.contains(it.key()))
                continue;
            QString value = it.value();
            // Just the plain "border" shorthand is stripped; a property such as "border-left"
            // would be compared with its colour.
            if (it.key() == QLatin1String("border"))
                value.remove(colour);
            layout.append(rule.selector + QLatin1Char('|') + it.key() + QLatin1Char(':') + value);
        }
    }
    // Sorted so that the order of rules does not count, while a rule present in one sheet and
    // absent from the other still does.
    layout.sort();
    return layout;
}

} // namespace

void TestContrast::checkerFindsTheDefaultFaults()
{
    // The default look's own shortfalls, as measured: white on #93c5fd, the
    // pale field border.
    QStringList found;
    for (const Look::SheetPair &pair : Look::sheets)
        found += shortfalls(QLatin1String(pair.defaultSheet), QColor::fromString(pair.surface), textless(pair.name));
    const QString all = found.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("text #ffffff on #93c5fd at 1.8")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("QLineEdit: edge #e1e8ed on #f5f7fa at 1.15")), qPrintable(all));
}

void TestContrast::sheets_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("surface");
    QTest::addColumn<bool>("textless");
    for (const Look::SheetPair &pair : Look::sheets)
        QTest::newRow(pair.name) << QString::fromLatin1(pair.highContrastSheet) << QString::fromLatin1(pair.surface)
                                 << textless(pair.name);
}

void TestContrast::sheets()
{
    QFETCH(QString, sheet);
    QFETCH(QString, surface);
    QFETCH(bool, textless);
    // A sheet with braces that yields no rule would have no shortfalls and pass unmeasured.
    QVERIFY(!parse(sheet).isEmpty());
    const QStringList found = shortfalls(sheet, QColor::fromString(surface), textless);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void TestContrast::sameLayout_data()
{
    QTest::addColumn<QString>("defaultSheet");
    QTest::addColumn<QString>("highContrastSheet");
    for (const Look::SheetPair &pair : Look::sheets)
        QTest::newRow(pair.name) << QString::fromLatin1(pair.defaultSheet)
                                 << QString::fromLatin1(pair.highContrastSheet);
}

void TestContrast::sameLayout()
{
    QFETCH(QString, defaultSheet);
    QFETCH(QString, highContrastSheet);
    // A border of 2px where the default has 1px fails here, as does an added or dropped padding.
    QCOMPARE(layoutOf(highContrastSheet), layoutOf(defaultSheet));
}

void TestContrast::badgesAndPlaceholder()
{
    // Each badge is its colour on white, framed in its colour, on the card.
    const QColor card = QColor::fromString("#f5f7fa");
    for (const auto &colours : Look::badgeColours) {
        const QString colour = QLatin1String(colours[1]);
        // Passing false for textless means a badge that lost its text colour is reported as well.
        for (const QString &sheet : {newBadgeStyle(colour), updatedBadgeStyle(colour)}) {
            const QStringList found = shortfalls(sheet, card, false);
            QVERIFY2(found.isEmpty(), qPrintable(colour + QLatin1Char(' ') + found.join(QLatin1Char('\n'))));
        }
    }
    // Every status's colour has its high-contrast twin.
    for (const char *status : {"running", "stopped", "paused", "", "Running"}) {
        const QString colour = statusDisplayFor(QLatin1String(status)).colour;
        // The switch is global. It goes back off before the checks, because a failed check returns
        // from the function at once and would leave it on.
        Look::setHighContrast(true);
        const QString twin = Look::badgeColour(colour);
        Look::setHighContrast(false);
        QVERIFY2(twin != colour, status);
        // With the switch off, a colour must come back unchanged.
        QCOMPARE(Look::badgeColour(colour), colour);
    }
    // The fields' placeholders, on their white fill.
    QVERIFY(contrast(QColor::fromString(Look::highContrastPlaceholder), Qt::white) >= 4.5);
}

QTEST_APPLESS_MAIN(TestContrast)
#include "tst_contrast.moc"
