#include <functional>
#include <utility>

#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include "platform/widgets/Colors.h"
#include "platform/widgets/Fonts.h"
#include "platform/widgets/PreparedGlyphs.h"
#include "platform/widgets/TButton.h"
#include "platform/widgets/TImage.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TLamp.h"
#include "platform/widgets/TPanel.h"
#include "platform/widgets/TTimer.h"

using namespace platform;

namespace {

class CountingLamp : public TLamp {
  public:
    using TLamp::TLamp;
    int Paints = 0;
    QRect LastPaint;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++Paints;
        LastPaint = event->rect();
        TLamp::paintEvent(event);
    }
};

class CountingLabel : public TLabel {
  public:
    using TLabel::TLabel;
    int Paints = 0;
    QRect LastPaint;  // the region the last paint event was for

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++Paints;
        LastPaint = event->rect();
        TLabel::paintEvent(event);
    }
};

QColor Pixel(QWidget& window, QWidget* w, int x, int y) {
    return QColor(window.grab().toImage().pixel(w->mapTo(&window, QPoint(x, y))));
}

// A channel value label as an analog module shows it: fixed size at (8, 10), red digits of a
// small fixed-pitch font on black.
void MakeValueLabel(TLabel& value) {
    value.SetAutoSize(false);
    value.setGeometry(8, 10, 30, 10);
    value.SetColor(clBlack);
    value.SetFontName("Small Fonts");
    value.SetFontColor(clRed);
    value.SetFontSize(7);
    value.SetFixedPitch(true);
}

QString ToolTipOf(QWidget* widget) {
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(widget, &event);
    return QToolTip::text();
}

}  // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

  private slots:
    void FontNames_data();
    void FontNames();
    void FixedSysKeepsItsCellWidth();
    void Lamp();
    void SameColourNoRepaint();
    void PanelBevels();
    void LabelSizing();
    void LabelsBelowPanels();
    void CaptionChangesOnScreenMatchAFullRender();
    void PreparedNumbersLookAsLaidOut_data();
    void PreparedNumbersLookAsLaidOut();
    void DigitsBeyondTheEdgeDoNotRepaint();
    void LabelDrawnOnItsPanelLooksAsItsOwn();
    void LabelFollowsItsFontColour();
    void Hints();
    void PanelMouse();
    void ButtonReportsEveryMouseButton();
    void ImageTransparency();
    void Timer();
};

void WidgetsTest::FontNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::newRow("Arial") << "Arial"
                           << "Liberation Sans" << false;
    QTest::newRow("Small Fonts") << "Small Fonts"
                                 << "DejaVu Sans" << false;
    QTest::newRow("FixedSys") << "FixedSys"
                              << "DejaVu Sans Mono" << true;
    QTest::newRow("Fixedsys") << "Fixedsys"
                              << "DejaVu Sans Mono" << true;
    QTest::newRow("Symbol") << "Symbol"
                            << "DejaVu Sans" << false;
    QTest::newRow("other") << "Courier"
                           << "Courier" << false;
}

void WidgetsTest::FontNames() {
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QWidget parent;
    TLabel label(&parent);
    label.SetFontName(name);
    QCOMPARE(label.font().family(), family);
    QCOMPARE(label.font().bold(), bold);
    QCOMPARE(label.FontName(), name);

    // Points at 96 pixels per inch; the arrows of "Symbol".
    const QList<QPair<int, int>> sizes = {{3, 4},  {4, 5},   {6, 8},   {7, 9},  {8, 11},
                                          {9, 12}, {10, 13}, {12, 16}, {30, 40}};
    for (const auto& [points, pixels] : sizes) {
        QCOMPARE(PointsToPixels(points), pixels);
    }
    QCOMPARE(MapSymbolText(QString(QChar(0xAD))), QString(QChar(0x2191)));
    QCOMPARE(MapSymbolText(QString(QChar(0xAF))), QString(QChar(0x2193)));
}

