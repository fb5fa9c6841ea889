/*
 * Assembles the KX4123 frame on the common model frame. KX4123Layout turns off the read-once
 * button and the common data and time pages. The constructor links the director back to this
 * frame, puts the data page into ModelContent, adds the three option groups, and adds the
 * thermocouple table page with its loader. ModelAllowsPage hides the common pages the module
 * lacks, and LoadOptionsPage appends the ADC range read to the common load.
 */
#include "frames/kx/kx4123_frame.h"

#include "frames/kx/kx4123_commands.h"
#include "frames/kx/kx4123_data_page.h"
#include "frames/kx/kx4123_form_director.h"
#include "frames/kx/kx4123_table_page.h"
#include "frames/data/visual_device_data_director.h"

#include <QGroupBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

KXModelFrameLayout KX4123Layout()
{
    KXModelFrameLayout layout;
    layout.InstanceName = "KX4123Frame1";
    layout.ModelPageCaption = "Данные";
    layout.ReadOnceButton = false;
    layout.DataPage = false;
    layout.TimePage = false;
    return layout;
}

} // namespace

TKX4123Frame::TKX4123Frame(QWidget *parent)
    : TKXModelFrame(parent, KX4123Layout(), std::make_unique<TDeviceDataTypeVectorForKXFrame>(),
                    std::make_unique<TVisualDeviceFormDirectorKX4123>())
{
    // The director reaches the data page through this frame pointer.
    KX4123Director().SetKX4123Frame(this);
    // This frame's loop button names what it reads from the start.
    ReadDataFormLoopButton->setToolTip(QString::fromUtf8(kReadInLoopText));

    DataPage = new TKX4123DataPage(ModelContent);
    DataPage->setObjectName(QStringLiteral("KX4123DataPage"));
    // ModelContent may have no vertical layout yet; in that case one is created for it.
    auto *content = qobject_cast<QVBoxLayout *>(ModelContent->layout());
    if (!content)
        content = new QVBoxLayout(ModelContent);
    content->addWidget(DataPage);

    OptionGroups = new TKX4123OptionGroups(OptionSubTabSheet);
    AddOptionGroup(OptionGroups->ADCModeGroup);
    AddOptionGroup(OptionGroups->PasswordGroup);
    AddOptionGroup(OptionGroups->FilterGroup);

    TermoparaTableTabSheet = new TKX4123TablePage(DevicePageControl);
    AddMainPage(KX4123PageTag::ThermocoupleTable, TermoparaTableTabSheet, QStringLiteral("Таблица термопары"));
    // The page starts empty each time it comes forward.
    SetPageLoader(KX4123PageTag::ThermocoupleTable, [this] { TermoparaTableTabSheet->ClearGridToolButtonClick(); });
    ApplyVisibility();
}

TKX4123Frame::~TKX4123Frame()
{
    // The form director's worker fills this frame's controls: it ends first.
    ShutDownEngines();
}

TVisualDeviceFormDirectorKX4123 &TKX4123Frame::KX4123Director()
{
    // The cast holds because the constructor handed the base a TVisualDeviceFormDirectorKX4123 as
    // its form director.
    return static_cast<TVisualDeviceFormDirectorKX4123 &>(FormDirector);
}

void TKX4123Frame::LoadOptionsPage()
{
    TKXModelFrame::LoadOptionsPage();
    OptionGroups->LoadADCMode();
}

bool TKX4123Frame::ModelAllowsPage(int tag) const
{
    switch (tag) {
    case KXModelPageTag::Data:
    case KXModelPageTag::Journals:
    case KXModelPageTag::Settings:
    case KXModelPageTag::Time:
        return false;
    default:
        return true;
    }
}
