#pragma once

// The modal window "Схема": a picture of how setpoints switch a TU output
// (sixteen inputs through a NOT column into an AND and an OR block, joined
// in a gate whose output goes to the hold time).

#include <QDialog>

class TfmShowSettingSchema : public QDialog
{
    Q_OBJECT

public:
    explicit TfmShowSettingSchema(QWidget *parent = nullptr);
    virtual void ShowSchema();

protected:
    void paintEvent(QPaintEvent *event) override;
};
