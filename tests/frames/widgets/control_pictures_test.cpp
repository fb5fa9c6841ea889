// The pictures of the program's commands: one picture, one meaning. Every
// command, wherever it is given (a frame's tool button, the device window's
// toolbar, a menu, a pop-up menu, a shell's page, the cancel form) shows the
// picture of what it does; the pictures of different meanings differ in both
// lists and at both sizes; one meaning held by both lists looks the same in
// either.

#include "frames/frame_parts.h"
#include "frames/widgets/control_images.h"
#include "shell/application.h"
#include "shell/cancel_form.h"
#include "shell/device_window.h"
#include "shell/device_window_frames.h"
#include "shell/glyph_status_pane.h"
#include "shell/main_window.h"
#include "shell/mdi_image_list.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPixmap>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

enum class List { Small, Large };

struct Picture
{
    List list;
    int index;
};

// What a picture means, its pictures in the two lists, and the commands
// (by hint, by caption where a command has no hint, by name where it has
// neither) and status captions that show it.
struct Meaning
{
    const char *name;
    std::vector<Picture> pictures;
    std::set<std::string> commands;
};

const std::vector<Meaning> &Meanings()
{
    namespace S = MdiImageList;
    namespace L = MdiLargeImageList;
    constexpr List s = List::Small;
    constexpr List l = List::Large;
    static const std::vector<Meaning> meanings = {
        {"read once",
         {{l, L::kReadOnce}, {s, S::kReadOnce}},
         {"Читать один раз", "Читать журнал", "Читать конфиг", "Читать конфиг профилей", "Читать уставки",
          "Читать данные", "Читать конфигурацию", "Прочитать время", "Получить тип устройства",
          "Прочитать таблицу термопары", "Читать", "Создать график", "Прочитать  данные", "Обновить"}},
        {"read in a loop",
         {{l, L::kReadInLoop}, {s, S::kReadInLoop}},
         {"Читать в цикле", "Читать данные в цикле", "Чтение данных", "Чтение", "DataPopupMeny|Читать данные"}},
        // One command, given once: the device records on its own.
        {"start the device's own recording", {{l, L::kStartRecording}}, {"Старт записи в журнал профилей"}},
        {"stop a loop",
         {{l, L::kStopReading}, {l, L::kStop}, {s, S::kStopReading}},
         {"Окончание записи в журнал профилей", "Остановить чтение", "Стоп"}},
        {"TU output", {{l, L::kSetTU}}, {"Установка ТУ"}},
        {"latch the devices' values",
         {{l, L::kFixData}, {s, S::kFixData}},
         {"Фиксировать данные", "Фиксация данных", "Широковещательная фиксация данных"}},
        {"write to the device",
         {{l, L::kWriteToDevice}},
         {"Писать конфиг", "Писать конфиг профилей", "Писать уставки", "Писать конфигурацию", "Записать время",
          "Записать таблицу термопары", "Писать данные", "Писать"}},
        {"clear what a window shows, sending nothing",
         {{l, L::kClearPage}, {s, S::kClearLog}},
         {"Очистика", "Очистить все", "Очистить таблицу", "Очистить  окно полученых/переданных данных",
          "Очистить"}},
        {"erase in the device", {{l, L::kEraseOnDevice}}, {"Очистить журнал"}},
        {"read what the device tells about a thing", {{l, L::kReadInfo}}, {"Читать информацию о журнале"}},
        {"show a diagram", {{l, L::kShowSchema}}, {"Показать схему уставок"}},
        {"set a password",
         {{l, L::kPassword}},
         {"Установить пароль журнала", "Установить пароль на уставки", "Установить пароль на кофиг профилей"}},
        {"load from a file", {{l, L::kReadFile}}, {"Читать из файла", "Прочитать таблицу термопары из файла"}},
        {"save to a file",
         {{l, L::kSaveFile}},
         {"Запись в файл", "SaveToFileButton", "Записать таблицу термапры в фаил"}},
        {"print", {{l, L::kPrint}}, {"Печать журнала"}},
        {"a COM port kept open", {{l, L::kPortKeptOpen}}, {"Закрыть"}},
        {"a COM port opened for each exchange", {{l, L::kPortClosed}}, {"Открыть"}},
        {"move a chart back", {{l, L::kScrollLeft}}, {"Прокрутка влево"}},
        {"move a chart on", {{l, L::kScrollRight}}, {"Прокрутка вправо"}},
        {"the devices", {{s, S::kDevices}}, {"Устройства"}},
        {"ready", {{s, S::kReady}}, {"Готов"}},
        {"at work", {{s, S::kProcess}}, {"Процесс..."}},
        {"error", {{s, S::kError}}, {"Ошибка на линии"}},
        {"search the lines or the network",
         {{s, S::kSearch}},
         {"Поиск устройств", "Искать сетевые устройства", "Найти серверы сетевых портов в сети"}},
        {"search for ports", {{s, S::kPortScan}}, {"Поиск COM портов", "Рескан COM портов", "Поиск сетевых портов"}},
        {"search one address", {{s, S::kFindByAddress}}, {"Найти устройство по адресу"}},
        {"search fast for one device", {{s, S::kFastSearch}}, {"Быстрый поиск одного устройства"}},
        {"set the devices' clocks", {{s, S::kTimeSync}}, {"Синхронизация времени"}},
        {"help", {{s, S::kHelp}}, {"Помощь"}},
        {"tick every entry", {{s, S::kCheckAll}}, {"Выбрать все"}},
        {"clear every tick", {{s, S::kUncheckAll}}, {"Убрать все"}},
        {"a root or a port of a tree", {{s, S::kTreeRoot}}, {}},
        {"a selected root or port", {{s, S::kTreeRootOpen}}, {}},
        {"a device", {{s, S::kDeviceNode}}, {}},
        {"a selected device", {{s, S::kDeviceNodeSelected}}, {}},
        {"busy, first frame", {{s, S::kBusyFirst}}, {}},
        {"busy, second frame", {{s, S::kBusyFirst + 1}}, {}},
        {"busy, third frame", {{s, S::kBusyFirst + 2}}, {}},
        {"busy, last frame", {{s, S::kBusyLast}}, {}},
        {"the port-sharing server runs", {{s, S::kServerOn}}, {"Состояние сервера сетевых портов ВКЛ"}},
        {"the port-sharing server is off", {{s, S::kServerOff}}, {"Состояние сервера сетевых портов ВЫКЛ"}},
        {"the server holds the network's place", {{s, S::kServerCaptured}}, {"Сервер сетевых портов актуален захватил сеть"}},
        {"the server does not hold the place", {{s, S::kServerNotCaptured}}, {"Сервер сетевых портов не актуален в сети"}},
        {"attach network ports to the tree",
         {{s, S::kAttachNetPorts}},
         {"Добавить порты выбранного сервера или выбранный порт в дерево устройств"}},
        {"remove the network ports from the tree",
         {{s, S::kDetachNetPorts}},
         {"Удалить все сетевые порты из дерева устройств"}},
        {"a port-sharing server", {{s, S::kNetServer}}, {}},
    };
    return meanings;
}

