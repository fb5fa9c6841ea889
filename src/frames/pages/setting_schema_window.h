#pragma once

// The modal window "Схема": a picture of how setpoints switch a TU output
// (sixteen inputs through a NOT column into an AND and an OR block, joined
// in a gate whose output goes to the hold time).

#include <QDialog>
#include <QRect>
#include <QString>

class TfmShowSettingSchema : public QDialog
{
    Q_OBJECT

public:
    explicit TfmShowSettingSchema(QWidget *parent = nullptr);
    virtual void ShowSchema();
    // The box of the hold-time caption at the foot of the schema: as wide as
    // its text in the font in use, inside the window.
    QRect HoldBox() const;
    static QString HoldCaption();

protected:
    void paintEvent(QPaintEvent *event) override;
};
