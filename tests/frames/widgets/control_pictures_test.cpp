// The pictures of the frames' tool buttons: one picture, one meaning. Every
// command shows the picture of what it does, the pictures of different
// meanings differ, and a button shows the very picture its index names.

#include "frames/kx/kx4105_frame.h"
#include "frames/kx/kx4107_frame.h"
#include "frames/kx/kx4123_frame.h"
#include "frames/kx/kx4136_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/widgets/control_images.h"
#include "shell/mdi_image_list.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QToolButton>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// What a picture of the large list means, and the commands (by their hint,
// or by name where a button has none) that show it.
struct Meaning
{
    const char *name;
    std::set<int> pictures; // a tool button's and a pop-up menu's picture of one meaning
    std::set<std::string> commands;
};

const std::vector<Meaning> &Meanings()
{
    namespace L = MdiLargeImageList;
    static const std::vector<Meaning> meanings = {
        {"read once",
         {L::kReadOnce},
         {"Читать один раз", "Читать журнал", "Читать конфиг", "Читать конфиг профилей", "Читать уставки",
          "Читать данные", "Читать конфигурацию", "Прочитать время", "Получить тип устройства",
          "Прочитать таблицу термопары", "Читать"}},
        {"read in a loop",
         {L::kReadInLoop},
         {"Читать в цикле", "Читать данные в цикле", "Старт записи в журнал профилей"}},
        {"stop a loop", {L::kStopReading, L::kStop}, {"Окончание записи в журнал профилей"}},
        {"TU output", {L::kSetTU}, {"Установка ТУ"}},
        {"latch the device's values", {L::kFixData}, {"Фиксировать данные"}},
        {"write to the device",
         {L::kWriteToDevice},
         {"Писать конфиг", "Писать конфиг профилей", "Писать уставки", "Писать конфигурацию", "Записать время",
          "Записать таблицу термопары", "Писать данные", "Писать"}},
        {"clear the page, sending nothing", {L::kClearPage}, {"Очистика", "Очистить все", "Очистить таблицу"}},
        {"erase in the device", {L::kEraseOnDevice}, {"Очистить журнал"}},
        {"read what the device tells about a thing", {L::kReadInfo}, {"Читать информацию о журнале"}},
        {"show a diagram", {L::kShowSchema}, {"Показать схему уставок"}},
        {"set a password",
         {L::kPassword},
         {"Установить пароль журнала", "Установить пароль на уставки", "Установить пароль на кофиг профилей"}},
        {"load from a file", {L::kReadFile}, {"Читать из файла", "Прочитать таблицу термопары из файла"}},
        {"save to a file",
         {L::kSaveFile},
         {"Запись в файл", "SaveToFileButton", "Записать таблицу термапры в фаил"}},
        {"print", {L::kPrint}, {"Печать журнала"}},
    };
    return meanings;
}

QImage Picture(const QIcon &icon)
{
    return icon.pixmap(QSize(MdiLargeImageList::kSize, MdiLargeImageList::kSize), 1.0)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

class ControlPicturesTest : public TempSettingsTest
{
protected:
    ControlPicturesTest()
    {
        auto common = std::make_unique<TCommon7702DeviceFrame>();
        AddConfigurationPages(*common);
        frames.push_back(std::move(common));
        frames.push_back(std::make_unique<TKX4105Frame>());
        frames.push_back(std::make_unique<TKX4107Frame>());
        frames.push_back(std::make_unique<TKX4109Frame>());
        frames.push_back(std::make_unique<TKX4123Frame>());
        frames.push_back(std::make_unique<Tkx4136Frame>());
    }

    std::vector<std::unique_ptr<QWidget>> frames;
};

} // namespace

// Each tool button of every frame shows the picture of its command's
// meaning, as the list draws it: no hint stands under another meaning's
// picture, and no button paints over its picture with another.
TEST_F(ControlPicturesTest, EveryCommandShowsThePictureOfWhatItDoes)
{
    int buttons = 0;
    for (const auto &frame : frames) {
        for (QToolButton *button : frame->findChildren<QToolButton *>()) {
            const int picture = ControlImage(button);
            if (picture < 0)
                continue; // not a picture of the list: the tab bars' scroll arrows
            ++buttons;
            const std::string command =
                button->toolTip().isEmpty() ? button->objectName().toStdString() : button->toolTip().toStdString();
            SCOPED_TRACE(frame->objectName().toStdString() + " " + button->objectName().toStdString() + " \"" +
                         command + "\"");
            const Meaning *meaning = nullptr;
            for (const Meaning &m : Meanings())
                if (m.pictures.count(picture) != 0)
                    meaning = &m;
            ASSERT_NE(meaning, nullptr) << "picture " << picture << " means nothing";
            EXPECT_EQ(meaning->commands.count(command), 1u)
                << "shows the picture of \"" << meaning->name << "\", which is not what it does";
            EXPECT_EQ(Picture(button->icon()), Picture(MdiLargeImageList::Icon(picture)))
                << "paints another picture over the one of its meaning";
        }
    }
    EXPECT_GT(buttons, 30) << "the frames' toolbars were found";
}

// Pictures of different meanings never look alike; the two of one meaning
// (the stop of a tool button and of a pop-up menu) may.
TEST_F(ControlPicturesTest, PicturesOfDifferentMeaningsDiffer)
{
    std::map<int, const char *> meaningOf;
    for (const Meaning &meaning : Meanings())
        for (int picture : meaning.pictures)
            meaningOf[picture] = meaning.name;
    for (auto a = meaningOf.begin(); a != meaningOf.end(); ++a) {
        const QImage first = Picture(MdiLargeImageList::Icon(a->first));
        ASSERT_FALSE(first.isNull()) << a->second;
        for (auto b = std::next(a); b != meaningOf.end(); ++b) {
            if (std::string(a->second) != b->second) {
                EXPECT_NE(first, Picture(MdiLargeImageList::Icon(b->first)))
                    << "\"" << a->second << "\" looks like \"" << b->second << "\"";
            }
        }
    }
}