// FixedSys grows in whole cells of 8 x 15 pixels: at 30 points (40 pixels) its characters are 16
// pixels wide, and "+0.403226" fits the 171-pixel display. Switching back restores the label.
void WidgetsTest::FixedSysKeepsItsCellWidth() {
    QWidget parent;
    TLabel display(&parent);
    display.SetFontName("FixedSys");
    display.SetFontSize(30);
    TLabel moved(&parent);
    moved.SetFontSize(30);
    moved.SetFixedPitch(true);
    moved.SetFontName("FixedSys");
    for (TLabel* label : {&display, &moved}) {
        QCOMPARE(label->FontSize(), 30);
        QVERIFY(label->font().bold());
        const int advance = QFontMetrics(label->font()).horizontalAdvance("0");
        QVERIFY2(advance >= 15 && advance <= 17, qPrintable(QString::number(advance)));
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance("+0.403226") <= 171);
    }
    moved.SetFontName("Small Fonts");
    moved.SetFontSize(7);
    QCOMPARE(moved.font().pixelSize(), 9);
    QVERIFY(!moved.font().bold());
}

void WidgetsTest::Lamp() {
    TPanel window;
    window.resize(40, 40);
    TLamp lamp(&window, 5, 7, clGray);
    QCOMPARE(lamp.geometry(), QRect(5, 7, 10, 10));
    QCOMPARE(lamp.Caption(), QString());
    for (const QColor& colour : {clBlack, clGray, clRed, clYellow, clLime, clBlue, clBtnFace}) {
        lamp.SetColor(colour);
        QCOMPARE(lamp.Color(), colour);
        QCOMPARE(Pixel(window, &lamp, 2, 2), colour);
        QCOMPARE(Pixel(window, &lamp, 7, 7), colour);
    }
    // Outer bevel raised, inner lowered, one pixel each.
    QCOMPARE(Pixel(window, &lamp, 0, 0), clBtnHighlight);
    QCOMPARE(Pixel(window, &lamp, 8, 0), clBtnHighlight);
    QCOMPARE(Pixel(window, &lamp, 9, 0), clBtnShadow);
    QCOMPARE(Pixel(window, &lamp, 0, 9), clBtnShadow);
    QCOMPARE(Pixel(window, &lamp, 9, 9), clBtnShadow);
    QCOMPARE(Pixel(window, &lamp, 1, 1), clBtnShadow);
    QCOMPARE(Pixel(window, &lamp, 8, 8), clBtnHighlight);
}

