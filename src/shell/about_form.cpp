/*
 * Builds a fixed-size about dialog in code. The constructor places a read-only text box, an Ok
 * button that accepts the dialog, and two link labels at fixed pixel positions. ShowAbout refills
 * the text on each call, then hands control to RunModal, a virtual hook that by default blocks in
 * exec.
 */
#include "shell/about_form.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "kestrune_version.h"

namespace {

// The links open in the desktop's browser or mail program; they are fixed
// here, never taken from a file.
constexpr const char *kSiteUrl = "https://kestrune.example.org/";
constexpr const char *kMailUrl = "mailto:support@kestrune.example.org";

// Both url and text are HTML-escaped before going into the anchor, so a quote or angle bracket
// cannot break the markup; with external links on, Qt opens the target itself. The label is
// parented to the dialog, which deletes it.
QLabel *MakeLink(QWidget *parent, const char *name, const QString &url, const QString &text, int y)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setCursor(Qt::PointingHandCursor);
    // Every link shares x 251, width 110 and height 14; the y values 139 and 153 stack the two
    // labels 14 pixels apart.
    label->setGeometry(251, y, 110, 14);
    return label;
}

} // namespace

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    // A fixed size keeps the hard-coded geometries of all children valid.
    setFixedSize(362, 171);

    AboutMemo = new QTextEdit(this);
    AboutMemo->setObjectName(QStringLiteral("AboutMemo"));
    AboutMemo->setGeometry(25, 6, 316, 125);
    AboutMemo->setReadOnly(true);
    AboutMemo->setFrameShadow(QFrame::Raised);
    // A line longer than the box wraps: cut at the right edge, the site
    // and mail address could only be read by scrolling sideways.
    AboutMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AboutMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AboutMemo->setLineWrapMode(QTextEdit::WidgetWidth);
    AboutMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(13);
    AboutMemo->setFont(font);
    QPalette palette = AboutMemo->palette();
    palette.setColor(QPalette::Text, QColor(128, 0, 0));
    AboutMemo->setPalette(palette);

    DeviceSetSpeedButton = new QPushButton(QStringLiteral("Ok"), this);
    DeviceSetSpeedButton->setObjectName(QStringLiteral("DeviceSetSpeedButton"));
    DeviceSetSpeedButton->setGeometry(9, 139, 89, 27);
    // Makes Enter press Ok while the dialog has focus.
    DeviceSetSpeedButton->setDefault(true);
    connect(DeviceSetSpeedButton, &QPushButton::clicked, this, &QDialog::accept);

    LMDSysURLLabel1 = MakeLink(this, "LMDSysURLLabel1", QString::fromLatin1(kSiteUrl), QStringLiteral("Сайт"), 139);
    LMDSysURLLabel2 =
        MakeLink(this, "LMDSysURLLabel2", QString::fromLatin1(kMailUrl), QStringLiteral("Поддержка"), 153);
}

void TAboutForm::ShowAbout()
{
    // Clearing first keeps repeated ShowAbout calls from piling up lines.
    AboutMemo->clear();
    // The version macro is joined to the literal at compile time, so it must expand to a string
    // literal.
    AboutMemo->append(QStringLiteral("Версия программы: " KESTRUNE_VERSION));
    AboutMemo->append(QStringLiteral("Kestrune: наладка измерительных преобразователей"));
    AboutMemo->append(QStringLiteral("Сайт: kestrune.example.org, почта: support@kestrune.example.org"));
    AboutMemo->append(QStringLiteral("Телефон: указывается поставщиком"));
    AboutMemo->append(QStringLiteral("Адрес: указывается поставщиком"));
    // Focus on Ok lets Enter or Space close the box at once.
    DeviceSetSpeedButton->setFocus();
    RunModal();
}

void TAboutForm::RunModal()
{
    // Blocks until accept or reject; the result is discarded.
    exec();
}