QIcon IconOf(const Picture &picture)
{
    return picture.list == List::Small ? MdiImageList::Icon(picture.index) : MdiLargeImageList::Icon(picture.index);
}

// What an icon shows at one edge, as the screen gets it.
QImage Look(const QIcon &icon, int edge)
{
    return icon.pixmap(QSize(edge, edge), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

constexpr int kEdges[] = {MdiImageList::kSize, MdiLargeImageList::kSize};

// One icon is one picture; two icons are one picture when they show the
// same pixels.
bool LooksLike(const QIcon &a, const QIcon &b, int edge)
{
    return a.cacheKey() == b.cacheKey() || Look(a, edge) == Look(b, edge);
}

// A command of the table by "where|command" (one text of two meanings: the
// pop-up menu's "Читать данные" reads in a loop, the "2TУ/2TC" page's button
// of that hint reads once), else by the command alone.
const Meaning *MeaningOfCommand(const std::string &command, const std::string &where = {})
{
    for (const std::string &key : {where + "|" + command, command})
        for (const Meaning &meaning : Meanings())
            if (meaning.commands.count(key) != 0)
                return &meaning;
    return nullptr;
}

// A command with a picture, as the user meets it.
struct Shown
{
    std::string where; // the name of the toolbar, page or menu that holds it
    std::string control;
    std::string command;
    QIcon icon;
    int index; // the picture's index the control claims, -1 when it claims none
};

// A command by its caption; one without (a tool button) by its hint, and
// one without either by its name.
std::string CommandOf(const QString &caption, const QString &hint, const QString &name)
{
    QString text = caption;
    text.remove(QLatin1Char('&'));
    if (!text.isEmpty())
        return text.toStdString();
    return hint.isEmpty() ? name.toStdString() : hint.toStdString();
}

// Qt's own controls (a toolbar's extension button, the window menu of an MDI
// child) are no commands of the program.
bool IsQtsOwn(const QObject *control)
{
    const QObject *owner = control->parent();
    if (qobject_cast<const QMenu *>(owner) != nullptr)
        owner = owner->parent();
    return control->objectName().startsWith(QLatin1String("qt_")) ||
           qobject_cast<const QMdiSubWindow *>(owner) != nullptr;
}

std::vector<Shown> CommandsWithPictures(const QWidget &root)
{
    std::vector<Shown> shown;
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        if (button->icon().isNull() || IsQtsOwn(button))
            continue;
        shown.push_back({button->parentWidget() ? button->parentWidget()->objectName().toStdString() : "",
                         button->objectName().toStdString(),
                         CommandOf(button->text(), button->toolTip(), button->objectName()), button->icon(),
                         ControlImage(button)});
    }
    for (QAction *action : root.findChildren<QAction *>()) {
        if (action->icon().isNull() || IsQtsOwn(action) || action->isSeparator())
            continue;
        // A menu's item by its caption: its hint is the long status text.
        shown.push_back({action->parent() ? action->parent()->objectName().toStdString() : "",
                         action->objectName().toStdString(),
                         CommandOf(action->text(), QString(), action->objectName()), action->icon(),
                         ControlImage(action)});
    }
    return shown;
}

// The whole program at its start, every frame of the device window built
// and the windows of the main menu and the profile charts open.
class ControlPicturesTest : public TempSettingsTest
{
protected:
    void SetUp() override
    {
        application.Show();
        PumpEventsFor(50ms);
        main = &application.MainWindow();
        window = qobject_cast<TDeviceForm *>(main->GetActiveMDIChild());
        ASSERT_NE(window, nullptr);
        for (const DeviceWindowFrameKind &kind : RegisteredDeviceWindowFrames())
            EXPECT_NE(window->Frame(kind.InstanceName), nullptr) << kind.InstanceName;
        main->DeviceDataMenuItem->trigger();
        main->COMHandSend->trigger();
        ASSERT_NE(main->OpenOrActivateChild(MdiChildTag::ProfileChartWindow, true), nullptr);
        PumpEventsFor(50ms);
    }

    Application application{ProgramParts()};
    // Message boxes (the chart window's, without a device) are answered by
    // the script.
    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    TMDIFrame *main = nullptr;
    TDeviceForm *window = nullptr;
};

} // namespace

