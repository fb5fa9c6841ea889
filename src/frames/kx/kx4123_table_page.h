#pragma once

// The page "Таблица термопары" of the KX4123 frame: the module's
// thermocouple normalisation table as the user edits it (a name, a start
// temperature, a step and 256 values), read from the device, written to it
// and read back for comparison, saved to and loaded from a table file, and
// cleared. Device exchanges run on a private copy of the current device,
// holding its port lock for the whole exchange; the grid and the edits
// change only when a read or a load succeeded.

#include "frames/kx/kx4123_device.h"

#include <QWidget>

#include <string>

class QLineEdit;
class QToolButton;
class NumberEdit;
class TStringGrid;
class zvkTKX4123TemperatureTable;

class TKX4123TablePage : public QWidget
{
    Q_OBJECT

public:
    explicit TKX4123TablePage(QWidget *parent = nullptr);
    ~TKX4123TablePage() override;

    // The table commands of the toolbar.
    virtual void ReadThermocoupleTable();
    virtual void WriteThermocoupleTable();
    virtual void SaveThermocoupleTableToFile();
    virtual void LoadThermocoupleTableFromFile();
    // The table into the edits and the grid.
    virtual void ShowThermocoupleTable(const zvkTKX4123TemperatureTable &table);
    // The edits and the grid into the table; false, with a message for the
    // user, when the start or the step edit holds no number of its range.
    // Cells that hold no number are marked in the table, which then refuses
    // to be coded (and names the cell).
    virtual bool StoreThermocoupleTable(zvkTKX4123TemperatureTable &table, std::string &message);

    // Empty name, start and step 0, 256 numbered rows with empty values:
    // the state the page shows whenever it comes forward.
    void ClearGridToolButtonClick();
    // The check of a value as the user types it: an empty text and "-" pass
    // (the user may be starting a number); any other text that is no integer
    // is told, and the edited cell becomes the current cell again.
    void TermaParaTableGridSetEditText(int column, int row, const QString &text);

    QToolButton *ReadTermoParaTableToolButton;
    QToolButton *WriteTermoParaTableToolButton;
    QToolButton *ReadTermoParaTableFromFileToolButton;
    QToolButton *WriteTermoParaTableToFileToolButton;
    QToolButton *ClearGridToolButton;
    QLineEdit *TableNameEdit;
    NumberEdit *BeginTemperatureEdit;
    NumberEdit *TemperatureStepEdit;
    TStringGrid *TermaParaTableGrid;

private:
    // Grid rows with their headings and numbers, values left empty.
    void ResetGrid(int valueRows);
    void SetValueCell(int row, const QString &text);

    KX4123DeviceCopy device_;
};
