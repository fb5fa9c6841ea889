#include "shell/glyph_status_pane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "shell/mdi_image_list.h"

GlyphStatusPane::GlyphStatusPane(QWidget *parent)
    : QWidget(parent), glyph_(new QLabel(this)), caption_(new QLabel(this)), fontColor_(palette().color(QPalette::WindowText))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    glyph_->setObjectName(QStringLiteral("Glyph"));
    glyph_->setFixedSize(MdiImageList::kSize, MdiImageList::kSize);
    caption_->setObjectName(QStringLiteral("Caption"));
    // Status texts come from devices and searches: never read them as markup.
    caption_->setTextFormat(Qt::PlainText);
    layout->addWidget(glyph_);
    layout->addWidget(caption_, 1);
}

void GlyphStatusPane::SetImageIndex(int index)
{
    // The busy animation changes the picture several times a second for as
    // long as a read runs: the list's shared pixmaps keep that from costing
    // memory.
    if (index == imageIndex_)
        return;
    imageIndex_ = index;
    glyph_->setPixmap(MdiImageList::Pixmap(index));
}

QString GlyphStatusPane::Caption() const
{
    return caption_->text();
}

void GlyphStatusPane::SetCaption(const QString &caption)
{
    caption_->setText(caption);
}

void GlyphStatusPane::SetFontColor(const QColor &color)
{
    fontColor_ = color;
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, color);
    caption_->setPalette(palette);
}

void GlyphStatusPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A style sheet on the status bar stops the pane's font from reaching
    // its labels on its own.
    if (event->type() == QEvent::FontChange)
        caption_->setFont(font());
}
