#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A status-bar pane with a picture of the shared image list and a caption in
// a colour of its own.
class GlyphStatusPane : public QWidget
{
    Q_OBJECT

public:
    explicit GlyphStatusPane(QWidget *parent = nullptr);

    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    QString Caption() const;
    void SetCaption(const QString &caption);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor &color);

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *glyph_;
    QLabel *caption_;
    int imageIndex_ = -1;
    QColor fontColor_;
};
