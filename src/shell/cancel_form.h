#pragma once

#include <cstdint>

#include <QWidget>

class QPushButton;
class QShowEvent;

// The small borderless form with the one button "Стоп" that stands beside a
// long operation while the main window is disabled. It has no parent window,
// so disabling the main window leaves it usable.
class TCancelForm : public QWidget
{
    Q_OBJECT

public:
    TCancelForm();

    // Shows the form (not modal) in the middle of the given window, or of the
    // screen without one.
    void ShowCentredOn(const QWidget *window);

    // "Стоп" handler.
    void RzButton1Click();

    // 1 after "Стоп" was pressed, 0 from the moment the form is shown.
    std::uint8_t StopPressed = 0;

    QPushButton *LMDButton1;

protected:
    // FormShow: clears StopPressed.
    void showEvent(QShowEvent *event) override;
};
