#pragma once

#include <QImage>
#include <QWidget>

// The surface of the vector diagram: shows the last picture handed to it,
// unscaled at its top-left corner, on black.
class TDiagramPaintBox : public QWidget
{
    Q_OBJECT

public:
    explicit TDiagramPaintBox(QWidget *parent = nullptr);

    // Takes the picture (Qt shares its pixels) and repaints.
    void SetPicture(const QImage &picture);
    const QImage &Picture() const { return picture_; }

signals:
    // The size changed; the owner draws again.
    void Resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage picture_;
};
