/*
 * Builds the RV7702 frame's configuration pages and registers the program-wide TU and
 * relocation-table windows. Each page is created here and added under its tag and caption, the
 * first two as main pages and the rest as option pages. Most pages also get a loader lambda under
 * the same tag that calls the page's own start method (Activate, Init or LoadOptionsPage). The
 * forms are entries of a name, a step that creates the window and stores it in a global, and a
 * step that deletes it and clears that global.
 */
#include "frames/pages/configuration_pages.h"

#include "frames/pages/aperture_frame.h"
#include "frames/rv7702/asdu_types_sub_page.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/common_jornal_frame.h"
#include "frames/pages/config_frame.h"
#include "frames/pages/device_info_frame.h"
#include "frames/rv7702/options_sub_page.h"
#include "frames/pages/profiles_config_frame.h"
#include "frames/pages/relocation_table_form.h"
#include "frames/pages/set_time_frame.h"
#include "frames/pages/setting_frame.h"
#include "frames/pages/set_tu_form.h"
#include "frames/rv7702/two_position_sub_page.h"
#include "shell/application.h"

void AddConfigurationPages(TCommon7702DeviceFrame &frame)
{
    auto *journals = new TfrmTCommonJornalFrame(&frame);
    frame.AddMainPage(Rv7702PageTag::Journals, journals, QStringLiteral("Журналы"));
    // The lambda captures the page pointer by value; the page was created with the frame as its
    // parent, so the pointer stays usable while the frame exists.
    frame.SetPageLoader(Rv7702PageTag::Journals, [journals] { journals->Activate(); });

    auto *settings = new TSettingFrame(&frame);
    frame.AddMainPage(Rv7702PageTag::Settings, settings, QStringLiteral("Уставки"));
    frame.SetPageLoader(Rv7702PageTag::Settings, [settings] { settings->Init(); });

    // "Опции" is the first option sub-page.
    auto *options = new TOptionsSubPage(frame);
    frame.AddOptionPage(Rv7702PageTag::OptionSubPage, options, QStringLiteral("Опции"));
    frame.SetPageLoader(Rv7702PageTag::OptionSubPage, [options] { options->LoadOptionsPage(); });

    auto *time = new TfrmTSetTimeFrame(&frame);
    // The time page is the only one here given an object name after construction; it is set before
    // the page is added to the frame.
    time->setObjectName(QStringLiteral("frmTSetTimeFrame1"));
    frame.AddOptionPage(Rv7702PageTag::Time, time, QStringLiteral("Время"));
    frame.SetPageLoader(Rv7702PageTag::Time, [time] { time->Activate(); });

    auto *config = new TfmmConfigFrame(&frame);
    frame.AddOptionPage(Rv7702PageTag::Config, config, QStringLiteral("Конфигурация"));
    frame.SetPageLoader(Rv7702PageTag::Config, [config] { config->Activate(); });

    auto *deviceInfo = new TfmmDeviceInfoFrame(&frame);
    frame.AddOptionPage(Rv7702PageTag::DeviceInfo, deviceInfo, QStringLiteral("Информация о устройстве"));
    frame.SetPageLoader(Rv7702PageTag::DeviceInfo, [deviceInfo] { deviceInfo->Activate(); });

    auto *sporadic = new TfrmTSporadicAppertureFrame(&frame);
    frame.AddOptionPage(Rv7702PageTag::SporadicApertures, sporadic, QStringLiteral("Спорадические данные"));
    frame.SetPageLoader(Rv7702PageTag::SporadicApertures, [sporadic] { sporadic->Activate(); });
    auto *periodic = new TfrmTPeriodicAppertureFrame(&frame);
    frame.AddOptionPage(Rv7702PageTag::PeriodicApertures, periodic, QStringLiteral("Периодические данные"));
    frame.SetPageLoader(Rv7702PageTag::PeriodicApertures, [periodic] { periodic->Activate(); });

    // Read only when the user asks: the pages show what was last read.
    frame.AddOptionPage(Rv7702PageTag::AsduTypes, new TAsduTypesSubPage(frame), QStringLiteral("Типы АСДУ "));
    frame.AddOptionPage(Rv7702PageTag::TwoPositionTUTC, new T2TUTCSubPage(frame), QStringLiteral("2TУ/2TC"));

    auto *profiles = new TTfmProfilesConfigFrame(&frame);
    frame.AddOptionPage(Rv7702PageTag::Profiles, profiles, QStringLiteral("Конфиг профилей"));
    frame.SetPageLoader(Rv7702PageTag::Profiles, [profiles] { profiles->Activate(); });
}

void AddConfigurationForms(ApplicationParts &parts)
{
    // Each entry pairs a create step, which stores the new window in its global, with a destroy
    // step that deletes it and then sets the global back to null, so no dangling pointer is left
    // behind.
    parts.Forms.push_back({"TSetTUForm", [] { SetGlobalSetTUForm(new TSetTUForm()); },
                           [] {
                               // If the global is null, delete does nothing, so the destroy step
                               // holds even when the window was never created.
                               delete GlobalSetTUForm();
                               SetGlobalSetTUForm(nullptr);
                           }});
    parts.Forms.push_back({"TRelocationTableForm", [] { SetGlobalRelocationTableForm(new TRelocationTableForm()); },
                           [] {
                               delete GlobalRelocationTableForm();
                               SetGlobalRelocationTableForm(nullptr);
                           }});
}
