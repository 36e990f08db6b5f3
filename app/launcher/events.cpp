// The click handler: what a click means follows from the clicked element and its ancestors,
// the nearest one that carries a meaning deciding.
#include <cstdlib>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "app/launcher/launcher_shell.h"
#include "app/update_actions.h"
#include "game/game_client_manager.h"
#include "platform/launcher_instance.h"
#include "platform/launcher_window.h"
#include "views/clients_rail.h"
#include "views/discord_widget.h"
#include "views/home_view.h"
#include "views/language_views.h"
#include "views/overlay_views.h"
#include "views/rankings_view.h"

namespace qlm {

namespace {

// The whole value must be a decimal number: "12" gives 12, while "12px", an empty value or a
// missing attribute gives the fallback.
std::int32_t IntAttribute(const rml::Element& element, const char* name, std::int32_t fallback) {
  const std::string* value = element.FindAttribute(name);
  if (!value || value->empty()) return fallback;
  char* end = nullptr;
  const long parsed = std::strtol(value->c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<std::int32_t>(parsed) : fallback;
}

// Setting the class on every link, by comparing its page with the new one, also clears the mark
// from the link chosen before. Without a document the page change is still requested, but there
// are no links to mark.
void ShowPageAndMarkNav(AppState& app, const std::string& page) {
  ShowPage(app, page);
  if (!app.document) return;
  std::vector<rml::Element*> links;
  app.document->QuerySelectorAll(links, "#ribbon .nav a");
  for (rml::Element* link : links) link->SetClass("on", link->GetAttribute("page") == page);
}

// With no client running, the click starts one, or runs the update again if the gate reports that
// it failed. With clients running it starts nothing and only brings one to the front.
void Play(AppState& app, GameClientManager& clients) {
  const std::vector<ClientSummary> running = clients.ListClients();
  if (running.empty()) {
    if (PlayGate(app) == kPlayUpdateFailed) {
      RunUpdate(app);
    } else {
      clients.RequestPlay();
    }
    return;
  }
  // The current slot may not be among the running clients, so it is looked up first. With slots 2
  // and 5 listed in that order and 3 current, slot 2 gets the focus.
  const std::int32_t current = clients.CurrentSlot();
  for (const ClientSummary& client : running) {
    if (client.slot == current) {
      clients.FocusClient(current);
      return;
    }
  }
  clients.FocusClient(running.front().slot);
}

// The ids before the rank-class test; true when id was one of them.
bool HandleFirstIds(AppState& app, const std::string& id, GameClientManager& clients) {
  if (id == "btn-play") {
    Play(app, clients);
  } else if (id == "btn-addclient" || id == "btn-rail-add") {
    // Unlike Play, this asks for a further client even while others run.
    clients.RequestPlay();
  } else if (id == "btn-rail-home") {
    clients.ShowLauncherView();
  } else {
    return false;
  }
  return true;
}

// The ids after the rank-class test; true when id was one of them.
bool HandleLaterIds(AppState& app, const std::string& id, GameClientManager& clients) {
  if (id == "btn-discord") {
    const std::string address = DiscordJoinTarget(app);
    // Without an address nothing opens, yet the click still counts as handled and goes no further
    // up.
    if (!address.empty()) OpenWebAddress(address);
    return true;
  }
  if (id == "btn-quit-ok") {
    app.quitConfirmed = true;
    clients.Shutdown();
    if (LauncherWindow* window = LauncherWindow::Current()) window->RequestClose();
    return true;
  }
  // False here sends the caller on to the parent element.
  return HandleOverlayClick(app, id);
}

}  // namespace

// Walks from the clicked element towards the root and returns at the first match, so a close
// button nested in a client's entry closes that client instead of focusing it. On a single element
// the order of the tests decides.
void Events::ProcessEvent(rml::Event& event) {
  if (event.GetType() != "click") return;
  AppState& app = app_;
  GameClientManager& clients = clients_;
  for (rml::Element* element = event.GetTargetElement(); element; element = element->GetParentNode()) {
    if (const std::string* code = element->FindAttribute("lang-code")) {
      HandleFlagClick(app, *code);
      return;
    }
    if (element->HasAttribute("page")) {
      ShowPageAndMarkNav(app, element->GetAttribute("page", "home"));
      return;
    }
    if (element->HasAttribute("cls")) {
      ShowClass(app, element->GetAttribute("cls", "dk"), true);
      return;
    }
    // Tested before "client", so an element carrying both attributes closes. An unreadable slot is
    // passed on as -1.
    if (element->HasAttribute("close-client")) {
      ClickCloseClient(app, IntAttribute(*element, "close-client", -1));
      return;
    }
    if (element->HasAttribute("client")) {
      clients.FocusClient(IntAttribute(*element, "client", -1));
      return;
    }
    const std::string& id = element->GetId();
    if (HandleFirstIds(app, id, clients)) return;
    if (element->HasAttribute("rank-class")) {
      // The filter is stored before the rebuild, which gets only app; an unreadable value becomes
      // 0.
      app.rankClassFilter = IntAttribute(*element, "rank-class", 0);
      BuildRankings(app);
      return;
    }
    if (HandleLaterIds(app, id, clients)) return;
  }
}

}  // namespace qlm
