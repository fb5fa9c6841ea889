#pragma once

// A round indicator of one bit (an input, a TU output, a state-word flag):
// lit when the bit is set. Its state is kept in the "lampOn" property too,
// so that tests and style sheets can ask for it.

#include <QWidget>

#include <cstdint>

class TLamp : public QWidget
{
    Q_OBJECT

public:
    explicit TLamp(QWidget *parent = nullptr);

    void SetOn(bool on);
    bool IsOn() const { return on_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool on_ = false;
};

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
