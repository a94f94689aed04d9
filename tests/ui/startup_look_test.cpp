// What the lighter start-up changed must not show: frames, the pixel-count box and the log built
// in a cheaper order, and buttons drawn without the pixmap cache, give the very pixels they gave
// before.

#include "communication_log.h"
#include "design.h"
#include "design_widgets.h"
#include "window_rig.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace stripmixer::test {
namespace {

// The widget alone, without its children, on a known ground.
QImage ownPixels(QWidget *widget)
{
    // Paints into a magenta-filled ARGB image with only DrawWindowBackground, leaving out
    // DrawChildren, so the children are not drawn and any pixel the widget leaves unpainted stays
    // magenta on both sides of a comparison.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

class StartupLook : public WindowRig {};

TEST_F(StartupLook, EveryFrameLooksAsOneGivenItsCaptionBeforeItsFont)
{
    StripMixer &w = open();
    const auto frames = w.findChildren<DesignFrame *>();
    // Requiring more than ten frames keeps the loop from passing on an empty or near-empty list.
    ASSERT_GT(frames.size(), 10);
    for (DesignFrame *frame : frames) {
        SCOPED_TRACE(frame->objectName().toStdString());
        // The order the window used to build its frames in.
        QWidget parent;
        // The twin takes its title at construction and only then its font, geometry, caption
        // colour and border; the stack parent deletes it at the end of each pass.
        auto *twin = new DesignFrame(frame->title(), &parent);
        twin->setGeometry(frame->geometry());
        twin->setFont(frame->font());
        twin->setCaptionColor(frame->captionColor());
        twin->setBorder(frame->hasBorder());
        setBackColor(twin, backColor(frame));
        // Equal margins are checked beside the pixels, since the caption and font can move the
        // contents without changing the frame's own painting.
        EXPECT_EQ(twin->contentsMargins(), frame->contentsMargins());
        EXPECT_TRUE(ownPixels(twin) == ownPixels(frame));
    }
}

TEST_F(StartupLook, ThePixelCountBoxLooksAsOneGivenItsTextBeforeItsFont)
{
    StripMixer &w = open();
    auto *box = control<QLineEdit>("Text_NumPixels");
    ASSERT_NE(box, nullptr);
    // The twin below starts from the same "-" text, so only the order of text and font differs.
    EXPECT_EQ(box->text(), QStringLiteral("-"));
    // A parent as its own: the box shows its frame's colours.
    QWidget parent;
    // Copying the parent's font and palette lets the twin inherit what the real box inherits from
    // its frame.
    parent.setFont(box->parentWidget()->font());
    parent.setPalette(box->parentWidget()->palette());
    auto *twin = new QLineEdit(QStringLiteral("-"), &parent);
    twin->setGeometry(box->geometry());
    twin->setFont(box->font());
    twin->setAlignment(box->alignment());
    EXPECT_EQ(twin->sizeHint(), box->sizeHint());
    // Setting the text before the font leaves the cursor at the end of "-", position 1, in both
    // boxes.
    EXPECT_EQ(twin->cursorPosition(), box->cursorPosition());
    EXPECT_TRUE(ownPixels(twin) == ownPixels(box));
    (void)w;
}

TEST_F(StartupLook, TheLogLooksAsOneMadeInTheDefaultFontAndTheApplicationFontIsLeftAsItWas)
{
    // Captured before open(), so any change open() makes to the application font shows up in the
    // next check.
    const QFont applicationFont = QGuiApplication::font();
    StripMixer &w = open();
    CommunicationLog *log = w.communicationLog();
    EXPECT_EQ(QGuiApplication::font(), applicationFont);
    EXPECT_EQ(QFont().family(), applicationFont.family());
    ASSERT_NE(log, nullptr);
    QWidget parent;
    parent.setFont(log->parentWidget()->font());
    parent.setPalette(log->parentWidget()->palette());
    auto *twin = new CommunicationLog(&parent);
    twin->setGeometry(log->geometry());
    twin->setFont(log->font());
    twin->setPalette(log->palette());
    twin->setAutoFillBackground(log->autoFillBackground());
    // Both logs get the same four entries in the same order, so any pixel difference can only come
    // from how each was built.
    for (const char *entry : {"90/", "AC", "82/150/", "NP16"}) {
        log->appendEntry(QString::fromLatin1(entry));
        twin->appendEntry(QString::fromLatin1(entry));
    }
    EXPECT_EQ(twin->document()->defaultFont(), log->document()->defaultFont());
    EXPECT_TRUE(ownPixels(twin) == ownPixels(log));
    (void)w;
}

TEST_F(StartupLook, TheWindowDrawsTheSamePixelsWithThePixmapCacheAsWithout)
{
    StripMixer &w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The window is expected to run with the pixmap cache turned off, so this first grab is drawn
    // without it.
    EXPECT_EQ(QPixmapCache::cacheLimit(), 0);
    const QImage without = w.grab().toImage();

    // Qt's default, as the window ran before.
    QPixmapCache::setCacheLimit(10240);
    // The first grab with a cache fills it and the second reads from it; both must match the
    // uncached image.
    const QImage filling = w.grab().toImage();  // draws into the cache
    const QImage fromCache = w.grab().toImage();  // draws from it
    // Clearing and restoring the limit to 0 leaves the cache as the window had it for later tests.
    QPixmapCache::clear();
    QPixmapCache::setCacheLimit(0);

    // Checking the size keeps two empty grabs from comparing equal.
    ASSERT_EQ(without.size(), QSize(StripMixer::kCompactWidth, StripMixer::kHeight));
    EXPECT_TRUE(without == filling);
    EXPECT_TRUE(without == fromCache);
}

TEST_F(StartupLook, TheCombosBuildTheirListOnlyWhenOpenedAndMatchStockCombos)
{
    StripMixer &w = open();
    for (const char *name : {"ComboPoorten", "ComboBaudRate"}) {
        SCOPED_TRACE(name);
        auto *combo = control<QComboBox>(name);
        ASSERT_NE(combo, nullptr);
        // No item view is a child yet: the popup list has not been built.
        EXPECT_EQ(combo->findChild<QAbstractItemView *>(), nullptr);

        // A stock combo given the same font, text and items.
        QWidget parent;
        parent.setFont(combo->parentWidget()->font());
        parent.setPalette(combo->parentWidget()->palette());
        auto *stock = new QComboBox(&parent);
        stock->setGeometry(combo->geometry());
        // The stock combo is editable too, so lineEdit() exists on both and their geometries can
        // be compared.
        stock->setEditable(true);
        stock->setFont(combo->font());
        for (int i = 0; i < combo->count(); ++i)
            stock->addItem(combo->itemText(i));
        stock->setCurrentIndex(combo->currentIndex());
        // The edit text is set after the index, since choosing an index replaces it.
        stock->setEditText(combo->currentText());
        EXPECT_EQ(stock->sizeHint(), combo->sizeHint());
        EXPECT_EQ(stock->minimumSizeHint(), combo->minimumSizeHint());
        EXPECT_EQ(stock->lineEdit()->geometry(), combo->lineEdit()->geometry());
        EXPECT_TRUE(ownPixels(stock) == ownPixels(combo));

        // The list, built on demand, shows the box's font and every entry.
        QAbstractItemView *list = combo->view();
        ASSERT_NE(list, nullptr);
        // QFontInfo resolves the family actually used, not just the one requested.
        EXPECT_EQ(QFontInfo(list->font()).family(), QFontInfo(combo->font()).family());
        EXPECT_EQ(list->font().pixelSize(), combo->font().pixelSize());
        EXPECT_EQ(list->model()->rowCount(), combo->count());
    }
    (void)w;
}

}  // namespace
}  // namespace stripmixer::test
