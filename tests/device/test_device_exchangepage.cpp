// The Exchange page: its three modules, texts, sizes and fonts, and the controls that only work
// while a meter is connected.
#include "device/comexchange.h"
#include "device/simulatedmeter.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestDeviceExchangePage : public QObject
{
    Q_OBJECT
private slots:
    // A freshly built page, with no port set, must show all three buttons at a fixed size in bold,
    // non-italic 9 point type, with every control disabled.
    void buttonsAndCommandBox()
    {
        ComExchange page;
        // Pairs each button member with its caption, so one loop applies the same checks to all
        // three.
        const QList<QPair<QPushButton *, QString>> buttons{{page.firmwareButton, QStringLiteral("Device Firmware Upgrade")},
                                                           {page.syncButton, QStringLiteral("Synchronization")},
                                                           {page.controlButton, QStringLiteral("Control Command")}};
        for (const auto &[button, text] : buttons) {
            QCOMPARE(button->text(), text);
            // Minimum and maximum are both 200 by 100, so no layout can stretch or shrink a
            // button.
            QCOMPARE(button->minimumSize(), QSize(200, 100));
            QCOMPARE(button->maximumSize(), QSize(200, 100));
            QCOMPARE(button->font().family(), QStringLiteral("Arial"));
            QCOMPARE(button->font().pointSize(), 9);
            QVERIFY(button->font().bold());
            QVERIFY(!button->font().italic());
            // Nothing is connected yet, so every button starts disabled; controlsFollowTheLink
            // checks when they turn on.
            QVERIFY(!button->isEnabled());
        }
        // The command box must hold exactly these two entries, in this order.
        QCOMPARE(page.commandBox->count(), 2);
        QCOMPARE(page.commandBox->itemText(0), QStringLiteral("Single Test"));
        QCOMPARE(page.commandBox->itemText(1), QStringLiteral("Shutdown"));
        QVERIFY(!page.commandBox->isEnabled());
    }

    // Every label on the page must be one of the three module texts, each with its own fixed size,
    // word wrap and left, vertically centred alignment.
    void explanations()
    {
        ComExchange page;
        // findChildren searches the whole widget tree, so a label added anywhere on the page makes
        // this count fail.
        const QList<QLabel *> labels = page.findChildren<QLabel *>();
        QCOMPARE(labels.size(), 3);
        // Keyed by the exact text, so labels match whatever their creation order; spacing, quotes
        // and the leading newline of the third text must match character for character.
        QMap<QString, QSize> expected{
            {QStringLiteral("This module is used to update the KORAVEX device firmware program.Please make sure the KORAVEX "
                            "unit is successfully connected to computer via the provided USB cable update. Do not shutdown "
                            "the computer or the KORAVEX device during the update process."),
             QSize(400, 80)},
            {QStringLiteral("This module is used to synchronize the data between the KORAVEX device and PC. After "
                            "successfully connecting the KORAVEX unit to the computer, please click \"Synchronize\" to "
                            "upload the test results from the KORAVEX unit to the computer. After the completion of the "
                            "upload, the software will automatically reminding the users Whether to clean all the data in "
                            "KORAVEX device?  Click \"No\" the data KORAVEX device will not be deleted; Click \"Yes\" the "
                            "test data in the device and downloaded template will be cleared, and the 'User', 'Program' "
                            "and 'Plan' templates created on the computer will be downloaded into the KORAVEX device in "
                            "turn to complete data synchronization."),
             QSize(400, 150)},
            {QStringLiteral("\nThis module is used to send control commands to the KORAVEX device, in order to realize the "
                            "remote control of PC software on the KORAVEX device. There are two control commands: "
                            "\"Single Test \" and \"Shutdown\""),
             QSize(400, 80)},
        };
        for (QLabel *label : labels) {
            // QVERIFY2 prints the unexpected text when a label matches no entry.
            QVERIFY2(expected.contains(label->text()), qPrintable(label->text()));
            QCOMPARE(label->minimumSize(), expected.value(label->text()));
            QCOMPARE(label->maximumSize(), expected.value(label->text()));
            QVERIFY(label->wordWrap());
            QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            // Removing each match makes a second label with the same text fail, and the empty
            // check afterwards proves all three texts were found.
            expected.remove(label->text());
        }
        QVERIFY(expected.isEmpty());
    }

    // Checks the arrangement once laid out: each text lies to the right of its button, and the
    // buttons stack top to bottom in firmware, sync, control order.
    void layoutPutsEachButtonBesideItsText()
    {
        ComExchange page;
        page.resize(1200, 800);
        page.show();
        // Geometry is only final after the page is shown and laid out, so positions are read after
        // the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QList<QLabel *> labels = page.findChildren<QLabel *>();
        // Sorting by y makes index i the i-th text from the top, pairing it with the i-th button
        // in the list below.
        std::sort(labels.begin(), labels.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
        const QList<QWidget *> buttons{page.firmwareButton, page.syncButton, page.controlButton};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(labels.at(i)->x() > buttons.at(i)->geometry().right());
            // Each button must start below the bottom edge of the one before it.
            if (i > 0)
                QVERIFY(buttons.at(i)->y() > buttons.at(i - 1)->geometry().bottom());
        }
        // The command box stands above the control text.
        QVERIFY(page.commandBox->geometry().bottom() <= labels.at(2)->y());
        // The command box, like the control text, sits to the right of the control button.
        QVERIFY(page.commandBox->x() > page.controlButton->geometry().right());
    }

    // Controls follow the link state, not the port: opening the port alone leaves them disabled,
    // they turn on once connected becomes true, and they go off again on close.
    void controlsFollowTheLink()
    {
        auto meter = std::make_shared<SimulatedMeter>();
        ComExchange page;
        page.setPort(std::make_unique<SimulatedPort>(meter));
        QVERIFY(page.comOpen());
        // Opened, but not yet answered: still unusable.
        QVERIFY(!page.syncButton->isEnabled());
        // Polls for up to 1000 ms while processing events, giving the simulated meter time to
        // answer the open.
        QTRY_VERIFY_WITH_TIMEOUT(page.connected, 1000);
        // The casts give the initializer list a single element type, QWidget pointer, for the two
        // kinds of control.
        for (QWidget *w : {static_cast<QWidget *>(page.firmwareButton), static_cast<QWidget *>(page.syncButton),
                           static_cast<QWidget *>(page.controlButton), static_cast<QWidget *>(page.commandBox)})
            QVERIFY(w->isEnabled());
        // Closing takes effect at once: no wait is needed before the controls are checked again.
        page.comClose();
        for (QWidget *w : {static_cast<QWidget *>(page.firmwareButton), static_cast<QWidget *>(page.syncButton),
                           static_cast<QWidget *>(page.controlButton), static_cast<QWidget *>(page.commandBox)})
            QVERIFY(!w->isEnabled());
    }
};

// QTEST_MAIN sets up an application object, which the widgets here need.
QTEST_MAIN(TestDeviceExchangePage)
#include "test_device_exchangepage.moc"
