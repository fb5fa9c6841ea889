#include "shell/input_parameters_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ipv4.h"
#include "common/search_address.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "shell/exception_boundary.h"
#include "shell/ip_address_edit.h"
#include "shell/number_edit.h"
#include "shell/qt_translations.h"

namespace {

constexpr int kLabelFontPoints = 12;
constexpr int kEditWidth = 141;
constexpr int kAddressEditWidth = 253;
constexpr int kButtonWidth = 75;
constexpr std::int64_t kFirstSearchAddress = 1;
constexpr std::int64_t kLastSearchAddress = 255;
constexpr int kButtonHeight = 25;

QLabel *MakeLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Tahoma"), kLabelFontPoints);
    font.setBold(true);
    label->setFont(font);
    return label;
}

NumberEdit *MakeNumberEdit(const char *name, QWidget *parent)
{
    auto *edit = new NumberEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(kEditWidth);
    return edit;
}

void ShowNumberEdit(NumberEdit *edit, bool password, std::int64_t minimum, std::int64_t maximum)
{
    edit->SetRange(minimum, maximum);
    edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    edit->setEnabled(true);
    edit->show();
}

// A password field: "no password" is offered only where a command may go
// without one; a change needs both passwords, so its fields start at 0.
void ShowPasswordEdit(NumberEdit *edit, bool noPasswordOffered)
{
    ShowNumberEdit(edit, true, noPasswordOffered ? TfmTInputParameters::kNoPassword : 0,
                   TfmTInputParameters::kLargestPassword);
    edit->SetRangeText(noPasswordOffered ? TfmTInputParameters::kPasswordRangeText
                                         : TfmTInputParameters::kPasswordChangeRangeText);
}

void RefuseOk(const std::string &text, QWidget *field)
{
    ShowMessageBox(text, kCaptionError, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    field->setFocus();
}

} // namespace

