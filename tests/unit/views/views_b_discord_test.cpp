/*
 * Checks the Discord card and the worker that feeds it, with a local HTTP server answering the
 * requests. Widget replies are files in the server's folder; building the card hands the
 * configured guild to the worker, a pass fetches it into app.discord, and the next card build
 * shows that record. Passes take the time as a number, so the one-minute interval is tested
 * without waiting, and only one test runs the worker on a thread. The card tests fill app.discord
 * by hand and use no server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "qlm/profile.h"
#include "unit/support/http_test_server.h"
#include "unit/views/views_b_support.h"
#include "views/discord_widget.h"

namespace qlm::test {
namespace {

class DiscordWidgetTest : public OverlayViewsTest {
 protected:
  void SetUp() override {
    OverlayViewsTest::SetUp();
    worker.apiBase = server.Base();
    clock = 5'000'000;
  }
  // Serves body as the widget of guild.
  void Serve(const std::string& guild, const std::string& body) {
    // The folders mirror the path the worker requests, so guild 77 is api/guilds/77/widget.json; a
    // guild whose file is gone is answered with 404.
    const std::string path = server.Dir() + PathSeparator() + "api" + PathSeparator() + "guilds" +
                             PathSeparator() + guild + PathSeparator() + "widget.json";
    // ASSERT returns from this helper only; the calling test goes on after a failed write.
    ASSERT_TRUE(WriteFileAtomic(path, body.data(), body.size()));
  }
  void Request(const std::string& guild) {
    app.config.discordGuildId = guild;
    BuildDiscordCard(app);  // the card hands the guild to the worker
  }
  // True means the pass renewed the record, which includes clearing it after a failed fetch or a
  // refused id; false means that nothing was due.
  bool Pass() { return DiscordWidgetPass(app, worker, clock); }
  // Members(2) gives user1 online and user2 idle, without brackets, so that the caller sets the
  // list inside its own array.
  static std::string Members(int n) {
    std::string list;
    for (int i = 1; i <= n; ++i)
      list += std::string(i > 1 ? "," : "") + R"({"username": "user)" + std::to_string(i) +
              R"(", "status": ")" + (i % 2 ? "online" : "idle") + "\"}";
    return list;
  }

  HttpTestServer& server = HttpTestServer::Shared();
  DiscordWorkerState worker;
  std::int64_t clock = 0;
};

TEST_F(DiscordWidgetTest, AFetchFillsTheRecordWithSixMembersAtMost) {
  QLM_REQUIRE_HTTP_TEST_SERVER(server);
  struct Case {
    std::string guild, body;
    std::string name, invite;
    std::int32_t presence;
    std::size_t members;
  };
  // The first row has 40 members cut to 6 while the count stays 40. In the second a name of the
  // wrong type reads as empty, 12.9 becomes 12, and an object of members is read like an array. An
  // error object, a bare array, and strings in place of count and list leave the empty record,
  // whose count is -1.
  const std::vector<Case> cases = {
      {"4040",
       R"({"name": "Quilmora", "instant_invite": "https://discord.gg/q", "presence_count": 40, "members": [)" +
           Members(40) + "]}",
       "Quilmora", "https://discord.gg/q", 40, 6},
      {"1290", R"({"name": 5, "presence_count": 12.9, "members": {"a": {"username": "solo"}}})", "", "", 12,
       1},
      {"0000", R"({"code": 50004, "message": "Widget Disabled"})", "", "", -1, 0},
      {"0001", "[1, 2]", "", "", -1, 0},
      {"0002", R"({"presence_count": "7", "members": "none"})", "", "", -1, 0},
  };
  // The rows share one record, so a value left over from the row before would show up. The clock
  // stands still; it is the changed guild that makes each pass fetch.
  for (const Case& c : cases) {
    Serve(c.guild, c.body);
    Request(c.guild);
    EXPECT_TRUE(Pass()) << c.guild;
    const AppState::DiscordData& data = app.discord;
    EXPECT_EQ(data.guildName, c.name) << c.guild;
    EXPECT_EQ(data.inviteLink, c.invite) << c.guild;
    EXPECT_EQ(data.presenceCount, c.presence) << c.guild;
    EXPECT_EQ(data.members.size(), c.members) << c.guild;
  }
  Serve("4040", R"({"members": [)" + Members(8) + "]}");
  Request("4040");
  EXPECT_TRUE(Pass());
  ASSERT_EQ(app.discord.members.size(), 6u);
  EXPECT_EQ(app.discord.members[0].userName, "user1");
  EXPECT_EQ(app.discord.members[5].userName, "user6");
  EXPECT_EQ(app.discord.members[5].status, "idle");
}

TEST_F(DiscordWidgetTest, FetchesOnANewGuildThenOnceAMinute) {
  QLM_REQUIRE_HTTP_TEST_SERVER(server);
  EXPECT_FALSE(Pass()) << "no guild configured, nothing to fetch";
  Serve("77", R"({"name": "First", "presence_count": 3})");
  Serve("78", R"({"name": "Second", "presence_count": 4})");
  Request("77");
  EXPECT_TRUE(Pass());
  EXPECT_EQ(app.discord.guildName, "First");
  // 59999 ms after the fetch is still too early; one more makes the full 60000.
  clock += 59999;
  EXPECT_FALSE(Pass());
  clock += 1;
  // The guild's widget is gone in the meantime (404): the card loses its data.
  ASSERT_TRUE(RemoveFile(server.Dir() + PathSeparator() + "api" + PathSeparator() + "guilds" +
                         PathSeparator() + "77" + PathSeparator() + "widget.json"));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(app.discord.guildName, "");
  EXPECT_EQ(app.discord.presenceCount, -1);
  // No time has passed since the last fetch, so only the new guild can make this pass fetch.
  Request("78");
  EXPECT_TRUE(Pass()) << "a changed guild is fetched at once";
  EXPECT_EQ(app.discord.guildName, "Second");
  EXPECT_EQ(app.discord.presenceCount, 4);
  // An id that would lead elsewhere on the host is never requested, and clears the card.
  Request("77/../78");  // would read guild 78's widget
  EXPECT_TRUE(Pass());
  EXPECT_EQ(app.discord.guildName, "");
}

// The worker fetches as the card asks, and ends once told to stop (the launcher's close
// waits for it, so that the process never exits under it).
TEST_F(DiscordWidgetTest, TheWorkerFetchesUntilItIsToldToStop) {
  QLM_REQUIRE_HTTP_TEST_SERVER(server);
  Serve("79", R"({"name": "Worked", "presence_count": 5})");
  Request("79");
  std::atomic<bool> stop{false};
  std::thread worker([&] { DiscordWidgetWorker(app, server.Base(), stop); });
  // The worker writes the record on its own thread, so it is read under the lock while that thread
  // may run.
  const auto fetched = [&] {
    std::lock_guard<std::mutex> lock(app.discordLock);
    return app.discord.presenceCount == 5;
  };
  // Waits up to 1000 times 10 ms, ten seconds, and goes on either way, so that the worker is told
  // to stop even when the fetch never came.
  for (int i = 0; i < 1000 && !fetched(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  worker.join();  // a worker that never stops holds the test here until its time-out
  EXPECT_TRUE(fetched());
  EXPECT_EQ(app.discord.guildName, "Worked");
}

using DiscordCardTest = OverlayViewsTest;

TEST_F(DiscordCardTest, CardShowsTheFetchedGuildEscaped) {
  app.config.discordGuildId = "1";
  app.discord.guildName = "Quil<mora>";
  app.discord.presenceCount = 12;
  // Bob's empty status must leave the bare class dc-m, and the quote in Cy's must not end the
  // class attribute.
  app.discord.members = {{"Ann & co", "online"}, {"Bob", ""}, {"Cy", "dnd\" x"}};
  BuildDiscordCard(app);
  EXPECT_TRUE(HasClass("discord", "on"));
  // The expected markup goes through the same parser and writer as the card, so that only the
  // content is compared, not its spelling.
  rml::Element scratch("div");
  scratch.SetInnerRML(
      "<div class=\"dc-head\"><div class=\"dc-badge\">Discord</div><div "
      "class=\"dc-name\">Quil&lt;mora&gt;</div></div>"
      "<div class=\"dc-online\"><span class=\"dc-dot\"></span><span>12 online</span></div>"
      "<div class=\"dc-members\"><div class=\"dc-m online\"><span class=\"st\"></span><span>Ann &amp; "
      "co</span></div>"
      "<div class=\"dc-m\"><span class=\"st\"></span><span>Bob</span></div>"
      "<div class=\"dc-m dnd&quot; x\"><span class=\"st\"></span><span>Cy</span></div></div>"
      "<div class=\"dc-join\" id=\"btn-discord\">Join our Discord</div>");
  EXPECT_EQ(Inner("discord"), scratch.GetInnerRML());
  EXPECT_EQ(app.discord.requestedGuildId, "1");
}

TEST_F(DiscordCardTest, CardNeedsAGuildOrAnAddressAndRebuildsOnlyOnChange) {
  struct Case {
    const char* guild;
    const char* url;
    bool on;
    const char* name;  // the dc-name text, null when there is no card
  };
  // An address alone or a guild alone is enough for a card. With no guild name fetched, the
  // heading falls back to Community.
  const std::vector<Case> cases = {
      {"", "https://discord.gg/x", true, "Community"},
      {"", "", false, nullptr},
      {"9", "", true, "Community"},
  };
  for (const Case& c : cases) {
    app.config.discordGuildId = c.guild;
    app.config.discordUrl = c.url;
    BuildDiscordCard(app);
    EXPECT_EQ(HasClass("discord", "on"), c.on) << c.guild << c.url;
    if (c.name) {
      EXPECT_NE(Inner("discord").find(std::string(">") + c.name + "<"), std::string::npos)
          << Inner("discord");
      EXPECT_EQ(Inner("discord").find("dc-online"), std::string::npos) << "no count while unknown";
    } else {
      EXPECT_EQ(Inner("discord"), "");
    }
  }
  // A rebuild would wipe out this marker: it must survive a call with unchanged data and go once
  // the count changes.
  Get("discord")->SetInnerRML("kept");
  BuildDiscordCard(app);
  EXPECT_EQ(Inner("discord"), "kept");
  app.discord.presenceCount = 0;
  BuildDiscordCard(app);
  EXPECT_NE(Inner("discord").find("<span>0 online</span>"), std::string::npos);
}

// A fetched invite wins over the configured address, and with neither the target is an empty
// string.
TEST_F(DiscordCardTest, JoinLeadsToTheInviteElseTheConfiguredAddress) {
  app.config.discordUrl = "https://discord.gg/fallback";
  EXPECT_EQ(DiscordJoinTarget(app), "https://discord.gg/fallback");
  app.discord.inviteLink = "https://discord.gg/live";
  EXPECT_EQ(DiscordJoinTarget(app), "https://discord.gg/live");
  app.discord.inviteLink.clear();
  app.config.discordUrl.clear();
  EXPECT_EQ(DiscordJoinTarget(app), "");
  EXPECT_EQ(DefaultDiscordApiBase(), std::string("https://") + profile::kDiscordApiHost);
}

}  // namespace
}  // namespace qlm::test
