#pragma once

// A round indicator of one bit (an input, a TU output, a state-word flag):
// lit when the bit is set. Its state is kept in the "lampOn" property too,
// so that tests and style sheets can ask for it. While the bit is not known
// (the device stopped answering) the lamp shows neither state: a hollow
// ring, and "lampOn" holds no value.

#include <QWidget>

#include <cstdint>

class TLamp : public QWidget
{
    Q_OBJECT

public:
    explicit TLamp(QWidget *parent = nullptr);

    void SetOn(bool on);
    bool IsOn() const { return on_ && known_; }
    // Neither on nor off until the next SetOn.
    void SetUnknown();
    bool IsKnown() const { return known_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool on_ = false;
    bool known_ = true;
};

// Shows every lamp as not known.
template <class Lamps>
void ShowLampsUnknown(const Lamps &lamps)
{
    for (TLamp *lamp : lamps)
        if (lamp)
            lamp->SetUnknown();
}

// Lights lamps[i] when bit i of the bits is set.
template <class Lamps>
void ShowLampBits(const Lamps &lamps, std::uint32_t bits)
{
    std::uint32_t bit = 1;
    for (TLamp *lamp : lamps) {
        if (lamp)
            lamp->SetOn((bits & bit) != 0);
        bit <<= 1;
    }
}
