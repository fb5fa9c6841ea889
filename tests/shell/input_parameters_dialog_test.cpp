/*
 * These tests drive TfmTInputParameters, the dialog that asks for a device address, a TCP/IP
 * address, a password or a password change. They use PlayedDialog, which replaces the modal loop.
 * Its ExecModal shows the dialog, records in Seen what the user sees, runs a test-supplied script
 * that types and presses buttons, and rejects the dialog if the script left it open. Each Input*
 * call returns whether it was confirmed. Settings come from a temporary file the fixture writes,
 * and message boxes are recorded by ScriptedUiServices. The last tests check IntegerRangeValidator
 * and other number fields directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "common/search_address.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "shell/input_parameters_dialog.h"
#include "shell/number_edit.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "support/typed_refusal.h"
#include "support/window_snapshot.h"

namespace {

// What the user sees when the dialog comes up, and what they do then.
struct Seen
{
    // Holds the window title at the moment the dialog came up.
    QString caption;
    QString label;
    QString secondLabel; // "" when hidden
    QString value;       // first number field; "" when hidden
    QString hex;         // hex view; "" when hidden
    QString address;     // IP field; "" when hidden
    // This is true only when ValueEdit echoes in Password mode, so the typed digits are hidden.
    bool valueMasked = false;
};

// The dialog with the user played by a script instead of a modal loop.
class PlayedDialog : public TfmTInputParameters
{
public:
    using Script = std::function<void(PlayedDialog &)>;
    // The script runs inside ExecModal while the dialog is visible; an empty script amounts to the
    // user closing the dialog at once.
    Script script;
    Seen seen;
    // Counts the ExecModal calls, so a test can prove that each request reached the dialog.
    int shown = 0;

    // The field is cleared and filled through key events rather than setText, so the validator and
    // change handlers see each key as a user's. A refused key is dropped alone: typing "300" into
    // an address field leaves "30".
    void Type(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Clicking, rather than calling accept, runs the dialog's own OK checks, which may keep it
    // open.
    void PressOk() { QTest::mouseClick(OkButton, Qt::LeftButton); }
    // What the keyboard reaches when the dialog comes up: its focus.
    void TypeAtFocus(const QString &text)
    {
        // A failed ASSERT in a void function returns from that function only; the script goes on.
        ASSERT_NE(focusWidget(), nullptr);
        QTest::keyClicks(focusWidget(), text);
    }
    void PressEnter()
    {
        ASSERT_NE(focusWidget(), nullptr);
        QTest::keyClick(focusWidget(), Qt::Key_Return);
    }
    void PressCancel() { QTest::mouseClick(CancelButton, Qt::LeftButton); }

protected:
    // show() comes first so isVisible is meaningful. visibleText turns each hidden widget into an
    // empty string, which gives Seen its "" when hidden.
    int ExecModal() override
    {
        ++shown;
        show();
        auto visibleText = [](QWidget *w, const QString &text) { return w->isVisible() ? text : QString(); };
        seen.caption = windowTitle();
        seen.label = visibleText(TextLabel, TextLabel->text());
        // Both label widgets feed one slot. In a password change Value2Label gives "Новый пароль";
        // in an address request TextLabel2 gives "Адрес Hex".
        seen.secondLabel = Value2Label->isVisible() ? Value2Label->text() : visibleText(TextLabel2, TextLabel2->text());
        seen.value = visibleText(ValueEdit, ValueEdit->text());
        seen.hex = visibleText(Edit1, Edit1->text());
        seen.address = visibleText(MaskEdit1, MaskEdit1->text());
        seen.valueMasked = ValueEdit->echoMode() == QLineEdit::Password;
        if (script)
            script(*this);
        // The script may already have closed the dialog with OK or Cancel. Otherwise reject makes
        // result() report a rejection, so the request gives false.
        if (isVisible()) // the script left the dialog open: the user closes it
            reject();
        return result();
    }
};

// The dialog is declared after install, so it is built with the scripted services in place and
// destroyed before they are removed.
class InputParametersDialogTest : public TempSettingsTest
{
protected:
    ScriptedUiServices ui;
    ScopedUiServices install{ui};
    PlayedDialog dialog;
};

} // namespace

TEST_F(InputParametersDialogTest, DeviceAddressIsProposedFromTheSettingsAndStored)
{
    // Starting at 7 shows that a confirmed request overwrites the output.
    std::uint64_t address = 7;
    dialog.script = [](PlayedDialog &d) {
        // With nothing stored the field proposes 1, and the hex view pads it to four digits.
        EXPECT_EQ(d.Edit1->text(), "0x0001");
        d.Type(d.ValueEdit, "255");
        EXPECT_EQ(d.Edit1->text(), "0x00FF") << "the hex view follows the typing";
        d.PressOk();
    };
    ASSERT_TRUE(dialog.InputDeviceAddress(address));
    EXPECT_EQ(dialog.seen.caption, "Ввод Адреса");
    EXPECT_EQ(dialog.seen.label, "Адрес");
    EXPECT_EQ(dialog.seen.secondLabel, "Адрес Hex");
    EXPECT_EQ(dialog.seen.value, "1") << "nothing stored yet: the first address the field takes";
    EXPECT_FALSE(dialog.seen.valueMasked);
    EXPECT_EQ(address, 255u);
    EXPECT_EQ(Settings::FindOneDeviceAddress.Read(), 255);

    // The same dialog object is reused; the second request proposes the 255 just stored.
    dialog.script = [](PlayedDialog &d) { d.PressOk(); };
    ASSERT_TRUE(dialog.InputDeviceAddress(address));
    EXPECT_EQ(dialog.seen.value, "255") << "the next request proposes the last address";
    EXPECT_EQ(dialog.seen.hex, "0x00FF");

}

// Whatever the settings hold, the dialog proposes an address its field
// takes: Enter at once searches for it and stores it.
TEST_F(InputParametersDialogTest, DeviceAddressProposedIsOneTheFieldTakes)
{
    struct Case
    {
        const char *name;
        const char *stored; // the settings line; empty: none
        const char *proposed;
        const char *hex;
    };
    // Stored values of 0, 300 and -5 fall outside 1..255, so the field proposes 1; the values 255
    // and 17 are proposed as they stand. The hex view pads to four digits, so 17 shows as
    // "0x0011".
    const Case cases[] = {
        {"first use", "", "1", "0x0001"},
        {"zero stored", "regFindOneDeviceAddress=0", "1", "0x0001"},
        {"beyond the range, edited by hand", "regFindOneDeviceAddress=300", "1", "0x0001"},
        {"negative, edited by hand", "regFindOneDeviceAddress=-5", "1", "0x0001"},
        {"last address of the range", "regFindOneDeviceAddress=255", "255", "0x00FF"},
        {"an address searched before", "regFindOneDeviceAddress=17", "17", "0x0011"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the whole file, so the "first use" case leaves the key absent rather
        // than keeping the previous case's value.
        settings.WriteSettingsFile(std::string("[General]\n") + c.stored + "\n");
        ui.ClearCalls();
        std::uint64_t address = 0;
        // Enter is pressed before anything is typed, so the proposal itself is taken and stored
        // with no box.
        dialog.script = [](PlayedDialog &d) { d.PressEnter(); };
        EXPECT_TRUE(dialog.InputDeviceAddress(address));
        EXPECT_EQ(dialog.seen.value, c.proposed);
        EXPECT_EQ(dialog.seen.hex, c.hex);
        EXPECT_EQ(std::to_string(address), c.proposed);
        EXPECT_EQ(std::to_string(Settings::FindOneDeviceAddress.Read()), c.proposed);
        EXPECT_EQ(ui.CountOf("ShowMessageBox"), 0u);
    }
}

// An address no search on a line can reach is refused while it is typed or
// at OK, with the range; nothing is searched for or stored.
TEST_F(InputParametersDialogTest, DeviceAddressOutsideTheSearchRangeIsRefused)
{
    // Starting at 7 shows that the refusals leave the output alone.
    std::uint64_t address = 7;
    QString afterTooLarge, afterZero, rangeShown;
    int okRefusals = 0;
    dialog.script = [&](PlayedDialog &d) {
        // The keys arrive one by one: "3" and "30" are accepted, and the final "0" is refused and
        // shows the range as a tooltip.
        d.Type(d.ValueEdit, "300");
        afterTooLarge = d.ValueEdit->text();
        rangeShown = QToolTip::text();
        d.Type(d.ValueEdit, "0");
        afterZero = d.ValueEdit->text();
        // A stored 0 (the first use) is shown but not taken.
        d.ValueEdit->SetValue(0);
        d.PressOk();
        // A dialog still visible after OK counts as one refusal.
        okRefusals += d.isVisible() ? 1 : 0;
        d.PressCancel();
    };
    // The dialog was cancelled, so the result is false, the output keeps 7, and the setting reads
    // 0 because nothing was stored.
    EXPECT_FALSE(dialog.InputDeviceAddress(address));
    EXPECT_EQ(afterTooLarge, "30") << "the third digit is refused";
    EXPECT_EQ(rangeShown, "Введите целое число от 1 до 255");
    EXPECT_EQ(afterZero, "");
    EXPECT_EQ(okRefusals, 1);
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{"Ошибка: Введите целое число от 1 до 255"});
    EXPECT_EQ(address, 7u);
    EXPECT_EQ(Settings::FindOneDeviceAddress.Read(), 0);
}

// The user types as soon as the dialog comes up and presses Enter: what was
// typed is taken, not the proposed value, and a password is no more than
// what was typed.
TEST_F(InputParametersDialogTest, TypingAtOnceReplacesTheProposedValue)
{
    // Both keys are stored, so both the address request and the IP request have a value to
    // propose.
    settings.WriteSettingsFile("[General]\nregFindOneDeviceAddress=1\nregFindOneDeviceTCPIPAddress=10.0.0.1\n");
    QString focusName, selected, shownPassword;
    // The inner script copies text, because it runs after this call returns, and writes the outer
    // locals by reference.
    auto typeAtOnce = [&](const QString &text) {
        return [&, text](PlayedDialog &d) {
            // Focus and selection are recorded before typing; had the proposed "1" not been
            // selected, typing "4" would have given "14".
            focusName = d.focusWidget() ? d.focusWidget()->objectName() : QString();
            const auto *edit = qobject_cast<QLineEdit *>(d.focusWidget());
            selected = edit ? edit->selectedText() : QString();
            // The password field's text is read before any key is typed.
            shownPassword = d.ValueEdit->text();
            d.TypeAtFocus(text);
            d.PressEnter();
        };
    };

    std::uint64_t address = 0;
    dialog.script = typeAtOnce("4");
    ASSERT_TRUE(dialog.InputDeviceAddress(address));
    EXPECT_EQ(focusName, "ValueEdit");
    EXPECT_EQ(selected, "1") << "the proposed address is selected, so typing replaces it";
    EXPECT_EQ(address, 4u);

    std::int64_t password = 77;
    dialog.script = typeAtOnce("1234");
    ASSERT_TRUE(dialog.InputPassword(password, true));
    EXPECT_EQ(focusName, "ValueEdit");
    EXPECT_EQ(shownPassword, "") << "a password field starts empty";
    EXPECT_EQ(password, 1234);

    std::int64_t oldPassword = 0;
    std::int64_t newPassword = 0;
    QString second, third;
    // The password change opens with focus in the old-password field and all three fields empty;
    // the script only looks, then cancels.
    dialog.script = [&](PlayedDialog &d) {
        focusName = d.focusWidget() ? d.focusWidget()->objectName() : QString();
        shownPassword = d.ValueEdit->text();
        second = d.Value2Edit->text();
        third = d.Value3Edit->text();
        d.PressCancel();
    };
    EXPECT_FALSE(dialog.InputPasswordChange(oldPassword, newPassword));
    EXPECT_EQ(focusName, "ValueEdit");
    EXPECT_EQ(shownPassword + second + third, "") << "password fields start empty";

    std::string text;
    dialog.script = [&](PlayedDialog &d) {
        focusName = d.focusWidget() ? d.focusWidget()->objectName() : QString();
        // The IP field must have focus with its proposed address selected, so typing replaces it.
        selected = d.MaskEdit1->selectedText();
        d.PressCancel();
    };
    EXPECT_FALSE(dialog.InputTCPIPAddress(text));
    EXPECT_EQ(focusName, "MaskEdit1");
    EXPECT_FALSE(selected.isEmpty()) << "the proposed IP address is selected";
}

TEST_F(InputParametersDialogTest, TcpIpAddressIsProposedFromTheSettingsAndStored)
{
    settings.WriteSettingsFile("[General]\nregFindOneDeviceTCPIPAddress=10.0.0.1\n");
    std::string text = "before";
    dialog.script = [](PlayedDialog &d) {
        EXPECT_FALSE(d.ValueEdit->isVisible());
        EXPECT_FALSE(d.Edit1->isVisible());
        // Select-all and Delete clear the masked field, and home moves the cursor to the first
        // place. The twelve digits then fill the four three-digit groups, because the mask steps
        // over the dots.
        d.MaskEdit1->selectAll();
        QTest::keyClick(d.MaskEdit1, Qt::Key_Delete);
        d.MaskEdit1->home(false);
        QTest::keyClicks(d.MaskEdit1, "192168001020");
        d.PressOk();
    };
    ASSERT_TRUE(dialog.InputTCPIPAddress(text));
    EXPECT_EQ(dialog.seen.caption, "Ввод TCPIP Адреса");
    EXPECT_EQ(dialog.seen.label, "TCPIP Адрес");
    EXPECT_EQ(dialog.seen.address, "10.0.0.1");
    // The typed leading zeros are kept in both the output and the stored setting.
    EXPECT_EQ(text, "192.168.001.020");
    EXPECT_EQ(Settings::FindOneDeviceTcpIpAddress.Read(), "192.168.001.020");
}

// The address field shows its unfilled places as blanks, and says the range
// only when a group cannot be: not at the dot typed after a full group, which
// the field has already stepped over.
TEST_F(InputParametersDialogTest, TcpIpAddressFieldShowsBlanksAndRefusesOnlyAGroupOutOfRange)
{
    const QString range = QStringLiteral("Введите четыре числа от 0 до 255 через точку");
    struct Case
    {
        const char *typed;
        const char *shown;
        bool refused;
    };
    const Case cases[] = {
        {"127.0.0.2", "127.0  .0  .2  ", false},
        {"192.168.100.200", "192.168.100.200", false},
        {"10.0.0.300", "10 .0  .0  .30 ", true},
    };
    dialog.script = [&](PlayedDialog &d) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            // seen.refusal is empty when every key was taken.
            const TypedRefusal seen = TypeAndSeeRefusal(d.MaskEdit1, QString::fromLatin1(c.typed));
            EXPECT_EQ(d.MaskEdit1->displayText(), QString::fromLatin1(c.shown));
            EXPECT_EQ(seen.refusal, c.refused ? range : QString());
        }
        d.PressCancel();
    };
    std::string text;
    EXPECT_FALSE(dialog.InputTCPIPAddress(text));
}

// A stored text that is no whole address is not proposed: the field starts
// without a digit, and nothing that OK refuses stands in it.
TEST_F(InputParametersDialogTest, TcpIpAddressProposedOnlyWhenWhole)
{
    // Stored texts that lack a group or hold a group over 255 are not proposed, and the field
    // shows only its mask. Blanks are removed before comparing, so the empty field reads "...".
    const struct
    {
        const char *stored;
        const char *proposed; // the field's digits and dots
    } cases[] = {
        {"25...", "..."},
        {"10.0.0", "..."},
        {"300.1.1.1", "..."},
        {"10.0.0.1", "10.0.0.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        settings.WriteSettingsFile(std::string("[General]\nregFindOneDeviceTCPIPAddress=") + c.stored + "\n");
        dialog.script = [](PlayedDialog &d) { d.PressCancel(); };
        std::string text;
        EXPECT_FALSE(dialog.InputTCPIPAddress(text));
        EXPECT_EQ(QString(dialog.seen.address).remove(' '), QString::fromLatin1(c.proposed));
        // Even a stored text that is not proposed is left in the settings exactly as written.
        EXPECT_EQ(Settings::FindOneDeviceTcpIpAddress.Read(), c.stored) << "Cancel stores nothing";
    }
}

// OK or Enter takes only a whole address of a device: a group left unfilled
// (what the field keeps of "256") or an empty field keeps the dialog open
// with the range, an address of "this network" (a search there finds this
// computer) with the reason the device pages give, and nothing is stored or
// searched for.
TEST_F(InputParametersDialogTest, TcpIpAddressIsTakenOnlyWhole)
{
    // The range refusal and the this-network refusal are different messages, and the second
    // carries a reason of its own.
    const std::string refused = std::string("Ошибка: ") + kSearchAddressRefusedText;
    const std::string thisNetwork = std::string("Ошибка: Адрес для поиска не принят. ") + kThisNetworkAddressText;
    struct Case
    {
        const char *name;
        const char *typed;
        bool byEnter;
        const char *taken; // null: refused
        const std::string *told = nullptr; // the refusal, when not that of the range
    };
    // Typing "256" leaves only "25" in the first group, so the address is not whole. Addresses
    // whose first group is 0 are refused for this network. byEnter varies between cases, so both
    // Enter and OK go through the same check.
    const Case cases[] = {
        {"a group out of range", "256", true, nullptr},
        {"three groups", "10.0.0.", false, nullptr},
        {"the last group empty", "192.168.1", true, nullptr},
        {"nothing typed", "", false, nullptr},
        {"this network's zero address", "0.0.0.0", true, nullptr, &thisNetwork},
        {"a host of this network", "0.1.2.3", false, nullptr, &thisNetwork},
        {"a whole address", "10.0.0.1", true, "10.0.0.1"},
        {"a whole address with full groups", "192.168.100.200", false, "192.168.100.200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.WriteSettingsFile("[General]\nregFindOneDeviceTCPIPAddress=127.0.0.9\n");
        ui.ClearCalls();
        bool stayedOpen = false;
        QString focus;
        dialog.script = [&](PlayedDialog &d) {
            d.Type(d.MaskEdit1, QString::fromLatin1(c.typed));
            if (c.byEnter)
                d.PressEnter();
            else
                d.PressOk();
            // stayedOpen and focus are read straight after the press, before Cancel closes the
            // dialog.
            stayedOpen = d.isVisible();
            focus = d.focusWidget() ? d.focusWidget()->objectName() : QString();
            if (stayedOpen)
                d.PressCancel();
        };
        // "before" shows whether a refusal left the output untouched.
        std::string text = "before";
        const bool confirmed = dialog.InputTCPIPAddress(text);
        if (c.taken != nullptr) {
            EXPECT_TRUE(confirmed);
            EXPECT_FALSE(stayedOpen);
            EXPECT_EQ(text, c.taken);
            EXPECT_EQ(Settings::FindOneDeviceTcpIpAddress.Read(), c.taken);
            EXPECT_EQ(ui.CountOf("ShowMessageBox"), 0u);
        } else {
            EXPECT_FALSE(confirmed);
            EXPECT_TRUE(stayedOpen) << "the dialog closed on an address that is not whole";
            EXPECT_EQ(focus, "MaskEdit1") << "the user corrects the address where it was typed";
            EXPECT_EQ(text, "before");
            EXPECT_EQ(Settings::FindOneDeviceTcpIpAddress.Read(), "127.0.0.9") << "only a whole address is stored";
            // A null told means the range refusal is expected.
            EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{c.told ? *c.told : refused});
        }
    }
}

TEST_F(InputParametersDialogTest, CancelLeavesOutputsAndSettingsAlone)
{
    // The stored values and the starting outputs all differ from what the script types, so any
    // write would show.
    settings.WriteSettingsFile("[General]\nregFindOneDeviceAddress=12\nregFindOneDeviceTCPIPAddress=10.0.0.1\n");
    std::uint64_t address = 7;
    std::string text = "before";
    std::int64_t password = 5;
    std::int64_t oldPassword = 5;
    std::int64_t newPassword = 6;
    // One script serves three requests: it types 99 into ValueEdit, which every one of them shows,
    // and then cancels.
    dialog.script = [](PlayedDialog &d) {
        d.Type(d.ValueEdit, "99");
        d.PressCancel();
    };
    EXPECT_FALSE(dialog.InputDeviceAddress(address));
    EXPECT_FALSE(dialog.InputPassword(password, true));
    EXPECT_FALSE(dialog.InputPasswordChange(oldPassword, newPassword));
    // ValueEdit is hidden for the IP request, so this script only cancels.
    dialog.script = [](PlayedDialog &d) { d.PressCancel(); };
    EXPECT_FALSE(dialog.InputTCPIPAddress(text));
    // Four shows means each request reached the dialog, so the unchanged outputs come from Cancel
    // and not from a request that never opened.
    EXPECT_EQ(dialog.shown, 4);
    EXPECT_EQ(address, 7u);
    EXPECT_EQ(text, "before");
    EXPECT_EQ(password, 5);
    EXPECT_EQ(oldPassword, 5);
    EXPECT_EQ(newPassword, 6);
    EXPECT_EQ(Settings::FindOneDeviceAddress.Read(), 12);
    EXPECT_EQ(Settings::FindOneDeviceTcpIpAddress.Read(), "10.0.0.1");
}

TEST_F(InputParametersDialogTest, PasswordsAreMaskedAndForgotten)
{
    std::uint64_t address = 0;
    // The address request comes first, so the password request that follows must hide the hex view
    // and label the address request showed.
    dialog.script = [](PlayedDialog &d) {
        d.Type(d.ValueEdit, "1");
        d.PressOk();
    };
    ASSERT_TRUE(dialog.InputDeviceAddress(address));

    std::int64_t password = 0;
    QString hexWhilePassword;
    dialog.script = [&](PlayedDialog &d) {
        // 4294967295 is the largest 32-bit value; the hex view must stay empty while it is typed.
        d.Type(d.ValueEdit, "4294967295");
        hexWhilePassword = d.Edit1->text();
        d.PressOk();
    };
    ASSERT_TRUE(dialog.InputPassword(password, true));
    EXPECT_EQ(dialog.seen.caption, "Ввод пароля");
    EXPECT_EQ(dialog.seen.label, "Пароль");
    EXPECT_EQ(dialog.seen.secondLabel, "") << "no hex view after an address request";
    EXPECT_EQ(dialog.seen.hex, "");
    EXPECT_TRUE(dialog.seen.valueMasked);
    EXPECT_EQ(password, 4294967295);
    EXPECT_TRUE(hexWhilePassword.isEmpty()) << "the password leaked into the hex view";
    // After OK both the field and Value1 are cleared, so the password is not kept in the dialog.
    EXPECT_TRUE(dialog.ValueEdit->text().isEmpty()) << "the field keeps the password";
    EXPECT_EQ(dialog.Value1, 0);

    std::int64_t oldPassword = 0;
    std::int64_t newPassword = 0;
    dialog.script = [](PlayedDialog &d) {
        EXPECT_FALSE(d.MaskEdit1->isVisible()) << "the IP field of an earlier request";
        EXPECT_EQ(d.Value2Edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.Value3Edit->echoMode(), QLineEdit::Password);
        d.Type(d.ValueEdit, "0");
        d.Type(d.Value2Edit, "123456");
        d.Type(d.Value3Edit, "123456");
        // Saves a picture of the filled dialog under this name.
        SaveWindowPng(d, "input_parameters_password_change");
        d.PressOk();
    };
    ASSERT_TRUE(dialog.InputPasswordChange(oldPassword, newPassword));
    EXPECT_EQ(dialog.seen.caption, "Изменение пароля");
    EXPECT_EQ(dialog.seen.label, "Старый пароль");
    EXPECT_EQ(dialog.seen.secondLabel, "Новый пароль");
    EXPECT_EQ(oldPassword, 0);
    EXPECT_EQ(newPassword, 123456);
    // All three password fields are emptied after OK, just as Value2 is.
    for (QLineEdit *field : {dialog.ValueEdit, dialog.Value2Edit, dialog.Value3Edit})
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    EXPECT_EQ(dialog.Value2, 0);
}

TEST_F(InputParametersDialogTest, PasswordOutsideWhatDevicesKeepIsRefused)
{
    struct Case
    {
        const char *name;
        const char *typed;
        bool pasted; // put in without the keyboard's checks
        bool accepted;
        std::int64_t password;
    };
    // Typed text passes the validator key by key: a tenth digit is dropped, giving 429496729, "ab"
    // is dropped leaving 12, and "-2" stops at "-", which OK refuses. Pasted text skips those
    // checks, so OK itself must refuse 4294967296 and -2.
    const Case cases[] = {
        {"no password", "-1", false, true, -1},
        {"zero", "0", false, true, 0},
        {"largest 32-bit", "4294967295", false, true, 4294967295},
        {"a digit too many is not taken", "4294967296", false, true, 429496729},
        {"letters are not taken", "12ab", false, true, 12},
        {"other negative stops at the minus", "-2", false, false, 0},
        {"empty", "", false, false, 0},
        {"one past 32 bits put in", "4294967296", true, false, 0},
        {"other negative put in", "-2", true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        std::int64_t password = 77;
        dialog.script = [&](PlayedDialog &d) {
            if (c.pasted)
                d.ValueEdit->setText(QString::fromLatin1(c.typed));
            else
                d.Type(d.ValueEdit, QString::fromLatin1(c.typed));
            d.PressOk();
        };
        EXPECT_EQ(dialog.InputPassword(password, true), c.accepted);
        // A refused request leaves the output at 77.
        EXPECT_EQ(password, c.accepted ? c.password : 77);
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
                  c.accepted ? std::vector<std::string>{}
                             : std::vector<std::string>{
                                   "Ошибка: Введите пароль от 0 до 4294967295 или -1 (без пароля)"})
            << "a refused OK says what a password is";
    }
}

// A field says what it takes in the words the user guide uses, and takes
// just that: -1 is "no password" where a command may go without one; a
// change needs both passwords, so its fields refuse it.
TEST_F(InputParametersDialogTest, PasswordFieldsSayWhatTheyTakeAsTheGuideDoes)
{
    // The single request may offer -1; the change request names only the 0 to 4294967295 range.
    const char *single = "Введите пароль от 0 до 4294967295 или -1 (без пароля)";
    const char *change = "Введите пароль от 0 до 4294967295";
    std::int64_t password = 0;
    dialog.script = [&](PlayedDialog &d) {
        // Each row gives a name, the field, the keys typed, the text left and the range shown,
        // which is empty when no key was refused. "-" is kept after "-2" because it may still
        // become -1.
        ExpectRefusals({
            {"no password", d.ValueEdit, "-1", "-1", ""},
            {"other negative", d.ValueEdit, "-2", "-", single},
            {"past 32 bits", d.ValueEdit, "42949672950", "4294967295", single},
        });
    };
    EXPECT_FALSE(dialog.InputPassword(password, true));
    // A command that must not go without a password is not offered -1.
    dialog.script = [&](PlayedDialog &d) {
        ExpectRefusals({
            {"required: no password", d.ValueEdit, "-1", "1", change},
            {"required: largest", d.ValueEdit, "4294967295", "4294967295", ""},
        });
    };
    EXPECT_FALSE(dialog.InputPassword(password, false));
    dialog.script = [&](PlayedDialog &d) {
        // Allowing -1 must return after a required request, so the range is set anew for each
        // request.
        ExpectRefusals({{"offered again after a required one", d.ValueEdit, "-1", "-1", ""}});
    };
    EXPECT_FALSE(dialog.InputPassword(password, true));
    std::int64_t oldPassword = 0;
    std::int64_t newPassword = 0;
    dialog.script = [&](PlayedDialog &d) {
        ExpectRefusals({
            {"old: no password", d.ValueEdit, "-1", "1", change},
            {"new: no password", d.Value2Edit, "-1", "1", change},
            {"repeat: no password", d.Value3Edit, "-1", "1", change},
            {"old: largest", d.ValueEdit, "4294967295", "4294967295", ""},
        });
    };
    EXPECT_FALSE(dialog.InputPasswordChange(oldPassword, newPassword));
    // The address field after a password request names its own range.
    std::uint64_t address = 0;
    dialog.script = [](PlayedDialog &d) {
        // After password requests the same field names the address range, and its third digit is
        // refused.
        ExpectRefusals({{"address", d.ValueEdit, "256", "25", "Введите целое число от 1 до 255"}});
    };
    EXPECT_FALSE(dialog.InputDeviceAddress(address));

    // The guide is read word by word and joined with single spaces, so line breaks inside a quoted
    // phrase do not break the match.
    std::ifstream file(std::string(KESTRUNE_TESTS_DIR) + "/../docs/ru/kestrune.md");
    ASSERT_TRUE(file) << "the user guide";
    std::string guide;
    for (std::string word; file >> word;)
        guide += word + ' ';
    for (const char *said : {single, change})
        EXPECT_NE(guide.find(said), std::string::npos) << "the guide does not quote: " << said;
}

TEST_F(InputParametersDialogTest, NewPasswordMustBeTypedTwiceAlike)
{
    std::int64_t oldPassword = 1;
    std::int64_t newPassword = 2;
    int attempts = 0;
    dialog.script = [&](PlayedDialog &d) {
        // The repeat differs from the new password, so OK must keep the dialog open, empty only
        // the repeat field and show one box; the second attempt then matches.
        d.Type(d.ValueEdit, "10");
        d.Type(d.Value2Edit, "1234");
        d.Type(d.Value3Edit, "1243");
        d.PressOk();
        ++attempts;
        EXPECT_TRUE(d.isVisible()) << "a mistyped repeat must not close the dialog";
        EXPECT_TRUE(d.Value3Edit->text().isEmpty());
        d.Type(d.Value3Edit, "1234");
        d.PressOk();
        ++attempts;
    };
    ASSERT_TRUE(dialog.InputPasswordChange(oldPassword, newPassword));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(oldPassword, 10);
    EXPECT_EQ(newPassword, 1234);
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              std::vector<std::string>{"Ошибка: Новый пароль и его повтор не совпадают"});
}

TEST(IntegerRangeValidator, AcceptsOnlyNumbersOfItsRange)
{
    // The password validator spans -1 to 4294967295; the address validator spans 1 to 255.
    IntegerRangeValidator password(-1, 4294967295);
    IntegerRangeValidator address(1, 255);
    struct Case
    {
        const IntegerRangeValidator *validator;
        const char *text;
        QValidator::State state;
    };
    // An empty text and "-" are Intermediate for the password validator because they may still
    // become -1, while "-10" cannot. A leading "+" and a trailing space are Invalid. "-" is
    // Invalid for the address validator because its minimum is 1.
    const Case cases[] = {
        {&password, "", QValidator::Intermediate},      {&password, "-", QValidator::Intermediate},
        {&password, "-1", QValidator::Acceptable},      {&password, "-10", QValidator::Invalid},
        {&password, "4294967295", QValidator::Acceptable}, {&password, "4294967296", QValidator::Invalid},
        {&password, "99999999999999999999", QValidator::Invalid}, {&password, "+1", QValidator::Invalid},
        {&address, "-", QValidator::Invalid},           {&address, "0", QValidator::Invalid},
        {&address, "256", QValidator::Invalid},         {&address, "1 ", QValidator::Invalid},
    };
    for (const Case &c : cases) {
        QString text = QString::fromLatin1(c.text);
        int position = 0;
        EXPECT_EQ(c.validator->validate(text, position), c.state) << c.text;
    }
}

// Number fields other than the dialog's own: a spin box with decimals and a
// grid cell's editor refuse what leaves their range and say the range.
TEST(NumberFields, RefuseWhatLeavesTheirRangeAndSayTheRange)
{
    // The C locale fixes the decimal point as "." in both the typed text and the range shown.
    DecimalSpinBox decimal;
    decimal.setLocale(QLocale::c());
    decimal.setDecimals(2);
    decimal.setRange(0, 1000);
    QLineEdit cell;
    // A plain line edit gets the same integer check and range refusal as the dialog's number
    // fields.
    RestrictToIntegerRange(&cell, 0, 999);
    // A spin box with a range starting at 0 refuses the minus, so "-5" leaves "5"; its range is
    // shown with two decimals because of setDecimals(2).
    ExpectRefusals({
        {"decimal too large", &decimal, "10000", "1000", "Введите число от 0.00 до 1000.00"},
        {"decimal sign", &decimal, "-5", "5", "Введите число от 0.00 до 1000.00"},
        {"decimal that fits", &decimal, "999.5", "999.5", ""},
        {"cell too large", &cell, "1000", "100", "Введите целое число от 0 до 999"},
        {"cell letter", &cell, "7a", "7", "Введите целое число от 0 до 999"},
        {"cell that fits", &cell, "999", "999", ""},
    });
}