// Each command shows the picture of its meaning, as the list draws it: no
// command stands under another meaning's picture, one command shows one
// picture wherever it is given, and no control claims one picture of the
// list while it shows another.
TEST_F(ControlPicturesTest, EveryCommandShowsThePictureOfWhatItDoes)
{
    std::vector<Shown> shown = CommandsWithPictures(*main);
    // The cancel form is a window of its own, beside the main window.
    for (Shown &control : CommandsWithPictures(application.CancelForm()))
        shown.push_back(std::move(control));
    std::set<std::string> controls;
    for (const Shown &control : shown) {
        SCOPED_TRACE(control.where + " " + control.control + " \"" + control.command + "\"");
        controls.insert(control.control);
        const Meaning *meaning = MeaningOfCommand(control.command, control.where);
        if (meaning == nullptr) {
            ADD_FAILURE() << "a command with a picture whose meaning is not known";
            continue;
        }
        const QIcon expected = IconOf(meaning->pictures.front());
        for (int edge : kEdges)
            EXPECT_TRUE(LooksLike(control.icon, expected, edge))
                << "shows another picture than the one of \"" << meaning->name << "\" at " << edge << " pixels";
        if (control.index >= 0) {
            bool claimed = false;
            for (const Picture &picture : meaning->pictures)
                claimed = claimed || picture.index == control.index;
            EXPECT_TRUE(claimed) << "claims picture " << control.index << ", not one of its meaning";
        }
    }
    EXPECT_GT(shown.size(), 60u) << "the program's commands were found";
    // The device window's toolbar and its menu, the main menu, the shell's
    // pages (a port's, the ports' root, the network ports', the error
    // counts') and a frame's toolbar were among them.
    for (const char *control :
         {"FindCOMToolButton", "FindDeviceToolButton", "FindDeviceByAddressToolButton", "RescanComPortsMenu", "N1",
          "N2", "N4", "N5", "DeviceMenu", "Help", "ComGlobalOpenBtn", "RzBitBtn3", "RzBitBtn4", "FindServerButton",
          "SelectNetPortToolButton", "ClearError", "OpenChemaToolButton", "FixDataToolButton", "StartToolButton",
          "LMDButton1"})
        EXPECT_EQ(controls.count(control), 1u) << control << " was not looked at";
}

