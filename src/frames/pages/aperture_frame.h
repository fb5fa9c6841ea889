#pragma once

// The pages of the sporadic and periodic apertures of an IEC 60870-5-101
// device: one row per data type that has an aperture of the page's kind
// (name, information object address, value). The values are read from the
// device, written with a read-back check, cleared, and saved to or loaded
// from a file of 12-byte records. The user edits values only: rows come from
// the device's type list or from a file.

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QTableWidget;
class QToolButton;
class zvkTApplicationLayer;

class TfrmTAppertureFrame : public QWidget
{
    Q_OBJECT

public:
    // kind: 1 sporadic, 2 periodic.
    TfrmTAppertureFrame(int kind, const char *objectName, const char *valueTitle, const char *defaultFileName,
                        QWidget *parent);

    // Called whenever the page is shown: the table rebuilt from the device's
    // type list, values 0. True.
    virtual bool Activate();
    virtual bool FillTable();

    void ReadToolButtonClick();
    void WriteToolButtonClick();
    void ClearToolButtonClick();
    void SaveFileToolButtonClick();
    void ReadFileToolButtonClick();

    int Kind() const { return kind_; }
    // The value of a row as shown (0 for text that is not a number).
    int RowValue(int row) const;
    std::int32_t RowAddress(int row) const;

    QTableWidget *AppertureTableGrid;
    QToolButton *ReadToolButton;
    QToolButton *WriteToolButton;
    QToolButton *ClearToolButton;
    QToolButton *SaveFileToolButton;
    QToolButton *ReadFileToolButton;

private:
    zvkTApplicationLayer *Layer() const;
    // The data types with an aperture of this page's kind.
    bool TypeList(zvkTApplicationLayer &layer, std::vector<std::int32_t> &types) const;
    void AddRow(const std::string &name, std::int32_t address, int value);
    void SetRowValue(int row, int value);
    std::string ChosenFile(bool save) const;

    int kind_;
    std::string defaultFileName_;
};

class TfrmTSporadicAppertureFrame : public TfrmTAppertureFrame
{
    Q_OBJECT

public:
    explicit TfrmTSporadicAppertureFrame(QWidget *parent = nullptr);
};

class TfrmTPeriodicAppertureFrame : public TfrmTAppertureFrame
{
    Q_OBJECT

public:
    explicit TfrmTPeriodicAppertureFrame(QWidget *parent = nullptr);
};