TfmTInputParameters::TfmTInputParameters(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmTInputParameters"));
    setWindowTitle(QString());
    setModal(true);

    OneValuePanel = new QFrame(this);
    OneValuePanel->setObjectName(QStringLiteral("OneValuePanel"));
    OneValuePanel->setFrameShape(QFrame::StyledPanel);

    TextLabel = MakeLabel("TextLabel", OneValuePanel);
    Value2Label = MakeLabel("Value2Label", OneValuePanel);
    TextLabel2 = MakeLabel("TextLabel2", OneValuePanel);
    Value3Label = MakeLabel("Value3Label", OneValuePanel);
    ValueEdit = MakeNumberEdit("ValueEdit", OneValuePanel);
    Value2Edit = MakeNumberEdit("Value2Edit", OneValuePanel);
    Value3Edit = MakeNumberEdit("Value3Edit", OneValuePanel);

    MaskEdit1 = new QLineEdit(OneValuePanel);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    // Unfilled places show as blanks, as in the other address edits.
    MaskEdit1->setInputMask(QStringLiteral("999.999.999.999"));
    MaskEdit1->setMaxLength(15);
    RestrictToIPv4(MaskEdit1);
    MaskEdit1->setFixedWidth(kAddressEditWidth);

    Edit1 = new QLineEdit(OneValuePanel);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setFixedWidth(kEditWidth);
    Edit1->setToolTip(QStringLiteral("Как на жк дисплее РВ"));

    auto *grid = new QGridLayout(OneValuePanel);
    grid->addWidget(TextLabel, 0, 0);
    grid->addWidget(ValueEdit, 0, 1, Qt::AlignRight);
    grid->addWidget(MaskEdit1, 0, 1, Qt::AlignRight);
    grid->addWidget(Value2Label, 1, 0);
    grid->addWidget(TextLabel2, 1, 0);
    grid->addWidget(Value2Edit, 1, 1, Qt::AlignRight);
    grid->addWidget(Edit1, 1, 1, Qt::AlignRight);
    grid->addWidget(Value3Label, 2, 0);
    grid->addWidget(Value3Edit, 2, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);

    OkButton = new QPushButton(QStringLiteral("Ок"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    OkButton->setFixedSize(kButtonWidth, kButtonHeight);
    CancelButton = new QPushButton(StandardButtonText(QDialogButtonBox::Cancel), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setFixedSize(kButtonWidth, kButtonHeight);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(OneValuePanel);
    layout->addLayout(buttons);

    ConnectHandler(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    ConnectHandler(ValueEdit, &QLineEdit::textEdited, this, [this](const QString &) { ValueEditChange(); });

    HideAll();
}

QString TfmTInputParameters::HexView(std::int64_t value)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(static_cast<std::uint32_t>(value), 4, 16, QLatin1Char('0')).toUpper();
}

void TfmTInputParameters::HideAll()
{
    for (QWidget *control : {static_cast<QWidget *>(ValueEdit), static_cast<QWidget *>(Value2Edit),
                             static_cast<QWidget *>(Value3Edit), static_cast<QWidget *>(MaskEdit1)}) {
        control->hide();
        control->setEnabled(false);
    }
    for (QWidget *control : {static_cast<QWidget *>(Value2Label), static_cast<QWidget *>(TextLabel2),
                             static_cast<QWidget *>(Value3Label), static_cast<QWidget *>(Edit1)})
        control->hide();
    ClearPasswordFields();
    Edit1->clear();
}

void TfmTInputParameters::Prepare(Request request)
{
    request_ = request;
    HideAll();
    switch (request) {
    case Request::TcpIpAddress:
        setWindowTitle(QStringLiteral("Ввод TCPIP Адреса"));
        TextLabel->setText(QStringLiteral("TCPIP Адрес"));
        MaskEdit1->setEnabled(true);
        MaskEdit1->show();
        break;
    case Request::DeviceAddress:
        setWindowTitle(QStringLiteral("Ввод Адреса"));
        TextLabel->setText(QStringLiteral("Адрес"));
        // The addresses a search on a line can reach, as in the search range.
        ShowNumberEdit(ValueEdit, false, kFirstSearchAddress, kLastSearchAddress);
        TextLabel2->setText(QStringLiteral("Адрес Hex"));
        TextLabel2->show();
        Edit1->show();
        break;
    case Request::Password:
        setWindowTitle(QStringLiteral("Ввод пароля"));
        TextLabel->setText(QStringLiteral("Пароль"));
        ShowPasswordEdit(ValueEdit, noPasswordOffered_);
        break;
    case Request::PasswordChange:
        setWindowTitle(QStringLiteral("Изменение пароля"));
        TextLabel->setText(QStringLiteral("Старый пароль"));
        ShowPasswordEdit(ValueEdit, false);
        Value2Label->setText(QStringLiteral("Новый пароль"));
        Value2Label->show();
        ShowPasswordEdit(Value2Edit, false);
        Value3Label->setText(QStringLiteral("Повтор нового пароля"));
        Value3Label->show();
        ShowPasswordEdit(Value3Edit, false);
        break;
    }
}

void TfmTInputParameters::FocusFirstField()
{
    // The user types at once: Enter must not take the proposed value
    // unseen, and what is typed replaces it rather than joining it.
    QLineEdit *first = MaskEdit1->isVisibleTo(this) ? static_cast<QLineEdit *>(MaskEdit1) : ValueEdit;
    first->setFocus();
    first->selectAll();
}

void TfmTInputParameters::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Showing the dialog puts the cursor of a masked field on its first
    // blank: the proposed text is selected again, so typing replaces it.
    if (visible)
        if (auto *edit = qobject_cast<QLineEdit *>(focusWidget()))
            edit->selectAll();
}

int TfmTInputParameters::ExecModal()
{
    return exec();
}

bool TfmTInputParameters::Run()
{
    FocusFirstField();
    return ExecModal() == QDialog::Accepted;
}

void TfmTInputParameters::ClearPasswordFields()
{
    // setText also drops the edits' undo history, which would keep the text.
    ValueEdit->clear();
    Value2Edit->clear();
    Value3Edit->clear();
}

bool TfmTInputParameters::InputTCPIPAddress(std::string &text)
{
    Prepare(Request::TcpIpAddress);
    // A stored text that is no whole address (from an older version or
    // edited by hand) is not proposed, since OK would refuse it.
    const std::string stored = Settings::FindOneDeviceTcpIpAddress.Read();
    MaskEdit1->setText(IsIPv4Text(stored) ? QString::fromStdString(stored) : QString());
    if (!Run())
        return false;
    text = AddressText;
    Settings::FindOneDeviceTcpIpAddress.Write(AddressText);
    return true;
}

bool TfmTInputParameters::InputDeviceAddress(std::uint64_t &address)
{
    Prepare(Request::DeviceAddress);
    // Before the first search by address nothing is stored (0): the field
    // proposes an address it takes.
    std::int64_t proposed = Settings::FindOneDeviceAddress.Read();
    if (proposed < kFirstSearchAddress || proposed > kLastSearchAddress)
        proposed = kFirstSearchAddress;
    ValueEdit->SetValue(proposed);
    Edit1->setText(HexView(proposed));
    if (!Run())
        return false;
    address = static_cast<std::uint64_t>(Value1);
    Settings::FindOneDeviceAddress.Write(static_cast<std::int32_t>(static_cast<std::uint32_t>(Value1)));
    return true;
}

bool TfmTInputParameters::InputPassword(std::int64_t &password, bool noPasswordOffered)
{
    // The field starts empty: a proposed value hidden behind the mask would
    // be sent along with what the user types.
    noPasswordOffered_ = noPasswordOffered;
    Prepare(Request::Password);
    const bool confirmed = Run();
    if (confirmed)
        password = Value1;
    ClearPasswordFields();
    Value1 = 0;
    return confirmed;
}

bool TfmTInputParameters::InputPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword)
{
    Prepare(Request::PasswordChange);
    const bool confirmed = Run();
    if (confirmed) {
        oldPassword = Value1;
        newPassword = Value2;
    }
    ClearPasswordFields();
    Value1 = 0;
    Value2 = 0;
    return confirmed;
}

void TfmTInputParameters::OkButtonClick()
{
    for (NumberEdit *edit : {ValueEdit, Value2Edit, Value3Edit}) {
        if (edit->isVisibleTo(this) && !edit->Value()) {
            RefuseOk(edit->RangeText(), edit);
            return;
        }
    }
    if (request_ == Request::PasswordChange && Value2Edit->Value() != Value3Edit->Value()) {
        Value3Edit->clear();
        RefuseOk("Новый пароль и его повтор не совпадают", Value3Edit);
        return;
    }
    // The field takes only what can still become an address, so a group
    // left unfilled ("25 .   .   .") reaches OK and is refused here.
    std::string address = MaskEdit1->text().toStdString();
    if (request_ == Request::TcpIpAddress) {
        if (const std::string refusal = SearchAddressRefusal(address); !refusal.empty()) {
            RefuseOk(refusal, MaskEdit1);
            return;
        }
    }
    Value1 = ValueEdit->Value().value_or(0);
    Value2 = Value2Edit->Value().value_or(0);
    if (request_ == Request::TcpIpAddress)
        AddressText = address;
    accept();
}

void TfmTInputParameters::ValueEditChange()
{
    // Only the address has a hex view: a password must not be copied into
    // another control, hidden or not.
    if (request_ == Request::DeviceAddress)
        Edit1->setText(HexView(ValueEdit->Value().value_or(0)));
}