void WidgetsTest::SameColourNoRepaint() {
    TPanel window;
    window.resize(40, 40);
    CountingLamp lamp(&window, 5, 5, clGray);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(lamp.Paints > 0);
    QCoreApplication::processEvents();
    const int painted = lamp.Paints;
    for (int i = 0; i < 10; ++i) {
        lamp.SetColor(QColor(128, 128, 128));
        QCoreApplication::processEvents();
    }
    QCOMPARE(lamp.Paints, painted);
    lamp.SetColor(clRed);
    QTRY_COMPARE(lamp.Paints, painted + 1);
    // A new colour repaints the face inside the two bevels, and the window shows what a full
    // render shows.
    QCOMPARE(lamp.LastPaint, QRect(2, 2, 6, 6));
    const QImage onScreen =
        window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen, window.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void WidgetsTest::PanelBevels() {
    TPanel window;
    window.resize(60, 60);
    TPanel box(&window);
    box.setGeometry(0, 0, 50, 50);
    box.SetBevelWidth(2);
    box.SetColor(clGray);
    QCOMPARE(Pixel(window, &box, 1, 1), clBtnHighlight);
    QCOMPARE(Pixel(window, &box, 48, 48), clBtnShadow);
    QCOMPARE(Pixel(window, &box, 2, 2), clGray);
    QCOMPARE(Pixel(window, &box, 47, 47), clGray);
    // Bevels wider than half the panel leave no face: they are still drawn.
    TPanel tiny(&window);
    tiny.setGeometry(52, 0, 3, 3);
    tiny.SetBevelWidth(2);
    tiny.SetColor(clRed);
    QCOMPARE(Pixel(window, &tiny, 0, 0), clBtnHighlight);
    QCOMPARE(Pixel(window, &tiny, 2, 2), clBtnShadow);
}

void WidgetsTest::LabelSizing() {
    QWidget parent;
    TLabel label(&parent);
    label.move(10, 20);
    QVERIFY(label.width() > 0);  // an empty label is as wide as one blank
    const int lineHeight = label.height();
    QVERIFY(lineHeight > 0);
    label.SetCaption("Exit");
    const int exitWidth = label.width();
    QVERIFY(exitWidth > 0);
    label.SetFontSize(30);
    QVERIFY(label.width() > exitWidth);
    QVERIFY(label.height() > lineHeight);
    QCOMPARE(label.pos(), QPoint(10, 20));

    TLabel fixed(&parent);
    fixed.SetAutoSize(false);
    fixed.setGeometry(131, 200, 50, 17);
    fixed.SetFontSize(10);
    fixed.SetAlignment(TAlignment::taRightJustify);
    fixed.SetCaption("a much longer caption than fits");
    QCOMPARE(fixed.geometry(), QRect(131, 200, 50, 17));

    // An auto-sized right-justified label keeps its right edge.
    TLabel right(&parent);
    right.SetAlignment(TAlignment::taRightJustify);
    right.SetCaption("1");
    right.move(100 - right.width(), 0);
    right.SetCaption("1234");
    QCOMPARE(right.geometry().right(), 99);
}

void WidgetsTest::LabelsBelowPanels() {
    TPanel window;
    window.resize(100, 100);
    TLabel before(&window);
    before.SetAutoSize(false);
    before.setGeometry(0, 0, 60, 60);
    before.SetColor(clRed);
    TPanel box(&window);
    box.setGeometry(20, 20, 60, 60);
    box.SetColor(clGray);
    TLabel after(&window);
    after.SetAutoSize(false);
    after.setGeometry(40, 40, 60, 60);
    after.SetColor(clBlue);
    QCOMPARE(Pixel(window, &window, 30, 30), clGray);  // earlier label under the panel
    QCOMPARE(Pixel(window, &window, 50, 50), clGray);  // later label under it too
    QCOMPARE(Pixel(window, &window, 90, 90), clBlue);
    QCOMPARE(Pixel(window, &window, 10, 10), clRed);
    TLabel last(&window);
    last.SetAutoSize(false);
    last.setGeometry(0, 85, 100, 10);
    last.SetColor(clYellow);
    QCOMPARE(Pixel(window, &window, 90, 90), clYellow);  // labels keep their own order
}

// A label that fills its rectangle repaints alone when its caption changes; what the window
// shows afterwards must be what a full render of it shows, for solid and transparent labels.
void WidgetsTest::CaptionChangesOnScreenMatchAFullRender() {
    TPanel window;
    window.resize(120, 60);
    window.SetColor(clGray);
    window.SetBevelInner(TBevelCut::bvLowered);
    TLabel solid(&window);
    solid.SetAutoSize(false);
    solid.setGeometry(0, 5, 60, 14);  // over the bevels
    solid.SetColor(clBlack);
    solid.SetFontColor(clRed);
    TLabel parentFace(&window);
    parentFace.move(10, 22);
    TLabel seeThrough(&window);
    seeThrough.move(10, 40);
    seeThrough.SetTransparent(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto rendered = [&] {
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const char* captions[] = {"1234.567", "8", "-0.001", "WWWWWWWW", ""};
    for (const char* caption : captions) {
        solid.SetCaption(caption);
        parentFace.SetCaption(caption);
        seeThrough.SetCaption(caption);
        QCOMPARE(onScreen(), rendered());
    }
    solid.SetTransparent(true);
    window.SetColor(clYellow);
    solid.SetCaption("below");
    QCOMPARE(onScreen(), rendered());
    QCOMPARE(Pixel(window, &solid, 58, 12), clYellow);
}

void WidgetsTest::PreparedNumbersLookAsLaidOut_data() {
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("prepared");  // whether the font must take the prepared glyphs
    QTest::newRow("channel value") << "Small Fonts" << 7 << true;
    QTest::newRow("display") << "FixedSys" << 30 << true;
    QTest::newRow("coefficient") << "" << 8 << false;
    QTest::newRow("title") << "Arial" << 10 << false;
}

// Numbers drawn from glyphs laid out once must look exactly as the full text layout draws them;
// other texts, and fonts that kern these characters, keep the full layout.
void WidgetsTest::PreparedNumbersLookAsLaidOut() {
    QFETCH(QString, fontName);
    QFETCH(int, size);
    QFETCH(bool, prepared);
    QWidget window;
    window.resize(400, 60);
    TLabel label(&window);
    label.SetAutoSize(false);
    label.SetColor(clBlack);
    label.SetFontColor(clRed);
    if (!fontName.isEmpty()) {
        label.SetFontName(fontName);
    }
    label.SetFontSize(size);
    label.SetFixedPitch(true);
    const bool tableBuilt = TPreparedGlyphs::For(QFont(label.font(), &label), &label) != nullptr;
    if (prepared) {
        QVERIFY2(tableBuilt, "the prepared glyphs are not used for this font");
    }
    const char* captions[] = {"+0.000000",
                              "-100.000000",
                              "+123456789.123000",
                              "0000.000",
                              "+1.2345E12",
                              "-1234",
                              "12,5",
                              "",
                              "1e5 value",
                              "+-.,E0987654321",
                              "+123.451613"};
    // Wide, and as narrow as a channel label, which cuts most captions off.
    for (const int width : {380, 30, 17}) {
        label.setGeometry(3, 4, width, 50);
        for (const char* caption : captions) {
            label.SetCaption(caption);
            TPreparedGlyphs::SetEnabled(false);
            const QImage laidOut = label.grab().toImage();
            TPreparedGlyphs::SetEnabled(true);
            const QImage fast = label.grab().toImage();
            QVERIFY2(fast == laidOut, qPrintable(QString("%1 in %2 px").arg(caption).arg(width)));
        }
    }
    label.SetCaption(QString(70, '8'));  // longer than prepared runs go: laid out
    QVERIFY(!label.grab().toImage().isNull());
}

// A value label cuts its caption off at its right edge: a change beyond the edge repaints
// nothing, a change of a character it shows repaints it, and the window always shows what a
// full render shows.
void WidgetsTest::DigitsBeyondTheEdgeDoNotRepaint() {
    TPanel window;
    window.resize(60, 30);
    window.SetColor(clGray);
    CountingLabel value(&window);
    MakeValueLabel(value);
    const QString first = "+123.451613";
    value.SetCaption(first);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto* glyphs = TPreparedGlyphs::For(QFont(value.font(), &value), &value);
    QVERIFY(glyphs != nullptr);
    const int shown = glyphs->VisibleLength(QStringView(first), value.width());
    QVERIFY2(shown > 1 && shown + 1 < first.size(), "the caption must run beyond the label");

    const auto onScreen = [&] {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto rendered = [&] {
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QCoreApplication::processEvents();
    QString caption = first;
    struct Step {
        int index;  // from the last character shown
        bool repaints;
    };
    for (const Step step : {Step{1, false}, Step{0, true}, Step{2, false}, Step{-1, true}}) {
        caption[shown + step.index - 1] = caption[shown + step.index - 1] == '9' ? '0' : '9';
        const int before = value.Paints;
        value.SetCaption(caption);
        QCoreApplication::processEvents();
        QCOMPARE(value.Caption(), caption);
        QCOMPARE(value.Paints > before, step.repaints);
        QCOMPARE(onScreen(), rendered());
    }
    value.SetCaption(QLatin1StringView("-1.5"));  // shorter: shows differently
    const int before = value.Paints;
    QCoreApplication::processEvents();
    QVERIFY(value.Paints > before);
    QCOMPARE(onScreen(), rendered());

    // A change repaints from the first character that changed: the window still shows what a
    // full render shows, whichever character changed and whatever width the new one has.
    const QStringList changes = {"+123.451613", "+123.461613", "+123.561613", "+124.561613",
                                 "+1234.61613", "+1,34.61613", "-1,34.61613", "-1,34.6",
                                 "-1,3E12",     "-1,3",        "8888888888"};
    for (const QString& next : changes) {
        const QString previous = value.Caption();
        const int painted = value.Paints;
        value.SetCaption(next);
        QCoreApplication::processEvents();
        const QRect paint = value.LastPaint;  // before the renders below paint it whole
        QVERIFY2(value.Paints > painted, qPrintable(next));
        QVERIFY2(onScreen() == rendered(), qPrintable(previous + " to " + next));
        int same = 0;
        while (same < previous.size() && same < next.size() && previous[same] == next[same]) {
            ++same;
        }
        // Only where the first changed character's ink begins, not the whole label.
        QVERIFY2(same == 0 || paint.left() > 0, qPrintable(previous + " to " + next));
        QVERIFY2(
            paint.left() <= std::max(0.0, std::floor(glyphs->InkLeftFrom(QStringView(next), same))),
            qPrintable(previous + " to " + next));
    }
}

// Two panels alike, one label each: one draws itself, the other is drawn by its panel. After
// every change both windows show the same, and the second label's widget was never painted.
void WidgetsTest::LabelDrawnOnItsPanelLooksAsItsOwn() {
    struct TSide {
        TPanel Window;
        CountingLabel Value{&Window};
    };
    TSide own;
    TSide drawn;
    for (TSide* side : {&own, &drawn}) {
        side->Window.resize(90, 40);
        side->Window.SetColor(clGray);
        side->Window.SetBevelInner(TBevelCut::bvLowered);
        TLabel& value = side->Value;
        MakeValueLabel(value);
        value.SetHint("Analog Input 3");
        value.SetShowHint(true);
        value.SetCaption("0000.000");
    }
    drawn.Value.SetDrawnOnParent(true);
    QVERIFY(drawn.Value.DrawnOnParent());
    for (TSide* side : {&own, &drawn}) {
        side->Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&side->Window));
    }
    const auto onScreen = [](TSide& side) {
        // A shown widget's repaint is queued as a later update: two rounds deliver it.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return side.Window.screen()
            ->grabWindow(side.Window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto rendered = [](TSide& side) {
        return side.Window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const std::pair<const char*, std::function<void(TSide&)>> steps[] = {
        {"first look", [](TSide&) {}},
        // Beyond the right edge, then changed from the third character, shorter, empty, longer.
        {"+123.451613", [](TSide& s) { s.Value.SetCaption("+123.451613"); }},
        {"+123.461613", [](TSide& s) { s.Value.SetCaption(QLatin1StringView("+123.461613")); }},
        {"-1.5", [](TSide& s) { s.Value.SetCaption("-1.5"); }},
        {"empty", [](TSide& s) { s.Value.SetCaption(""); }},
        {"8888888888", [](TSide& s) { s.Value.SetCaption("8888888888"); }},
        {"moved", [](TSide& s) { s.Value.move(40, 22); }},
        {"narrower", [](TSide& s) { s.Value.resize(20, 10); }},
        {"wider", [](TSide& s) { s.Value.resize(36, 12); }},
        {"bigger font", [](TSide& s) { s.Value.SetFontSize(9); }},
        {"panel colour", [](TSide& s) { s.Window.SetColor(clYellow); }},
        {"transparent", [](TSide& s) { s.Value.SetTransparent(true); }},
        {"hidden", [](TSide& s) { s.Value.hide(); }},
        {"shown", [](TSide& s) { s.Value.show(); }},
    };
    for (const auto& [name, change] : steps) {
        change(own);
        change(drawn);
        const QImage expected = rendered(own);
        QVERIFY2(onScreen(own) == expected, name);
        QVERIFY2(onScreen(drawn) == expected, name);
        QVERIFY2(rendered(drawn) == expected, name);
    }
    QCOMPARE(drawn.Value.Paints, 0);

    // It still takes the mouse and shows its hint.
    QSignalSpy doubleClicks(&drawn.Value, &TLabel::DblClick);
    QTest::mouseDClick(&drawn.Value, Qt::LeftButton);
    QCOMPARE(doubleClicks.count(), 1);
    QCOMPARE(ToolTipOf(&drawn.Value), QString("Analog Input 3"));

    // Only a panel draws labels: under anything else the label draws itself.
    QWidget plain;
    TLabel orphan(&plain);
    orphan.SetDrawnOnParent(true);
    QVERIFY(!orphan.DrawnOnParent());
    drawn.Value.setParent(&plain);
    QVERIFY(!drawn.Value.DrawnOnParent());
    drawn.Value.setParent(&drawn.Window);  // the side owns it again before plain goes
}

// A new font colour shows at once, as on a label given that colour from the start, whether the
// label draws itself or its panel draws it.
void WidgetsTest::LabelFollowsItsFontColour() {
    for (const bool onParent : {false, true}) {
        TPanel changed;
        TPanel fresh;
        TLabel first(&changed);
        TLabel second(&fresh);
        for (auto [panel, label] : {std::pair{&changed, &first}, std::pair{&fresh, &second}}) {
            panel->resize(60, 30);
            MakeValueLabel(*label);
            label->SetCaption("+88.8");
            label->SetDrawnOnParent(onParent);
        }
        second.SetFontColor(clBlue);
        const QImage red = changed.grab().toImage();
        first.SetFontColor(clBlue);
        const QImage blue = changed.grab().toImage();
        QVERIFY2(blue != red, onParent ? "drawn by its panel" : "drawing itself");
        QVERIFY2(blue == fresh.grab().toImage(),
                 onParent ? "drawn by its panel" : "drawing itself");
    }
}

void WidgetsTest::Hints() {
    TPanel panel;
    panel.resize(100, 100);
    panel.SetShowHint(true);
    panel.SetHint("Binary Input 0");
    TLabel number(&panel);
    number.SetCaption("3");
    TLamp lamp(&panel, 20, 20, clGray);
    lamp.SetShowHint(true);
    lamp.SetHint("3 -  NOT Door open");
    TButton button(&panel);
    button.SetHint("Incerase 0.01%");
    button.SetShowHint(true);
    QCOMPARE(ToolTipOf(&lamp), QString("3 -  NOT Door open"));
    QCOMPARE(ToolTipOf(&number), QString("Binary Input 0"));
    QCOMPARE(ToolTipOf(&button), QString("Incerase 0.01%"));
    QCOMPARE(lamp.Hint(), QString("3 -  NOT Door open"));
    QCOMPARE(number.Hint(), QString());
}

void WidgetsTest::PanelMouse() {
    TPanel lamp;
    lamp.resize(10, 10);
    QSignalSpy downs(&lamp, &TPanel::MouseDown);
    QSignalSpy clicks(&lamp, &TPanel::Click);
    QTest::mouseClick(&lamp, Qt::LeftButton);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(clicks.count(), 1);
    QTest::mouseClick(&lamp, Qt::RightButton);
    QCOMPARE(downs.count(), 2);
    QCOMPARE(downs.last().at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(clicks.count(), 1);
    // A double click arrives as press, release, double click, release: two presses, one click.
    const int downsBefore = int(downs.count());
    QTest::mouseClick(&lamp, Qt::LeftButton);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&lamp, &doubleClick);
    QTest::mouseRelease(&lamp, Qt::LeftButton);
    QCOMPARE(downs.count(), downsBefore + 2);
    QCOMPARE(clicks.count(), 2);
    QTest::mousePress(&lamp, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&lamp, Qt::LeftButton, {}, QPoint(30, 30));  // released outside
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(downs.count(), downsBefore + 3);
}

void WidgetsTest::ButtonReportsEveryMouseButton() {
    TButton button(nullptr);
    QCOMPARE(button.size(), QSize(75, 25));
    QSignalSpy downs(&button, &TButton::MouseDown);
    QSignalSpy ups(&button, &TButton::MouseUp);
    for (Qt::MouseButton which : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(&button, which);
        QVERIFY(button.Down());
        QTest::mouseRelease(&button, which);
        QVERIFY(!button.Down());
        QCOMPARE(downs.last().at(0).value<Qt::MouseButton>(), which);
        QCOMPARE(ups.last().at(0).value<Qt::MouseButton>(), which);
    }
    QCOMPARE(downs.count(), 3);
    QCOMPARE(ups.count(), 3);
}

void WidgetsTest::ImageTransparency() {
    QImage picture(72, 72, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(10, 10, qRgb(0, 0, 255));
    picture.setPixel(71, 0, qRgb(255, 0, 0));
    TPanel window;
    window.resize(100, 100);
    window.SetColor(clGray);
    TImage image(&window);
    image.setGeometry(0, 0, 90, 90);
    image.SetTransparent(true);
    image.SetPicture(picture);
    QCOMPARE(Pixel(window, &image, 10, 10), clBlue);
    QCOMPARE(Pixel(window, &image, 71, 0), clRed);  // own size: not stretched to 90
    QCOMPARE(Pixel(window, &image, 20, 20), clGray);
    QCOMPARE(Pixel(window, &image, 80, 80), clGray);
    image.SetTransparent(false);
    QCOMPARE(Pixel(window, &image, 20, 20), QColor(Qt::white));
}

void WidgetsTest::Timer() {
    TTimer timer;
    QVERIFY(!timer.Enabled());
    timer.SetInterval(250);
    timer.SetEnabled(true);
    QVERIFY(timer.Enabled());
    QCOMPARE(timer.Interval(), 250);
    QSignalSpy ticks(&timer, &QTimer::timeout);
    QVERIFY(ticks.wait(2000));
    timer.SetEnabled(false);
    QVERIFY(!timer.Enabled());
}

QTEST_MAIN(WidgetsTest)
#include "WidgetsTest.moc"
