#pragma once

#include <cstdint>
#include <string>

#include <QDialog>

class NumberEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The one modal dialog with which the program asks for a single value: an
// IP address or a device address for the search of one device, a device
// password, or an old and a new password. Each request shows only its own
// controls. The two search requests remember the last value in the settings.
//
// Passwords are typed into masked fields and never remembered: the fields are
// emptied as soon as the request has read them. A device keeps 32 bits of a
// password, so a password is 0 to 4294967295. A command that may go without
// one also takes -1, "no password"; a change takes no -1, since it needs the
// old and the new password. A new password must be typed twice alike.
class TfmTInputParameters : public QDialog
{
    Q_OBJECT

public:
    explicit TfmTInputParameters(QWidget *parent = nullptr);

    // Each request: false (outputs untouched, nothing stored) when cancelled.
    bool InputTCPIPAddress(std::string &text);
    bool InputDeviceAddress(std::uint64_t &address);
    // -1 (no password) is offered, and taken, only where the command allows it.
    bool InputPassword(std::int64_t &password, bool noPasswordOffered);
    bool InputPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword);

    // OK: reads the shown fields into Value1, Value2 and AddressText and
    // closes the dialog; a field that holds no number of its range, or a new
    // password typed twice differently, keeps the dialog open with a message.
    void OkButtonClick();
    // The user changed the first number: the hex view follows.
    void ValueEditChange();

    std::int64_t Value1 = 0;
    std::int64_t Value2 = 0;
    std::string AddressText;

    QPushButton *OkButton;
    QPushButton *CancelButton;
    QFrame *OneValuePanel;
    QLabel *TextLabel;
    QLabel *Value2Label;
    QLabel *TextLabel2;
    QLabel *Value3Label;
    NumberEdit *ValueEdit;
    NumberEdit *Value2Edit;
    NumberEdit *Value3Edit;
    QLineEdit *MaskEdit1;
    QLineEdit *Edit1;

    // Range of a password as devices keep it.
    static constexpr std::int64_t kNoPassword = -1;
    static constexpr std::int64_t kLargestPassword = 4294967295;
    // What a password field says of what it takes; the user guide quotes
    // both, so the field and the guide say the same.
    static constexpr const char *kPasswordRangeText = "Введите пароль от 0 до 4294967295 или -1 (без пароля)";
    static constexpr const char *kPasswordChangeRangeText = "Введите пароль от 0 до 4294967295";

    void setVisible(bool visible) override;

protected:
    // Shows the dialog modally and gives its result (QDialog::Accepted or
    // Rejected). Tests replace it to play the user.
    virtual int ExecModal();

private:
    enum class Request { TcpIpAddress, DeviceAddress, Password, PasswordChange };

    void HideAll();
    void Prepare(Request request);
    void FocusFirstField();
    bool Run();
    void ClearPasswordFields();
    static QString HexView(std::int64_t value);

    Request request_ = Request::DeviceAddress;
    bool noPasswordOffered_ = true;
};
