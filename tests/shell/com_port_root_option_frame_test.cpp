/*
 * Tests the root options page for COM ports, built on the main settings store that
 * TempSettingsTest provides. Each frame loads its controls from that store when built and writes
 * every user change back at once. The parity mode list has three views that must agree: the check
 * marks, the stored list and the global ParityModeEnabled flags, and the helpers read back each
 * one. The tests cover defaults, stored values, user edits, refused address ranges and digits, and
 * the exact spelling of texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "common/parity_modes.h"
#include "common/settings_store.h"
#include "shell/com_port_root_option_frame.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "support/typed_refusal.h"
#include "support/window_snapshot.h"

namespace {

// The parity list is stored in this section as a Count key plus one key per entry, named "0" to
// "Count-1".
constexpr const char *kParitySection = "ComPortParityModeList";

std::array<int, 4> EnabledModes()
{
    // Index i holds the flag of parity mode i, for modes 0 to 3.
    std::array<int, 4> modes{};
    for (std::size_t i = 0; i < modes.size(); ++i)
        modes[i] = ParityModeEnabled[i].load();
    return modes;
}

std::vector<int> StoredModes()
{
    platform::SettingsFile &store = *GetMainRegistry();
    std::vector<int> modes;
    // A missing Count reads as -1, so the loop does not run and the result is empty; a missing
    // entry reads as -1.
    const int count = store.ReadInteger(kParitySection, "Count", -1);
    for (int i = 0; i < count; ++i)
        modes.push_back(store.ReadInteger(kParitySection, std::to_string(i), -1));
    return modes;
}

std::array<bool, 4> CheckedModes(const TTComPortRootOptionFrame &frame)
{
    // Row i is taken as mode i, the same indexing as EnabledModes. The list must have at least
    // four rows.
    std::array<bool, 4> checked{};
    for (int i = 0; i < 4; ++i)
        checked[static_cast<std::size_t>(i)] =
            frame.ComPortParityModeCheckList->item(i)->checkState() == Qt::Checked;
    return checked;
}

// The user toggles the check mark of a list row with the keyboard.
void UserToggles(QListWidget *list, int row)
{
    // The keyboard path runs the frame's own change handlers, as a user's click would.
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Space);
}

void UserTypes(QSpinBox *edit, const QString &text)
{
    // Selecting all first makes the typed text replace the whole value instead of being inserted
    // into it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

class ComPortRootOptionFrameTest : public TempSettingsTest
{
protected:
    void SetUp() override
    {
        // The flags are globals shared by every frame and test. Zeroing them here means the
        // EnabledModes expectations show only what the frame under test set.
        for (auto &flag : ParityModeEnabled)
            flag = 0;
    }
};

} // namespace

TEST_F(ComPortRootOptionFrameTest, EmptySettingsLoadTheDefaultsAndStoreOnlyTheParityList)
{
    TTComPortRootOptionFrame frame;
    // Twenty rows, COM1 to COM20; row index is the port number minus one, so item(2) is COM3.
    EXPECT_EQ(frame.ComEnabledCheckList->count(), 20);
    EXPECT_EQ(frame.ComEnabledCheckList->item(19)->text(), "COM20");
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(frame.ComEnabledCheckList->item(row)->checkState(), Qt::Checked) << row;
    EXPECT_EQ(frame.MinFindAddressEdit->value(), 1);
    EXPECT_EQ(frame.MaxFindAddressEdit->value(), 255);
    // The hex edits mirror the address spin boxes as 0x plus four hex digits: 1 gives 0x0001, 255
    // gives 0x00FF.
    EXPECT_EQ(frame.Edit1->text(), "0x0001");
    EXPECT_EQ(frame.Edit2->text(), "0x00FF");
    EXPECT_TRUE(frame.FindCicleCheckBox->isChecked());
    EXPECT_FALSE(frame.FindCicleCheckBox->isEnabled());
    EXPECT_FALSE(frame.BreakFindOnFirstDeviceCheckBox->isChecked());
    EXPECT_EQ(frame.CicleOperationTimeout->value(), 40);
    EXPECT_EQ(frame.COMReadTimeout->value(), 140);
    EXPECT_TRUE(frame.COMReadTimeout->isHidden());

    // With empty settings, the parity list is the only value written: mode 0 alone.
    EXPECT_EQ(StoredModes(), std::vector<int>{0});
    EXPECT_EQ(CheckedModes(frame), (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(EnabledModes(), (std::array<int, 4>{1, 0, 0, 0}));
    frame.resize(640, 420);
    frame.RzPageControl1->setCurrentIndex(1);
    SaveWindowPng(frame, "com_port_root_option_frame");

    // Loading the controls is no change of the user's: nothing else is written.
    EXPECT_EQ(GetMainRegistry()->ReadSection(""), std::vector<std::string>{});
}

TEST_F(ComPortRootOptionFrameTest, StoredSettingsAreShown)
{
    // 26 should show as 0x001A and 200 as 0x00C8; EnabledCOM3=0 unchecks row 2; modes 1 and 3 are
    // stored. The key COM_READ_TIMEOT is spelled exactly as the frame reads it.
    settings.WriteSettingsFile("[General]\nMIN_FIND_COM_ADDRESS=26\nMAX_FIND_COM_ADDRESS=200\n"
                               "EnabledCOM3=0\nBREAK_FIND_ON_FIRST_DEVICE=1\nCICLE_OPERATION_TIMEOUT=500\n"
                               "COM_READ_TIMEOT=77\n"
                               "[ComPortParityModeList]\nCount=2\n0=1\n1=3\n");
    TTComPortRootOptionFrame frame;
    EXPECT_EQ(frame.Edit1->text(), "0x001A");
    EXPECT_EQ(frame.Edit2->text(), "0x00C8");
    EXPECT_EQ(frame.ComEnabledCheckList->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(frame.ComEnabledCheckList->item(3)->checkState(), Qt::Checked);
    EXPECT_TRUE(frame.BreakFindOnFirstDeviceCheckBox->isChecked());
    EXPECT_EQ(frame.CicleOperationTimeout->value(), 500);
    EXPECT_EQ(frame.COMReadTimeout->value(), 77);
    EXPECT_EQ(CheckedModes(frame), (std::array<bool, 4>{false, true, false, true}));
    EXPECT_EQ(EnabledModes(), (std::array<int, 4>{0, 1, 0, 1}));
}

TEST_F(ComPortRootOptionFrameTest, ParityListListAndStoreAndSearchFlagsStayInStep)
{
    TTComPortRootOptionFrame frame;
    QListWidget *list = frame.ComPortParityModeCheckList;

    // Checking 1 and 3, then unchecking the default mode 0, leaves the stored list {1, 3}.
    UserToggles(list, 1);
    UserToggles(list, 3);
    UserToggles(list, 0);
    EXPECT_EQ(StoredModes(), (std::vector<int>{1, 3}));
    EXPECT_EQ(EnabledModes(), (std::array<int, 4>{0, 1, 0, 1}));

    // Unchecking 1 and then 3 would leave nothing checked, so the frame puts mode 0 back.
    UserToggles(list, 1);
    UserToggles(list, 3); // the last checked mode
    EXPECT_EQ(CheckedModes(frame), (std::array<bool, 4>{true, false, false, false}))
        << "an empty choice falls back to mode 0";
    EXPECT_EQ(StoredModes(), std::vector<int>{0});
    EXPECT_EQ(EnabledModes(), (std::array<int, 4>{1, 0, 0, 0}));

    // Starting from {0}, checking 2 and then 1 stores {0, 1, 2}: the stored list is in mode order,
    // not in toggle order.
    UserToggles(list, 2);
    UserToggles(list, 1);
    EXPECT_EQ(StoredModes(), (std::vector<int>{0, 1, 2}));
    // The default button resets all three views to mode 0 alone.
    QTest::mouseClick(frame.ParityDefaultButton, Qt::LeftButton);
    EXPECT_EQ(CheckedModes(frame), (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(StoredModes(), std::vector<int>{0});
    EXPECT_EQ(EnabledModes(), (std::array<int, 4>{1, 0, 0, 0}));

    // A new frame on the same settings shows what was stored last.
    UserToggles(list, 2);
    // The toggle of mode 2 just above left {0, 2} stored. The new frame loads that list and sets
    // the global flags again.
    TTComPortRootOptionFrame again;
    EXPECT_EQ(CheckedModes(again), (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(EnabledModes(), (std::array<int, 4>{1, 0, 1, 0}));
}

TEST_F(ComPortRootOptionFrameTest, StoredListWithoutAnyKnownModeStartsOverAsDefault)
{
    // Mode 7 is outside 0 to 3. It is dropped, the empty result falls back to mode 0, and that
    // default is written back.
    settings.WriteSettingsFile("[ComPortParityModeList]\nCount=1\n0=7\n");
    TTComPortRootOptionFrame frame;
    EXPECT_EQ(CheckedModes(frame), (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(StoredModes(), std::vector<int>{0});
    EXPECT_EQ(EnabledModes(), (std::array<int, 4>{1, 0, 0, 0})) << "the search would try no parity at all";
}

TEST_F(ComPortRootOptionFrameTest, EveryUserChangeIsWrittenAtOnce)
{
    TTComPortRootOptionFrame frame;
    platform::SettingsFile &store = *GetMainRegistry();

    // Each ReadBool default is the opposite of the expected value, so a key that was never written
    // fails the check.
    QTest::mouseClick(frame.RzBitBtn4, Qt::LeftButton);
    for (int port = 1; port <= 20; ++port)
        EXPECT_FALSE(store.ReadBool("", "EnabledCOM" + std::to_string(port), true)) << port;
    // Row 4 is COM5; only that key turns true, and COM6 stays false.
    UserToggles(frame.ComEnabledCheckList, 4);
    EXPECT_TRUE(store.ReadBool("", "EnabledCOM5", false));
    EXPECT_FALSE(store.ReadBool("", "EnabledCOM6", true));
    QTest::mouseClick(frame.RzBitBtn3, Qt::LeftButton);
    for (int port = 1; port <= 20; ++port)
        EXPECT_TRUE(store.ReadBool("", "EnabledCOM" + std::to_string(port), false)) << port;

    // The store and the hex mirror follow the typing: 26 gives 0x001A, and 100 below gives 0x0064.
    UserTypes(frame.MinFindAddressEdit, "26");
    EXPECT_EQ(store.ReadInteger("", "MIN_FIND_COM_ADDRESS", 0), 26);
    EXPECT_EQ(frame.Edit1->text(), "0x001A");
    UserTypes(frame.MaxFindAddressEdit, "100");
    EXPECT_EQ(store.ReadInteger("", "MAX_FIND_COM_ADDRESS", 0), 100);
    EXPECT_EQ(frame.Edit2->text(), "0x0064");
    UserTypes(frame.CicleOperationTimeout, "250");
    EXPECT_EQ(store.ReadInteger("", "CICLE_OPERATION_TIMEOUT", 0), 250);

    // The check box is stored as the integer 1 or 0, not as a bool text.
    QTest::keyClick(frame.BreakFindOnFirstDeviceCheckBox, Qt::Key_Space);
    EXPECT_EQ(store.ReadInteger("", "BREAK_FIND_ON_FIRST_DEVICE", -1), 1);
    QTest::keyClick(frame.BreakFindOnFirstDeviceCheckBox, Qt::Key_Space);
    EXPECT_EQ(store.ReadInteger("", "BREAK_FIND_ON_FIRST_DEVICE", -1), 0);
}

// A first search address above the last would end every search at once: it
// is never stored, and when the user finishes typing it the edit goes back to
// the stored address and the user learns the addresses that fit.
TEST_F(ComPortRootOptionFrameTest, AFirstSearchAddressAboveTheLastIsRefused)
{
    ScriptedUiServices ui;
    ScopedUiServices install{ui};
    // The stored search range is 20 to 100. Each refused case below must leave it untouched.
    settings.WriteSettingsFile("[General]\nMIN_FIND_COM_ADDRESS=20\nMAX_FIND_COM_ADDRESS=100\n");
    platform::SettingsFile &store = *GetMainRegistry();
    struct Case
    {
        const char *name;
        // A member pointer lets each case pick its field on a fresh frame built inside the loop.
        QSpinBox *TTComPortRootOptionFrame::*edit;
        const char *typed;
        const char *refusal;
    };
    // The refusal names the range bounded by the other field: the first address may be 1 to the
    // last (100), and the last may be the first (20) to 255.
    const Case cases[] = {
        {"first above the last", &TTComPortRootOptionFrame::MinFindAddressEdit, "150",
         "Ошибка: Введите целое число от 1 до 100"},
        {"last below the first", &TTComPortRootOptionFrame::MaxFindAddressEdit, "10",
         "Ошибка: Введите целое число от 20 до 255"},
    };
    for (const Case &c : cases) {
        TTComPortRootOptionFrame frame;
        QSpinBox *edit = frame.*c.edit;
        ui.ClearCalls();
        UserTypes(edit, QString::fromLatin1(c.typed));
        // Return finishes the edit and triggers the check. After a refusal, both edits and both
        // hex mirrors show 20 and 100 again (0x0014, 0x0064).
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{c.refusal}) << c.name;
        EXPECT_EQ(store.ReadInteger("", "MIN_FIND_COM_ADDRESS", 0), 20) << c.name;
        EXPECT_EQ(store.ReadInteger("", "MAX_FIND_COM_ADDRESS", 0), 100) << c.name;
        EXPECT_EQ(frame.MinFindAddressEdit->value(), 20) << c.name;
        EXPECT_EQ(frame.MaxFindAddressEdit->value(), 100) << c.name;
        EXPECT_EQ(frame.Edit1->text(), "0x0014") << c.name;
        EXPECT_EQ(frame.Edit2->text(), "0x0064") << c.name;
    }
    // A range that fits is taken as before.
    TTComPortRootOptionFrame frame;
    ui.ClearCalls();
    // A first address equal to the last, 100 and 100, fits and is stored.
    UserTypes(frame.MinFindAddressEdit, "100");
    QTest::keyClick(frame.MinFindAddressEdit, Qt::Key_Return);
    EXPECT_TRUE(ui.ArgumentsOf("ShowMessageBox").empty());
    EXPECT_EQ(store.ReadInteger("", "MIN_FIND_COM_ADDRESS", 0), 100);
}

// A digit that would carry a number out of its field's range is refused
// where it is typed and the range is said; nothing is cut without a word.
TEST_F(ComPortRootOptionFrameTest, ANumberBeyondItsFieldIsRefusedWithTheRange)
{
    TTComPortRootOptionFrame frame;
    // Each case lists the field, the keys typed, the text left in the field and the expected
    // message ("" for none). The first address tops out at 254, so "255" keeps "25"; the read
    // timeout also stops at 254. The cycle timeout allows up to the largest int, but a letter is
    // still refused.
    ExpectRefusals({
        {"last address 300", frame.MaxFindAddressEdit, "300", "30", "Введите целое число от 1 до 255"},
        {"first address 255", frame.MinFindAddressEdit, "255", "25", "Введите целое число от 1 до 254"},
        {"read timeout 1000", frame.COMReadTimeout, "1000", "100", "Введите целое число от 1 до 254"},
        {"a letter", frame.CicleOperationTimeout, "5x", "5", "Введите целое число от 1 до 2147483647"},
        {"a number that fits", frame.MaxFindAddressEdit, "200", "200", ""},
    });
}

// Texts that users know from the displays and the manuals stay letter for
// letter, look-alike Latin letters and misspellings included.
TEST_F(ComPortRootOptionFrameTest, TextsKeepTheirOwnSpelling)
{
    TTComPortRootOptionFrame frame;
    QStringList labels;
    // Collects the text of every label in the frame, at any depth.
    for (const QLabel *label : frame.findChildren<QLabel *>())
        labels << label->text();
    // "Мaкс Hex" with a Latin "a".
    EXPECT_TRUE(labels.contains(QString::fromUtf8("\xd0\x9c" "a" "\xd0\xba\xd1\x81 Hex")));
    // The tooltip is compared as a whole string, so any change to its wording fails the test.
    EXPECT_EQ(frame.CicleOperationTimeout->toolTip(), QString::fromUtf8("Задержка между циклическими операцями"));
    // "(cоответствует" with a Latin "c".
    EXPECT_TRUE(frame.COMReadTimeout->toolTip().contains(QString::fromUtf8("(c" "\xd0\xbe\xd0\xbe\xd1\x82")));
}
