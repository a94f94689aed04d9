// Which messages offer the upload, on virtual time against the board model: the no-answer
// message and the wrong-sketch message do, with their own texts; declining changes nothing.

#include "window_rig.h"

#include <QComboBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

using namespace stripmixer;
using namespace stripmixer::test;

namespace {

// One recorded call of the upload offer hook.
struct Offer {
    QString text;
    MessageIcon icon;
    QString title;
};

// A board model setup, with the start of the text, the icon and the title its Connect should offer
// with.
struct OfferCase {
    const char *name;
    BoardOptions board;
    const char *textStart;
    MessageIcon icon;
    const char *title;
};

class UploadOffer : public WindowRig, public ::testing::WithParamInterface<OfferCase> {
protected:
    void SetUp() override
    {
        WindowRig::SetUp();
        // Every offer is recorded and declined by returning false, so the tests see what a decline
        // leaves behind.
        StripMixer::setUploadOfferHook([this](const QString &text, MessageIcon icon, const QString &title) {
            offers.push_back({text, icon, title});
            return false;
        });
    }
    void TearDown() override
    {
        WindowRig::TearDown();
        // Clears the hook, whose lambda captures this fixture, so no later test calls into it
        // after the fixture is gone.
        StripMixer::setUploadOfferHook({});
    }
    std::vector<Offer> offers;
};

TEST_P(UploadOffer, ComesWithTheMessageThatFindsNoSketchOfOurs)
{
    const OfferCase &c = GetParam();
    addBoard(7, c.board);
    open();
    // Connect against a board that is silent or reports another signature should produce exactly
    // one offer.
    QTest::mouseClick(control<QPushButton>("CMD_Verbind"), Qt::LeftButton);

    ASSERT_EQ(offers.size(), 1u);
    EXPECT_TRUE(offers[0].text.startsWith(QString::fromLatin1(c.textStart))) << offers[0].text.toStdString();
    EXPECT_EQ(offers[0].icon, c.icon);
    EXPECT_EQ(offers[0].title, QString::fromLatin1(c.title));
    // The message is the offer: it is not shown a second time, and declined, nothing follows.
    EXPECT_TRUE(boxes.empty());
    // Runs queued events first, so anything a decline might start would already exist when the
    // checks below run.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->findChild<QProgressDialog *>(), nullptr);
    EXPECT_EQ(window->sketchUpload(), nullptr);
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(control<QPushButton>("CMD_Verbind")->property("tag").toString(), "Connect");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, UploadOffer,
    ::testing::Values(
        OfferCase{"NoAnswer", {.signature = "", .silent = true},
                  "No answer from the board on Com 7: is StripMixer_Effects_01 uploaded",
                  MessageIcon::None, "StripMixer"},
        OfferCase{"WrongSketch", {.signature = "TM1638"},
                  "Er is een Arduino gevonden maar het verkeerde .ino bestand staat daar in.\r\r"
                  "TM1638 staat in de Arduino.",
                  MessageIcon::Critical, "Verkeerde programma in Arduino geladen."}),
    [](const auto &info) { return std::string(info.param.name); });

using OtherMessages = WindowRig;

TEST_F(OtherMessages, OfferNoUpload)
{
    // Any offer at all fails this test.
    StripMixer::setUploadOfferHook([](const QString &, MessageIcon, const QString &) {
        ADD_FAILURE() << "an upload was offered";
        return false;
    });
    // Com 9 has no board: "The serial port does not exist".
    addBoard(7);
    open();
    // Only Com 7 has a board, so Com 9 gets the plain "does not exist" box without an offer.
    control<QComboBox>("ComboPoorten")->setEditText("Com 9");
    QTest::mouseClick(control<QPushButton>("CMD_Verbind"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The serial port does not exist");
    StripMixer::setUploadOfferHook({});
}

}  // namespace
