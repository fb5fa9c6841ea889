#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

// The about box: the program's version from the build and the publisher's
// contact lines.
class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *parent = nullptr);

    // Fills the text and shows the box modally.
    void ShowAbout();

    QTextEdit *AboutMemo;
    QPushButton *DeviceSetSpeedButton;
    QLabel *LMDSysURLLabel1;
    QLabel *LMDSysURLLabel2;

protected:
    // Runs the box modally; tests replace it so that nothing waits.
    virtual void RunModal();
};
