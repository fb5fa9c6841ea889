#pragma once

// The page of the "Сетевые порты" root: searches the network for other
// computers that share their serial ports, lists each with the ports it
// offers, attaches a whole server or single ports as network ports of the
// device tree, removes them all again, and switches this computer's own
// port-sharing server on or off. A computer either serves its ports or uses
// other computers' ports: attaching stops the local server, and the server
// cannot be switched on while network ports exist.

#include <QWidget>

#include "shell/mdi_image_list.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// One entry of the server tree.
struct TVisualServerPortTreeObject
{
    virtual ~TVisualServerPortTreeObject() = default;
    void Reset() { *this = TVisualServerPortTreeObject(); }
    void MarkServer()
    {
        IsServer = 1;
        IsPort = 0;
    }
    void MarkPort()
    {
        IsServer = 0;
        IsPort = 1;
    }

    std::uint8_t IsServer = 0;
    std::uint8_t IsPort = 0;
    std::string ServerPath; // "\\" + server name
    std::string PortPath;   // server path + "\COM" + number; empty for a server
    std::int32_t PortNumber = 0;
    std::int32_t Index = 0;
};

// Fills the frame's server tree and moves the chosen ports into the device
// tree. The search pass runs on a worker and only gathers; the tree is
// built from what it found on the user-interface thread.
class TVisualNetPortViewDirector
{
public:
    struct FoundServer
    {
        std::string Name;
        std::vector<std::uint32_t> Ports;
    };

    TVisualNetPortViewDirector() = default;
    virtual ~TVisualNetPortViewDirector() = default;

    virtual void SetTreeView(QTreeWidget *tree) { tree_ = tree; }
    // One search pass (on the worker): the servers that answer and the
    // ports each shares, up to the first server without any. Returns 1
    // when stopped; the stop flag is set when the pass is complete.
    virtual int FillServers(std::atomic<std::uint8_t> *stop);
    // The pass itself. What it finds is kept apart from any frame, so a
    // worker that outlives its stop time-out never writes to a closed window.
    static int GatherServers(std::atomic<std::uint8_t> *stop);
    // Builds the tree from the last pass (user-interface thread).
    void ShowFoundServers();
    // Attaches the selected entry; false when nothing was attached.
    virtual bool AddSelected();
    virtual void AddNetPortToDeviceTree(int connectionIndex);
    virtual void AddServerNode(const TVisualServerPortTreeObject &entry);
    virtual void AddPortNode(const TVisualServerPortTreeObject &entry);
    virtual void SetStopFlag(std::atomic<std::uint8_t> *stop) { stop_ = stop; }
    virtual bool IsStopped() const { return stop_ != nullptr && stop_->load() != 0; }
    // False, the user told, while a reader still uses a network port.
    virtual bool ClearDeviceTreeNetPorts();
    virtual void Clear();
    virtual bool IsTreeEmpty() const;
    virtual bool NoNetPortsInDeviceTree() const;

    const std::vector<TVisualServerPortTreeObject> &Entries() const { return entries_; }

    // The role of a tree item that holds its entry's index.
    static constexpr int kEntryRole = 0x0100 + 10;

private:
    QTreeWidget *tree_ = nullptr;
    std::atomic<std::uint8_t> *stop_ = nullptr;
    // Entries are addressed by index, so appending never invalidates a node.
    std::vector<TVisualServerPortTreeObject> entries_;
};

class TNetPortFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TNetPortFrame(QWidget *parent = nullptr);
    ~TNetPortFrame() override;

    // The net-ports root was selected: state timer on, server tree empty.
    void Activate();
    virtual void StopTimer();
    static int SearchServersBody(void *user, std::atomic<std::uint8_t> *stop);

    // Handlers.
    void FindServerButton1Click();
    void SelectNetPortToolButton1Click();
    void NetPortTreeViewDblClick() { SelectNetPortToolButton1Click(); }
    void ClearNetPortToolButton1Click();
    void PipeServerStatToolButton1Click();
    void Timer1Timer();

    TVisualNetPortViewDirector &Director() { return director_; }

    QTabWidget *RzPageControl1;
    QWidget *ServersTabSheet;
    QTreeWidget *NetPortTreeView;
    QToolButton *FindServerButton;
    QToolButton *SelectNetPortToolButton;
    QToolButton *ClearNetPortToolButton;
    QToolButton *PipeServerStatToolButton;
    QToolButton *PepeServerActualState;
    QTimer *Timer1;

    static constexpr int kTimerMs = 600;
    static constexpr unsigned kSearchStopMs = 2600;
    static constexpr unsigned kServerStopMs = 3500;
    static constexpr unsigned kAfterAttachMs = 100;
    // Pictures of the state buttons.
    static constexpr int kServerOnImage = MdiImageList::kServerOn;
    static constexpr int kServerOffImage = MdiImageList::kServerOff;
    static constexpr int kServerActualImage = MdiImageList::kServerCaptured;
    static constexpr int kServerNotActualImage = MdiImageList::kServerNotCaptured;
    // Hints of the toolbar's command buttons.
    static constexpr const char *kFindServersHint = "Найти серверы сетевых портов в сети";
    static constexpr const char *kAttachHint = "Добавить порты выбранного сервера или выбранный порт в дерево устройств";
    static constexpr const char *kDetachHint = "Удалить все сетевые порты из дерева устройств";

private:
    void SetImage(QToolButton *button, int image, const char *hint);
    // The pictures and hints of the two state buttons.
    void ShowServerState();
    void StopServerWhenPortsAttached();

    TVisualNetPortViewDirector director_;
};
