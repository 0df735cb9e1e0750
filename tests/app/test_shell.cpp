// The shell: menus, status bar, stored placement, the refusal of "Scale Configurations" while the
// scale screen is set up, and the ways the program ends.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include "app/frmMain.h"
#include "app/module_state.h"
#include "core/core_state.h"
#include "core/forms.h"
#include "core/frmAbout.h"
#include "core/getdatapath.h"
#include "links/links_state.h"
#include "platform/settings/settings.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/ui/twips.h"
#include "setup/SD_Setting.h"
#include "setup/Setup.h"
#include "setup/setup_state.h"
#include "tests/support/temp_database.h"
#include "tests/support/test_main.h"

namespace {

// Reads the four placement keys in left, top, width, height order; a key never written comes back
// as "missing", which is how the tests tell a stored value from an absent one.
QStringList stored_placement() {
    QStringList out;
    for (const char* key : {"MainLeft", "MainTop", "MainWidth", "MainHeight"})
        out.append(settings::GetSetting("Settings", key, "missing"));
    return out;
}

// Expects at least four values, written in the same key order that stored_placement reads them
// back.
void store(const QStringList& values) {
    const char* keys[] = {"MainLeft", "MainTop", "MainWidth", "MainHeight"};
    for (int i = 0; i < 4; ++i)
        settings::SaveSetting("Settings", keys[i], values[i]);
}

// Only a visible subwindow counts, so a child that was closed but is still in the area's list
// reads as absent; gives nullptr when no visible child has that title.
QMdiSubWindow* child_titled(const QString& title) {
    for (QMdiSubWindow* sub : main_form().mdiArea->subWindowList())
        if (sub->widget()->windowTitle() == title && sub->isVisible()) return sub;
    return nullptr;
}

} // namespace

// QtTest calls init before each test function, and before each data row, and cleanup after it;
// main_form() is one shared form, so every test leaves it unloaded.
class TestShell : public QObject {
    Q_OBJECT

    ui::UiRecorder rec;
    // Replaced in every init, so each test gets its own database and the previous one is released
    // then.
    std::unique_ptr<testsupport::TempDatabase> db;

private slots:
    // Ordering matters: module state is reset first, then the recorder is installed as the UI
    // backend so message boxes land in rec.boxes instead of on screen.
    void init() {
        reset_module_state();
        // A fresh recorder so boxes from an earlier test are not counted.
        rec = ui::UiRecorder();
        ui::set_backend(&rec);
        // Clears the stored settings, so the placement keys start out missing and the form falls
        // back to its first-start size.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Weyvane", "Weyvane").clear();
        db = std::make_unique<testsupport::TempDatabase>();
        QVERIFY(db->ok());
        // Both connection strings point at the temporary database, so nothing the shell opens
        // reaches another database.
        core.conn_str = db->conn_str;
        core.conn_str_a = db->conn_str;
    }

    // Unloads the shell only when a test left it loaded; the close and exit tests have already
    // unloaded it.
    void cleanup() {
        if (main_form().Loaded()) main_form().Unload();
        reset_module_state();
    }

    // Each top-level menu entry must be a plain action with no submenu; the toolbar stays hidden
    // while the status bar shows its panels.
    void menus_toolbar_and_status_bar() {
        frmMain& f = main_form();
        f.Show();
        QCOMPARE(f.windowTitle(), QString("Weyvane"));
        QStringList captions;
        for (QAction* a : f.menuBar->actions()) {
            captions.append(a->text());
            QVERIFY(a->menu() == nullptr);
        }
        QCOMPARE(captions, (QStringList{"Activate Remote Screen", "Scale Configurations", "&About", "Exit"}));
        QVERIFY(!f.tbToolBar->isVisible());
        QVERIFY(f.sbStatusBar->isVisible());
        QCOMPARE(f.sbStatus->text(), QString("Status"));
        QVERIFY(!f.sbDate->text().isEmpty());
        QVERIFY(!f.sbTime->text().isEmpty());
        QCOMPARE(ui::mdi_area(), f.mdiArea);
    }

