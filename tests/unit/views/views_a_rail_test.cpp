/*
 * Checks how the running game clients are drawn as cards in "party" and as rows in "rail-clients",
 * together with the count and the add buttons. The tests put clients into the scripted manager,
 * call BuildClientsRail for one frame and compare the resulting markup with strings from Playing,
 * Waiting and Close. Further tests cover the signature that lets an unchanged frame skip
 * rebuilding, and the two-click close, whose armed slot is kept in the app state and runs out by
 * the stepped clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unit/views/views_a_support.h"
#include "views/clients_rail.h"

namespace qlm::test {
namespace {

class ClientsRail : public ViewsTest {
 protected:
  // An empty nick means the client has no character yet, and hasCharacter is derived from it here
  // so that the two cannot disagree. Such clients are expected as Waiting markup, whatever their
  // phase, level or class.
  static ClientSummary Client(std::int32_t slot, std::int32_t phase, const char* nick, std::int32_t level,
                              std::int32_t classId, bool current = false) {
    ClientSummary c;
    c.slot = slot;
    c.phase = phase;
    c.nick = nick;
    c.hasCharacter = *nick != 0;
    c.level = level;
    c.classId = classId;
    c.current = current;
    return c;
  }
};

// One client's markup in its two places: card is compared with "party", row with "rail-clients".
struct Expected {
  std::string card, row;
};

// A client with a character, and one still starting, as card and rail row.
Expected Playing(const char* slot, const char* states, const char* picture, const char* name,
                 const char* line, const std::string& close) {
  const std::string pic = std::string("<div class=\"pic ") + picture + "\"></div>";
  // The card starts with the close button, while the row has it between the text and the slot
  // number. Name and line are inserted as they are, so callers pass them already escaped.
  return {std::string("<div class=\"pf ") + states + "\" client=\"" + slot + "\">" + close + pic +
              "<div class=\"n\">" + name + "</div><div class=\"l\">" + line + "</div></div>",
          std::string("<div class=\"rc ") + states + "\" client=\"" + slot + "\">" + pic +
              "<div class=\"txt\"><div class=\"n\">" + name + "</div><div class=\"l\">" + line +
              "</div></div>" + close + "<div class=\"num\">" + slot + "</div></div>"};
}

// The status text takes the place of the name and "Client #" plus the slot that of the class line,
// so a client without a character can still be told apart.
Expected Waiting(const char* slot, const char* states, const char* status, const std::string& close) {
  const std::string pic =
      "<div class=\"pic pic-none\"><div class=\"wl\"></div><div class=\"sp\"></div></div>";
  const std::string line = std::string("<span class=\"wd\"></span>Client #") + slot;
  return {std::string("<div class=\"pf ") + states + "\" client=\"" + slot + "\">" + close + pic +
              "<div class=\"n\">" + status + "</div><div class=\"l\">" + line + "</div></div>",
          std::string("<div class=\"rc ") + states + "\" client=\"" + slot + "\">" + pic +
              "<div class=\"txt\"><div class=\"n\">" + status + "</div><div class=\"l\">" + line +
              "</div></div>" + close + "<div class=\"num\">" + slot + "</div></div>"};
}

std::string Close(const char* slot, bool armed = false) {
  // Arming changes both the class and the text but not the title, so the armed and the plain
  // button of one slot never match each other in a search.
  return std::string("<div class=\"cx") + (armed ? " armed" : "") + "\" close-client=\"" + slot +
         "\" title=\"Close client\">" + (armed ? "Close?" : "&#215;") + "</div>";
}

// Expected after the last card while fewer clients run than the limit allows and the gate is 0.
const std::string kAdd = "<div class=\"addpf\" id=\"btn-addclient\">+</div>";

TEST_F(ClientsRail, BuildsCardsRowsAndTheAddButton) {
  // The client's nick is "<Knight>", so the entities here prove that a nick is shown as text and
  // not parsed as markup.
  const Expected knight = Playing("0", "ingame on", "pic-dk", "&lt;Knight&gt;", "BK · lv 250", Close("0"));
  const Expected select = Waiting("2", "wait", "Selecting character", Close("2"));
  // Class 9 has no picture or short name, which leaves "pic-none" and nothing before the dot,
  // while the level is still shown.
  const Expected unknown = Playing("3", "ingame", "pic-none", "Odd", " · lv 7", Close("3"));
  const Expected wizard = Playing("1", "ingame", "pic-dw", "Mage", "SM · lv 1", Close("1"));
  struct Case {
    const char* name;
    std::vector<ClientSummary> clients;
    // A gate of 0 means a client may be started; the other values used here block adding but leave
    // the running clients drawn.
    std::int32_t maxInstances, gate;
    std::string party, rail, count;
    bool addOffered;
  };
  // A limit below one counts as one: with maxInstances 0 and no clients the count reads "0 / 1"
  // and adding is still offered. With three clients and a limit of 3 no slot is free, so the add
  // card is missing although the gate is 0.
  const std::vector<Case> cases = {
      {"none", {}, 3, 0, kAdd, "", "0 / 3", true},
      {"none while updating", {}, 3, 4, "", "", "0 / 3", false},
      {"three of three",
       {Client(0, 3, "<Knight>", 250, 1, true), Client(1, 3, "Mage", 1, 2), Client(2, 2, "", 0, 0)},
       3,
       0,
       knight.card + wizard.card + select.card,
       knight.row + wizard.row + select.row,
       "3 / 3",
       false},
      {"free slot",
       {Client(2, 2, "", 0, 4), Client(3, 3, "Odd", 7, 9)},
       3,
       0,
       select.card + unknown.card + kAdd,
       select.row + unknown.row,
       "2 / 3",
       true},
      {"free slot while banned", {Client(2, 2, "", 0, 4)}, 3, 2, select.card, select.row, "1 / 3", false},
      {"limit below one", {}, 0, 0, kAdd, "", "0 / 1", true},
  };
  for (const Case& c : cases) {
    clients.clients = c.clients;
    app.config.maxInstances = c.maxInstances;
    BuildClientsRail(app, c.gate);
    EXPECT_EQ(Inner("party"), Normal(c.party)) << c.name;
    EXPECT_EQ(Inner("rail-clients"), Normal(c.rail)) << c.name;
    EXPECT_EQ(Inner("rail-count"), c.count) << c.name;
    // The rail's own add button stays in the document and is switched by its "off" class, so it
    // has to agree with the add card, which comes and goes.
    EXPECT_EQ(Get("btn-rail-add")->IsClassSet("off"), !c.addOffered) << c.name;
  }
}

// Phase 3 without a nick still gives a waiting row, because the missing character decides the
// layout and the phase just picks the text. The unknown phase 9 falls back to the text of phase 0.
TEST_F(ClientsRail, StatusLinesFollowThePhase) {
  const std::vector<std::pair<std::int32_t, const char*>> phases = {{0, "Starting…"},
                                                                    {1, "Logging in"},
                                                                    {2, "Selecting character"},
                                                                    {3, "Entering the world"},
                                                                    {9, "Starting…"}};
  for (const auto& [phase, text] : phases) {
    clients.clients = {Client(5, phase, "", 0, 0)};
    BuildClientsRail(app, 0);
    EXPECT_EQ(Inner("rail-clients"), Normal(Waiting("5", "wait", text, Close("5")).row)) << phase;
  }
}

TEST_F(ClientsRail, RebuildsOnlyWhenSomethingShownChanged) {
  clients.clients = {Client(0, 3, "Knight", 250, 1), Client(1, 2, "", 0, 0)};
  BuildClientsRail(app, 0);
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  // The changes pile up, as nothing is reset between them, so an entry must differ from what the
  // earlier ones left behind. The last one alters no client: emptying the stored signature has to
  // be enough to force a rebuild.
  const std::vector<Change> changes = {
      {"level", [&] { clients.clients[0].level = 251; }},
      {"nick", [&] { clients.clients[0].nick = "Knight2"; }},
      {"phase", [&] { clients.clients[1].phase = 3; }},
      {"class", [&] { clients.clients[0].classId = 2; }},
      {"current", [&] { clients.clients[1].current = true; }},
      {"slot", [&] { clients.clients[1].slot = 4; }},
      {"limit", [&] { app.config.maxInstances = 5; }},
      {"language", [&] { ClearClientsRailSignature(app); }},
  };
  for (const Change& change : changes) {
    // Building once more before the change shows that an equal frame keeps its elements. Without
    // this step, code that rebuilt on every call would pass too.
    Tag("party");
    BuildClientsRail(app, 0);
    EXPECT_TRUE(StillTagged("party")) << "an equal frame rebuilt, before " << change.name;
    change.apply();
    BuildClientsRail(app, 0);
    EXPECT_FALSE(StillTagged("party")) << change.name;
  }
  Tag("party");
  // Two clients under a limit of 5 leave a free slot, so going from gate 0 to 1 removes the add
  // card. Going from 1 to 4 alters nothing on screen, so the signature must not depend on the
  // gate's number itself.
  BuildClientsRail(app, 1);
  EXPECT_FALSE(StillTagged("party")) << "gate";
  Tag("party");
  BuildClientsRail(app, 4);
  EXPECT_TRUE(StillTagged("party")) << "a gate that still is not ready changes nothing";
}

TEST_F(ClientsRail, CloseNeedsASecondClickWithinThreeSeconds) {
  clients.clients = {Client(0, 3, "Knight", 250, 1), Client(1, 3, "Mage", 1, 2)};
  // Each step moves the clock on, clicks a close button (or only draws a frame with -2), and
  // checks the armed slot, what was closed, and the armed button the frame shows.
  struct Step {
    std::int64_t advance;
    // Drawing without a click is -2 because -1 already stands for "nothing armed" in the next
    // field.
    std::int32_t click;
    std::int32_t armed;
    // Everything closed since the test began, not just in this step.
    std::vector<std::int32_t> closed;
  };
  const std::vector<Step> steps = {
      {0, 0, 0, {}},       // arms
      {2999, 0, -1, {0}},  // confirmed
      {10, 1, 1, {0}},     // arms
      {3000, 1, 1, {0}},   // too late: re-armed with a fresh time
      {1000, 0, 0, {0}},   // another slot re-arms for itself
      {2999, -2, 0, {0}},  // still armed on the frame just before the time runs out
      {1, -2, -1, {0}},    // and back to the cross at 3000 ms
      {0, 1, 1, {0}},     {2999, 1, -1, {0, 1}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    now += s.advance;
    if (s.click != -2) ClickCloseClient(app, s.click);
    // The frame itself drops an arming that has run out: step 6 has no click, yet the armed slot
    // goes from 0 to -1 once 2999 + 1 ms have passed since step 4.
    BuildClientsRail(app, 0);
    EXPECT_EQ(app.armedCloseSlot, s.armed) << "step " << i;
    EXPECT_EQ(clients.closed, s.closed) << "step " << i;
    // The scripted manager records a close but keeps the client listed, so a confirmed client must
    // be drawn with its plain cross again.
    for (const ClientSummary& client : clients.clients) {
      const std::string slot = std::to_string(client.slot);
      const bool armed = client.slot == s.armed;
      EXPECT_NE(Inner("party").find(Normal(Close(slot.c_str(), armed))), std::string::npos)
          << "step " << i << " slot " << slot;
    }
  }
}

TEST_F(ClientsRail, TheFrameCallOffersAddingOnlyWhenPlayIsReady) {
  app.updateState = UpdateStatus::kIdle;
  app.config.updatesBaseUrl.clear();
  session.online = false;
  // This overload works out the gate itself. Of the inputs set here, just session.online differs
  // between the two calls, so it alone accounts for the change.
  BuildClientsRail(app);
  // The test document starts with an add card inside "party", so an empty element shows that the
  // build took it out.
  EXPECT_EQ(Inner("party"), "");
  EXPECT_TRUE(Get("btn-rail-add")->IsClassSet("off"));
  session.online = true;
  BuildClientsRail(app);
  EXPECT_EQ(Inner("party"), Normal(kAdd));
  EXPECT_FALSE(Get("btn-rail-add")->IsClassSet("off"));
}

TEST_F(ClientsRail, NoManagerMeansNoClients) {
  SetGameClientsPort(nullptr);
  app.config.maxInstances = 2;
  BuildClientsRail(app, 0);
  EXPECT_EQ(Inner("party"), Normal(kAdd));
  EXPECT_EQ(Inner("rail-count"), "0 / 2");
  // Two clicks in a row would arm and then confirm if a manager were set; without one, neither may
  // leave a slot armed.
  ClickCloseClient(app, 3);
  ClickCloseClient(app, 3);
  EXPECT_EQ(app.armedCloseSlot, -1);
  app.document = nullptr;
  clients.clients = {Client(0, 3, "Knight", 250, 1)};
  SetGameClientsPort(&clients);
  BuildClientsRail(app, 0);
  // A signature kept from a frame that had no document to draw into could make a later build take
  // an unfilled document for up to date.
  EXPECT_TRUE(app.railSignature.empty());
}

}  // namespace
}  // namespace qlm::test
