#pragma once

// The frames of the discrete-input modules KX4107 (eight inputs) and KX4109
// (six inputs, three TU outputs, sixteen setpoints): the "Входы" page with
// the input and input-change lamps, the counters and the device time; the
// "Дребезг контактов" sub-page with the contact-bounce times and the
// reading method; the TS counter reset and the journal's input mask among
// the options; on the KX4109 the setpoint page.

#include "frames/kx/kx_model_data_director.h"
#include "frames/kx/kx_model_frame.h"

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;
class TLamp;
class TSettingFrame;
class TVisualDeviceFormDirectorKX4107;

class TKX4107Frame : public TKXModelFrame
{
    Q_OBJECT

public:
    explicit TKX4107Frame(QWidget *parent = nullptr);
    ~TKX4107Frame() override;

    static constexpr int kMaxInputs = 8;

    // The number of inputs the model has.
    int InputCount() const { return inputCount_; }
    // The lamps of the model's inputs, input 1 first.
    std::vector<TLamp *> InputLamps() const;
    std::vector<TLamp *> InputChangeLamps() const;
    // Numbers the counter rows of the model's inputs and zeroes them.
    void ResetCountersGrid();
    // The selected reading method (0 "Прямой", 1 "Дребезг").
    int ReadTypeIndex() const;
    void SetReadTypeIndex(int index);

    TDeviceDataTypeVectorFor4107Frame &InputDirector();

    // ---- Handlers ----

    void ReadToolButtonClick();
    void WriteToolButtonClick();
    void SetInputJornalMaskButtonClick();
    void GetInputJornalMaskButtonClick();
    void ClearTCCountButtonClick();

    // ---- Controls ----

    QLineEdit *DeviceTimeEdit;
    std::array<TLamp *, kMaxInputs> D{};
    std::array<TLamp *, kMaxInputs> ChangeD{};
    TStringGrid *CountGrid;

    QWidget *ContactTrillTimeTabSheet;
    QToolButton *ReadToolButton;
    QToolButton *WriteToolButton;
    QGroupBox *BoxStatusKX;
    std::array<QDoubleSpinBox *, kMaxInputs> DInNoiseTime{};
    QGroupBox *ReadType;

    QPushButton *ClearTCCountButton;
    QGroupBox *InputMaskCheckGroup;
    std::array<QCheckBox *, kMaxInputs> InputMaskBoxes{};
    QPushButton *SetInputJornalMaskButton;
    QPushButton *GetInputJornalMaskButton;

protected:
    TKX4107Frame(QWidget *parent, const KXModelFrameLayout &layout, int inputCount,
                 std::unique_ptr<TDeviceDataTypeVectorFor4107Frame> dataDirector,
                 std::unique_ptr<TVisualDeviceFormDirectorKX4107> formDirector);

    void PrepareModelPage() override { ResetCountersGrid(); }

private:
    void BuildInputsPage();
    void BuildBouncePage();
    void BuildOptionGroups();

    int inputCount_;
    QButtonGroup *readTypeButtons_ = nullptr;
};

class TKX4109Frame : public TKX4107Frame
{
    Q_OBJECT

public:
    explicit TKX4109Frame(QWidget *parent = nullptr);
    ~TKX4109Frame() override;

    TSettingFrame *SettingFrame1;
};
