#pragma once

// The modal window "Таблица перемещения": the register relocation table of
// the current device (the device register each position of the remapped
// area reads), read from and written to the device, edited, and kept in a
// file of N little-endian 16-bit values without header.
//
// Every exchange goes through a copy of the current device, deleted after
// the command. The table lives in the grid only: each command converts the
// grid's texts anew, and the texts stay between openings.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QPushButton;
class TStringGrid;

class TRelocationTableForm : public QDialog
{
    Q_OBJECT

public:
    explicit TRelocationTableForm(QWidget *parent = nullptr);
    ~TRelocationTableForm() override;

    // Prepares the window for the current device and shows it modally.
    virtual void ShowForCurrentDevice();
    // The preparation alone: the table's size, first register and default
    // entry of the current device, the grid renumbered. False without a
    // device (the window is then not shown).
    bool PrepareForCurrentDevice();

    // One value per entry: a cell of digits only is its number (low 16
    // bits), anything else the register past the table.
    std::vector<std::uint16_t> GridToValues() const;
    void ValuesToGrid(const std::vector<std::uint16_t> &values);
    void EnableCommands(bool flag);

    // ---- Handlers ----

    void ReadButtonClick();
    void SetButtonClick();
    void LoadButtonClick();
    void SaveButtonClick();
    void ClearButtonClick();
    void FillButtonClick();

    // The file a save or load uses when the dialog gives no name.
    static std::string DefaultFilePath();

    int EntryCount = 0;
    int StartRegister = 0;
    int DefaultEntry = 513;

    TStringGrid *DataGrid;
    QPushButton *ReadButton;
    QPushButton *SetButton;
    QPushButton *LoadButton;
    QPushButton *SaveButton;
    QPushButton *ClearButton;
    QPushButton *FillButton;

protected:
    virtual void RunModal();

private:
    // The dialog's name, or the default file when it gave an empty one;
    // empty when cancelled.
    static std::string ChosenFile(bool forSaving);
};

// The window that the program creates once at start (null before and after).
TRelocationTableForm *GlobalRelocationTableForm();
void SetGlobalRelocationTableForm(TRelocationTableForm *form);
