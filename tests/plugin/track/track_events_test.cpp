/*
 * Covers the event objects that TrackMgr's factories build, checking each event's name and its
 * compact JSON. The first argument chooses update over install: install events carry the source
 * text, while update events carry update_source instead. Uninstall events carry the two deletion
 * flags. Every event also writes action, extend, reason and result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin/track/TrackEvents.h"
#include "plugin/track/TrackMgr.h"

namespace {
struct EventCase {
  const char* label;
  std::shared_ptr<VKS_TRACK_DELEGATE::INAction> event;
  const char* eventName;
  const char* json;
};

TEST(TrackEventsTest, EachEventWritesItsKindsKeysAndTheRecordsKeys) {
  auto& mgr = TrackMgr::GetInstance();
  // 2^32 + 1: the factories take the low 32 bits, the cancel event keeps all of them.
  const int64_t wide = 4294967297LL;
  const std::string source = "orrindel_normal_install";
  // Going by the expected JSON, the fourth argument becomes update_source and the sixth becomes
  // package_type. For example, the update show call (…, 2, source, 1) writes update_source 2 and
  // package_type 1.
  const EventCase cases[] = {
      {"install show", mgr.MakeShowPageEvent(false, "1.0", static_cast<int32_t>(wide), 1, source, 2),
       "orrindel_install",
       R"({"action":"page_install","dest_app_version":"1.0","dest_app_version_code":1,"extend":"",)"
       R"("package_type":2,"reason":"","result":0,"source":"orrindel_normal_install"})"},
      {"install start", mgr.MakeStartEvent(false, "1.0", 7, 1, source, 1), "orrindel_install",
       R"({"action":"click_install_start","dest_app_version":"1.0","dest_app_version_code":7,"extend":"",)"
       R"("package_type":1,"reason":"","result":0,"source":"orrindel_normal_install"})"},
      {"install finish", mgr.MakeFinishEvent(false, "1.0", -3, 1, source, 1), "orrindel_install",
       R"({"action":"get_install_result","dest_app_version":"1.0","dest_app_version_code":-3,"extend":"",)"
       R"("package_type":1,"reason":"","result":0,"source":"orrindel_normal_install"})"},
      {"install open", mgr.MakeOpenEvent(false, "1.0", 7, 1, source, 1), "orrindel_install",
       R"({"action":"click_install_open","dest_app_version":"1.0","dest_app_version_code":7,"extend":"",)"
       R"("package_type":1,"reason":"","result":0,"source":"orrindel_normal_install"})"},
      {"install cancel",
       [&] {
         // The cancel event is built directly with a 64-bit code, and result and reason are set on
         // it afterwards.
         auto cancel = std::make_shared<CTrackInstallerCancel>("1.0", wide, source, 1);
         cancel->result = -1;
         cancel->reason = "click installer close.";
         return cancel;
       }(),
       "orrindel_install",
       R"({"action":"cancel_install","dest_app_version":"1.0","dest_app_version_code":4294967297,"extend":"",)"
       R"("package_type":1,"reason":"click installer close.","result":-1,"source":"orrindel_normal_install"})"},
      {"update show", mgr.MakeShowPageEvent(true, "2.0", static_cast<int32_t>(wide), 2, source, 1),
       "orrindel_update",
       R"({"action":"page_update","dest_app_version":"2.0","dest_app_version_code":1,"extend":"",)"
       R"("package_type":1,"reason":"","result":0,"update_source":2})"},
      {"update start", mgr.MakeStartEvent(true, "2.0", 9, 1, source, 2), "orrindel_update",
       R"({"action":"click_orrindel_update_launcher","dest_app_version":"2.0","dest_app_version_code":9,)"
       R"("extend":"","package_type":2,"reason":"","result":0,"update_source":1})"},
      {"update finish", mgr.MakeFinishEvent(true, "2.0", 9, 1, source, 1), "orrindel_update",
       R"({"action":"get_orrindel_update_result","dest_app_version":"2.0","dest_app_version_code":9,)"
       R"("extend":"","package_type":1,"reason":"","result":0,"update_source":1})"},
      {"update open", mgr.MakeOpenEvent(true, "2.0", 9, 1, source, 1), "orrindel_update",
       R"({"action":"click_orrindel_update_open","dest_app_version":"2.0","dest_app_version_code":9,)"
       R"("extend":"","package_type":1,"reason":"","result":0,"update_source":1})"},
      {"uninstall show", mgr.MakeUninstallShowPageEvent(1, 0), "orrindel_uninstall",
       R"({"action":"page_uninstall","del_game_data":0,"del_user_info":1,"extend":"","reason":"","result":0})"},
      {"uninstall start", mgr.MakeUninstallStartEvent(0, 1), "orrindel_uninstall",
       R"({"action":"click_uninstall_start","del_game_data":1,"del_user_info":0,"extend":"","reason":"",)"
       R"("result":0})"},
      {"uninstall cancel", mgr.MakeUninstallCancelEvent(1, 1), "orrindel_uninstall",
       R"({"action":"uninstall_cancel","del_game_data":1,"del_user_info":1,"extend":"","reason":"","result":0})"},
      {"uninstall finish", mgr.MakeUninstallFinishEvent(0, 0), "orrindel_uninstall",
       R"({"action":"get_uninstall_result","del_game_data":0,"del_user_info":0,"extend":"","reason":"",)"
       R"("result":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A null event stops the whole test, since the dereferences below would otherwise crash.
    ASSERT_NE(c.event, nullptr);
    EXPECT_EQ(c.event->eventName, c.eventName);
    // dump() without an indent gives compact text with the keys in ascending order, so each
    // expected string lists its keys alphabetically.
    EXPECT_EQ(c.event->toJson().dump(), c.json);
  }
}

TEST(TrackEventsTest, ReadingKeepsTheRecordsReader) {
  const auto event = TrackMgr::GetInstance().MakeUninstallStartEvent(1, 0);
  // fromJson returns true and takes result and reason, yet keeps del_user_info at the factory's 1
  // even though the JSON holds 0.
  ASSERT_TRUE(event->fromJson(nlohmann::json{{"result", 5}, {"reason", "r"}, {"del_user_info", 0}}));
  EXPECT_EQ(event->result, 5);
  EXPECT_EQ(event->reason, "r");
  // The field lives on CTrackUninstallerStart, so the cast depends on the factory returning that
  // type.
  EXPECT_EQ(static_cast<CTrackUninstallerStart&>(*event).del_user_info, 1);
}
}  // namespace