// The status pane's pictures: at work is no loop of the user's, and the
// pane shows the very picture of its state.
TEST_F(ControlPicturesTest, TheStatusShowsThePictureOfItsState)
{
    struct Case
    {
        const char *caption;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"Готов", [&] { main->ShowReadyStatus(true, std::nullopt); }},
        {"Процесс...", [&] { main->ShowReadyStatus(false, std::nullopt); }},
        {"Ошибка на линии", [&] { main->ShowErrorStatus("Ошибка на линии"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        c.show();
        const Meaning *meaning = MeaningOfCommand(c.caption);
        ASSERT_NE(meaning, nullptr);
        QImage shown;
        for (const QLabel *label : main->MainGlyphStatus->findChildren<QLabel *>())
            if (!label->pixmap().isNull())
                shown = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, MdiImageList::Pixmap(meaning->pictures.front().index).toImage().convertToFormat(
                             QImage::Format_ARGB32))
            << meaning->name;
    }
}

// Pictures of different meanings never look alike, in either list and at
// either edge; the pictures of one meaning (the stop of a tool button and of
// a menu, the small and the large picture of reading in a loop) look the same.
TEST_F(ControlPicturesTest, OneMeaningOnePicture)
{
    for (auto a = Meanings().begin(); a != Meanings().end(); ++a) {
        SCOPED_TRACE(a->name);
        const QIcon first = IconOf(a->pictures.front());
        for (int edge : kEdges) {
            ASSERT_FALSE(Look(first, edge).isNull());
            for (const Picture &other : a->pictures)
                EXPECT_TRUE(LooksLike(first, IconOf(other), edge))
                    << "picture " << other.index << " of one meaning looks otherwise at " << edge << " pixels";
            for (auto b = std::next(a); b != Meanings().end(); ++b)
                for (const Picture &other : b->pictures)
                    EXPECT_FALSE(LooksLike(first, IconOf(other), edge))
                        << "looks like \"" << b->name << "\" at " << edge << " pixels";
        }
    }
}