    // Stored values are in twips; the rows expect 15 twips to a pixel, so 1500, 3000, 9000, 7500
    // give 100, 200, 600, 500. A null expected rect means only the on-screen check applies.
    void placement_restored_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("nothing stored")
            << QStringList{} << QRect(ui::px(1000), ui::px(1000), ui::px(6500), ui::px(6500));
        QTest::newRow("stored values")
            << QStringList{"1500", "3000", "9000", "7500"} << QRect(100, 200, 600, 500);
        // Fractional twip text is still read: 1500.5 gives the same 100 pixels as 1500.
        QTest::newRow("single-precision text")
            << QStringList{"1500.5", "3000", "9000", "7500"} << QRect(100, 200, 600, 500);
        // Each unreadable field falls back on its own: left and width take their defaults, while
        // the readable top and height are kept.
        QTest::newRow("not a number")
            << QStringList{"abc", "3000", "", "7500"} << QRect(ui::px(1000), 200, ui::px(6500), 500);
        // A position far off every screen is moved to the top-left corner with the stored size
        // kept.
        QTest::newRow("from a screen not there")
            << QStringList{"-20000", "-20000", "6500", "6500"} << QRect(0, 0, ui::px(6500), ui::px(6500));
        // The exact rectangle is not fixed here; only the on-screen check below must hold.
        QTest::newRow("wider than the screen") << QStringList{"1500", "3000", "40000", "7500"} << QRect();
    }
    // Values are stored only for rows that have them, so the "nothing stored" row reads the keys
    // that init cleared.
    void placement_restored() {
        QFETCH(QStringList, stored);
        QFETCH(QRect, expected);
        if (!stored.isEmpty()) store(stored);
        main_form().Load();
        const QRect shown(main_form().pos(), main_form().size());
        if (!expected.isNull()) QCOMPARE(shown, expected);
        // The whole title bar and the menu are on the screen.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The bottom is not checked; the left, right and top edges keep the title bar and the menu
        // reachable.
        QVERIFY(shown.left() >= screen.left() && shown.right() <= screen.right() &&
                shown.top() >= screen.top());
    }

    // Closing writes pixels back as twips: position 100, 120 becomes 1500, 1800 and size 500 by
    // 400 becomes 7500, 6000.
    void placement_stored_on_close() {
        frmMain& f = main_form();
        f.Show();
        f.move(100, 120);
        f.resize(500, 400);
        f.close();
        QVERIFY(!f.Loaded());
        QCOMPARE(stored_placement(), (QStringList{"1500", "1800", "7500", "6000"}));
        // Read back as stored.
        f.Load();
        QCOMPARE(QRect(f.pos(), f.size()), QRect(100, 120, 500, 400));
    }

    // Closing while minimized leaves the earlier stored values untouched.
    void placement_kept_when_minimized() {
        store({"2000", "2100", "8000", "7000"});
        frmMain& f = main_form();
        f.Show();
        f.showMinimized();
        QVERIFY(f.isMinimized());
        f.close();
        QVERIFY(!f.Loaded());
        QCOMPARE(stored_placement(), (QStringList{"2000", "2100", "8000", "7000"}));
        // The form is shared by every test, so its minimized state is cleared here.
        f.setWindowState(Qt::WindowNoState);
    }

    // The Exit menu, unlike closing, writes no placement and leaves the form loaded, yet it still
    // zeroes the USB handle.
    void exit_stores_nothing_and_closes_devices() {
        store({"2000", "2100", "8000", "7000"});
        frmMain& f = main_form();
        f.Show();
        f.move(300, 300);
        // A nonzero handle is planted so the test can see the exit clear it.
        links.scale_count = 0;
        links.usb_handle = 0x1234;
        f.m_exit->trigger();
        QCOMPARE(links.usb_handle, 0u);
        QCOMPARE(stored_placement(), (QStringList{"2000", "2100", "8000", "7000"}));
        QVERIFY(f.Loaded());
    }

    // Closing the shell with the remote screen open must end the event loop with code 0, unload
    // both forms and store all four placement keys.
    void closing_shell_ends_program() {
        frmMain& f = main_form();
        f.Show();
        // The scale screen's start-up opens the serial link: no device of the machine.
        settings::SaveSetting("Ports", "COM1", db->folder + "/no-such-port");
        f.m_ars->trigger();
        QMdiSubWindow* screen = child_titled("Remote Screen");
        QVERIFY(screen);
        auto* screen_form = qobject_cast<ui::Form*>(screen->widget());
        QVERIFY(screen_form && screen_form->Loaded());
        links.scale_count = 0;
        links.usb_handle = 0x1234;

        // The close is queued so it runs inside exec() below, once the event loop is running.
        QTimer::singleShot(0, &f, [&f] { f.close(); });
        QTimer guard; // keeps a broken quit from hanging the run
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        // After 20 seconds the loop is ended with code 1, so a quit that never comes fails the
        // QCOMPARE instead of hanging the run.
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);

        QVERIFY(!f.Loaded());
        QVERIFY(!screen_form->Loaded());
        QCOMPARE(stored_placement().size(), 4);
        // Init cleared these keys, so finding all four proves the close stored them.
        QVERIFY(!stored_placement().contains("missing"));
        // The termination closed the devices.
        QCOMPARE(links.usb_handle, 0u);
    }

    // Both zero timers are queued in order; the first opens the about box, and the second then
    // runs inside the about box's own event loop.
    void modal_about_box_holds_back_the_shell() {
        frmMain& f = main_form();
        f.Show();
        f.resize(ui::px(6500), ui::px(6500));
        // A real mouse click is used because the window system's modal blocking acts on input
        // events, which QAction::trigger would bypass.
        const auto click_menu = [&f](QAction* a) {
            QTest::mouseClick(f.menuBar, Qt::LeftButton, {}, f.menuBar->actionGeometry(a).center());
        };
        // A failed QVERIFY inside the lambda only returns from the lambda; ran then stays false,
        // and the check after exec() reports it.
        bool ran = false;
        // The about box opens through the menu; the next timer fires inside its loop.
        QTimer::singleShot(0, &f, [&] { click_menu(f.mnuHelpAbout); });
        QTimer::singleShot(0, &f, [&] {
            const QList<QWidget*> modal = ui::modal_windows();
            QVERIFY(modal.size() == 1 && modal[0]->isVisible());
            QCOMPARE(modal[0]->windowTitle(), QString("About Weyvane"));
            // The shell's menus do nothing while the about box is open.
            click_menu(f.mnu_setups);
            click_menu(f.m_ars);
            QVERIFY(!child_titled("Setup"));
            QVERIFY(!child_titled("Remote Screen"));
            // No refusal box was raised either, so the clicks were blocked rather than refused.
            QVERIFY(rec.boxes.isEmpty());
            ran = true;
            // Closing the shell still ends the program.
            f.close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(ran);
        // The about box ended its loop and closed with the shell.
        QVERIFY(ui::modal_windows().isEmpty());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!(w->windowTitle() == "About Weyvane" && w->isVisible()));
        QVERIFY(!f.Loaded());
    }

    // A message box open over the screen, the about box or the chooser: the window system
    // holds back no close request of the shell (a box modal to it would), and closing the
    // shell ends the program.
    void close_box_works_under_message_boxes_data() {
        // over picks what the message box opens on top of; text is a part the box's text must
        // contain.
        QTest::addColumn<QString>("over");
        QTest::addColumn<QString>("text");
        QTest::newRow("refusal over the screen") << "screen"
                                                 << "This form can not be loaded";
        QTest::newRow("about box") << "about"
                                   << "System Information Is Unavailable At This Time";
        QTest::newRow("chooser") << "chooser"
                                 << "That path is not correct.";
    }
    // The null backend makes message boxes real, so the window system's modality is what gets
    // tested.
    void close_box_works_under_message_boxes() {
        QFETCH(QString, over);
        QFETCH(QString, text);
        ui::set_backend(nullptr);
        frmMain& f = main_form();
        f.Show();
        // For the about box and the chooser, the nested timer fires inside the dialog's own loop
        // and clicks the button that raises the message box.
        QTimer::singleShot(0, &f, [&] {
            if (over == "screen") {
                // With the scale screen marked active, the Setup menu raises its refusal box.
                core.scale_screen_active = true;
                f.mnu_setups->trigger();
            } else if (over == "about") {
                QTimer::singleShot(0, &f, [] { about_form().cmdSysInfo->click(); });
                f.mnuHelpAbout->trigger();
            } else {
                QTimer::singleShot(0, &f, [] { getdatapath_form().Command1->click(); });
                getdatapath_form().Show(true);
            }
        });
        QString seen;
        bool held_back = true;
        QTimer watch;
        watch.setInterval(10);
        // Polls every 10 ms until the newest modal window is a visible QMessageBox, then stops
        // polling, notes the text and closes the shell from within the box's loop.
        connect(&watch, &QTimer::timeout, &f, [&] {
            const QList<QWidget*> modal = ui::modal_windows();
            auto* box = modal.isEmpty() ? nullptr : qobject_cast<QMessageBox*>(modal.last());
            if (!box || !box->isVisible()) return;
            watch.stop();
            seen = box->text();
            // A non-null modal window would mean the window system was holding back input to the
            // shell.
            held_back = QGuiApplication::modalWindow() != nullptr;
            f.close();
        });
        watch.start();
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY2(seen.contains(text), qPrintable(seen));
        QVERIFY(!held_back);
        QVERIFY(!f.Loaded());
        QVERIFY(ui::modal_windows().isEmpty());
    }

    // Enter presses the focused (or default) button and Escape the dialog's Cancel, in Setup
    // and in the two dialogs it opens; a click on Setup afterwards is not lost.
    void dialog_keys_data() {
        // on_cancel puts focus on the dialog's Cancel button instead of a field; takes_choice says
        // whether SD_Setting's drive choice must end up in setup_state.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("on_cancel");
        QTest::addColumn<bool>("takes_choice");
        QTest::newRow("Setup: Escape in a box") << "Setup" << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Setup: Enter on Cancel") << "Setup" << int(Qt::Key_Return) << true << false;
        QTest::newRow("chooser: Escape in the folder list")
            << "chooser" << int(Qt::Key_Escape) << false << false;
        QTest::newRow("chooser: Enter on Cancel") << "chooser" << int(Qt::Key_Enter) << true << false;
        QTest::newRow("SD_Setting: Enter in the drive list") << "SD" << int(Qt::Key_Return) << false << true;
        QTest::newRow("SD_Setting: Escape") << "SD" << int(Qt::Key_Escape) << false << false;
    }
    // A scale record is inserted first so Setup opens with no message box.
    void dialog_keys() {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        QFETCH(bool, on_cancel);
        QFETCH(bool, takes_choice);
        frmMain& f = main_form();
        f.Show();
        QCOMPARE(db->exec("INSERT INTO ScaleCFG (sctype, NetID, Description, Active) "
                          "VALUES ('RS485', 130, 'SCALE RS485', 1)"),
                 QString());
        f.mnu_setups->trigger();
        Setup& s = setup_form();
        QVERIFY(s.Loaded());

        ui::Form* form = &s;
        // The chooser and SD_Setting open from a Setup button and run their own loop, so the key
        // press must be queued to run inside that loop.
        QPushButton* opener = nullptr;
        if (dialog == "chooser") {
            form = &getdatapath_form();
            opener = s.btn_datapath;
        } else if (dialog == "SD") {
            form = &sd_setting_form();
            opener = s.cmd_Setup;
        }
        // Timers use scope as their context, so they are dropped when the test returns and cannot
        // fire during a later test.
        QObject scope; // no timer of this test outlives it
        QString choice;
        QString before;
        bool pressed = false;
        const auto press = [&] {
            QWidget* target = nullptr;
            if (dialog == "Setup")
                target = on_cancel ? static_cast<QWidget*>(s.Cancel) : s.txt_netpolltime;
            else if (dialog == "chooser")
                target =
                    on_cancel ? static_cast<QWidget*>(getdatapath_form().Command2) : getdatapath_form().Dir1;
            else
                target = on_cancel ? static_cast<QWidget*>(sd_setting_form().cmd_Cancel)
                                   : sd_setting_form().Drive1;
            // The drive shown and the stored drive are read before the key, for the comparison
            // after it.
            if (dialog == "SD") {
                choice = sd_setting_form().Drive();
                before = setup_state.sd_drive;
            }
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
            pressed = true;
        };
        // Setup itself is already open, so its key is sent at once.
        if (!opener) {
            press();
        } else {
            QTimer::singleShot(0, &scope, press);
            // A key that does nothing leaves the dialog open: it is closed for the test to go on.
            QTimer::singleShot(5000, &scope, [form] {
                if (form->Loaded()) form->Unload();
            });
            opener->click();
        }
        QVERIFY(pressed);
        QVERIFY(!form->Loaded());
        QVERIFY(!form->frame()->isVisible());
        // Both chooser rows, Escape and Enter on Cancel, must ask the same confirmation.
        if (dialog == "chooser") QCOMPARE(rec.texts(), QStringList{"Cancel changes and exit. Are you sure?"});
        // Enter stores the chosen drive; Escape leaves the earlier one unchanged.
        if (dialog == "SD") QCOMPARE(setup_state.sd_drive, takes_choice ? choice : before);
        // Setup's own rows close Setup, so there is nothing left to click.
        if (form == &s) return;

        // The next click on Setup does what it should.
        QVERIFY(s.Loaded());
        const bool was = s.chk_enbcol->isChecked();
        // The click lands 6 pixels in, at mid-height, on the check box's indicator side; the
        // toggle shows that input still reaches Setup.
        QTest::mouseClick(s.chk_enbcol, Qt::LeftButton, {}, QPoint(6, s.chk_enbcol->height() / 2));
        QCOMPARE(s.chk_enbcol->isChecked(), !was);
    }

    // At the first-start size the Setup dialog is larger than the MDI area: it opens with its
    // top-left corner in view, and scroll bars reach the rest.
    void large_child_reachable_at_first_start_size() {
        // Init cleared the stored placement, so the shell opens at its first-start size of 6500 by
        // 6500 twips converted to pixels.
        frmMain& f = main_form();
        f.Show();
        QCOMPARE(f.size(), QSize(ui::px(6500), ui::px(6500)));
        QCOMPARE(db->exec("INSERT INTO ScaleCFG (sctype, NetID, Description, Active) "
                          "VALUES ('RS485', 130, 'SCALE RS485', 1)"),
                 QString());
        f.mnu_setups->trigger();
        QMdiSubWindow* setup = child_titled("Setup");
        QVERIFY(setup);
        QVERIFY(setup->width() > f.mdiArea->viewport()->width());
        // The top-left corner must fall inside the viewport even though the child is wider than
        // the viewport.
        QVERIFY(setup->x() >= 0 && setup->y() >= 0);
        QVERIFY(setup->x() < f.mdiArea->viewport()->width() && setup->y() < f.mdiArea->viewport()->height());
        QVERIFY(f.mdiArea->horizontalScrollBar()->isVisible());
        QVERIFY(f.mdiArea->verticalScrollBar()->isVisible());
        // Scrolled to the end, the dialog's right edge comes into view.
        f.mdiArea->horizontalScrollBar()->setValue(f.mdiArea->horizontalScrollBar()->maximum());
        // At the maximum horizontal scroll, the child's right edge lies within the viewport.
        QVERIFY(setup->geometry().right() <= f.mdiArea->viewport()->width());
        qobject_cast<ui::Form*>(setup->widget())->Unload();
    }

    // While the scale screen is active, Setup is refused with one OK-only box and no child opens.
    void setup_refused_while_scale_screen_active() {
        frmMain& f = main_form();
        f.Show();
        core.scale_screen_active = true;
        f.mnu_setups->trigger();
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes[0].text,
                 QString(" This form can not be loaded while the scale screen is activated.\r"
                         "Use the EXIT button on the scale screen to shut it down, then open the \r"
                         "communications screen to make your changes, save them and\r"
                         "then reload the scale screen to activate the changes"));
        QCOMPARE(rec.boxes[0].buttons, int(ui::vbOKOnly));
        QVERIFY(!child_titled("Setup"));

        // Once the screen is shut down the dialog opens and the settings row is read again.
        core.scale_screen_active = false;
        // comm_type is cleared so that finding it filled afterwards proves the settings row was
        // read again.
        core.comm_type.clear();
        // With a scale record in place the dialog has nothing to tell.
        QCOMPARE(db->exec("INSERT INTO ScaleCFG (sctype, NetID, Description, Active) "
                          "VALUES ('RS485', 130, 'SCALE RS485', 1)"),
                 QString());
        f.mnu_setups->trigger();
        // The count stays at one: the second opening raised no new box.
        QCOMPARE(rec.boxes.size(), 1);
        QVERIFY(child_titled("Setup"));
        QVERIFY(!core.comm_type.isEmpty());
    }
};

WEYVANE_TEST_MAIN(TestShell)
#include "test_shell.moc"
