/*
 * Draws the running clients twice, as cards and as rows, from one list fetched from the port. Each
 * build first reduces what it would show to a signature string and stops there if that equals the
 * stored one, so the elements are replaced only on a change. A click on a close button does no
 * drawing: it changes the armed state and clears the signature, and the next build shows the
 * result.
 */
#include "views/clients_rail.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "rml/dom/element_document.h"
#include "views/class_tables.h"
#include "views/game_clients_port.h"
#include "views/home_view.h"
#include "views/overlay_views.h"
#include "views/view_helpers.h"

namespace qlm {

namespace {

// The empty first element lets an index that starts at 1 select its name without subtracting one.
constexpr std::array<std::string_view, 8> kRailClassNames = {"", "BK", "SM", "ELF", "MG", "DL", "SUM", "RF"};

std::string_view RailClassName(std::int32_t classIndex) {
  if (classIndex < 1 || classIndex > kClassIndexCount) return {};
  return kRailClassNames[static_cast<std::size_t>(classIndex)];
}

// What a card and a row share, already escaped where it holds text.
struct ClientParts {
  std::string stateClasses;
  std::string nameLine;
  std::string secondLine;
  std::string picture;
  std::string closeButton;
  std::string slot;
};

ClientParts PartsOf(const AppState& app, const ClientSummary& client, std::int32_t armedSlot) {
  ClientParts parts;
  parts.slot = std::to_string(client.slot);
  parts.stateClasses = client.hasCharacter ? "ingame" : "wait";
  if (client.current) parts.stateClasses += " on";
  parts.nameLine = EscapeRml(client.hasCharacter ? client.nick : InstanceStatusText(app, client.phase));
  if (client.hasCharacter) {
    parts.secondLine = EscapeRml(std::string(RailClassName(client.classId)) + " \xC2\xB7 " +
                                 Translate(app, "inst.lv") + " " + std::to_string(client.level));
  } else {
    // The span is markup and stays outside EscapeRml; only the translated text passes through it.
    parts.secondLine =
        "<span class=\"wd\"></span>" + EscapeRml(Translate(app, "inst.client") + " #" + parts.slot);
  }
  // The key is empty without a character and for a class outside 1 to 7; both give the class
  // "pic-none".
  const std::string_view key = client.hasCharacter ? ClassKeyForIndex(client.classId) : std::string_view();
  parts.picture = "<div class=\"pic pic-" + std::string(key.empty() ? "none" : key) + "\">";
  if (!client.hasCharacter) parts.picture += "<div class=\"wl\"></div><div class=\"sp\"></div>";
  parts.picture += "</div>";
  const bool armed = client.slot == armedSlot;
  parts.closeButton = std::string(armed ? "<div class=\"cx armed\"" : "<div class=\"cx\"") +
                      " close-client=\"" + parts.slot + "\" title=\"" +
                      EscapeRml(Translate(app, "inst.close")) + "\">" +
                      (armed ? EscapeRml(Translate(app, "inst.close_q")) : std::string("&#215;")) + "</div>";
  return parts;
}

void AppendSignatureField(std::string& signature, std::string_view field) {
  // Length first, so that no nick can make two different lists read the same.
  signature += std::to_string(field.size());
  // A nick "a|1" is written as "3:a|1", so its bar cannot be taken for the start of the next
  // client.
  signature += ':';
  signature += field;
}

// Holds the client values that PartsOf draws. A field newly shown there must be added here too, or
// its changes stay invisible. Translated texts are not included, so new wording appears only after
// another change or ClearClientsRailSignature.
std::string SignatureOf(const std::vector<ClientSummary>& clients, std::int32_t limit, bool gateReady,
                        std::int32_t armedSlot) {
  // With limit 3, an open gate and nothing armed this starts as "3r-1".
  std::string signature = std::to_string(limit) + (gateReady ? "r" : "b") + std::to_string(armedSlot);
  for (const ClientSummary& client : clients) {
    signature += '|';
    signature += std::to_string(client.slot) + ',' + std::to_string(client.phase) + ',' +
                 std::to_string(client.level) + ',' + std::to_string(client.classId) + ',' +
                 (client.current ? '1' : '0') + (client.hasCharacter ? '1' : '0');
    AppendSignatureField(signature, client.nick);
  }
  return signature;
}

}  // namespace

void ClearClientsRailSignature(AppState& app) {
  // SignatureOf starts with the limit, so its result is never empty and always differs from this.
  app.railSignature.clear();
}

void BuildClientsRail(AppState& app, std::int32_t playGate) {
  if (!app.document) return;
  GameClientsPort* port = GetGameClientsPort();
  const std::vector<ClientSummary> clients = port ? port->ListClients() : std::vector<ClientSummary>{};
  const std::int32_t limit = app.config.maxInstances < 1 ? 1 : app.config.maxInstances;
  // The value -1 means that no button is armed. Expiry has to come before the signature is taken:
  // the slot in it then changes to -1, and the rebuild brings back the plain cross without another
  // click.
  if (app.armedCloseSlot != -1 && TickCount64(app) - app.armedCloseAt >= kCloseConfirmMs)
    app.armedCloseSlot = -1;

  std::string signature = SignatureOf(clients, limit, playGate == 0, app.armedCloseSlot);
  if (signature == app.railSignature) return;
  app.railSignature = std::move(signature);

  std::string cards, rows;
  for (const ClientSummary& client : clients) {
    const ClientParts parts = PartsOf(app, client, app.armedCloseSlot);
    cards += "<div class=\"pf " + parts.stateClasses + "\" client=\"" + parts.slot + "\">" +
             parts.closeButton + parts.picture + "<div class=\"n\">" + parts.nameLine +
             "</div><div class=\"l\">" + parts.secondLine + "</div></div>";
    rows += "<div class=\"rc " + parts.stateClasses + "\" client=\"" + parts.slot + "\">" + parts.picture +
            "<div class=\"txt\"><div class=\"n\">" + parts.nameLine + "</div><div class=\"l\">" +
            parts.secondLine + "</div></div>" + parts.closeButton + "<div class=\"num\">" + parts.slot +
            "</div></div>";
  }
  // A gate of 0 means ready. With limit 3, two clients still allow adding and three do not.
  const bool canAdd = playGate == 0 && clients.size() < static_cast<std::size_t>(limit);
  if (canAdd) cards += "<div class=\"addpf\" id=\"btn-addclient\">+</div>";

  // The signature is already stored here, so an element missing now is filled only after the next
  // change or a clear.
  if (rml::Element* party = FindElement(app, "party")) party->SetInnerRML(cards);
  if (rml::Element* rail = FindElement(app, "rail-clients")) rail->SetInnerRML(rows);
  // Unlike the card's add button, which is left out of the markup, this one stays in place and is
  // only marked.
  if (rml::Element* add = FindElement(app, "btn-rail-add")) add->SetClass("off", !canAdd);
  SetText(app, "rail-count", std::to_string(clients.size()) + " / " + std::to_string(limit));
}

void BuildClientsRail(AppState& app) {
  BuildClientsRail(app, PlayGate(app));
}

void UpdateRailServerLine(const AppState& app, bool online) {
  if (Document(app)) SetTextIfChanged(FindElement(app, "rail-srv"), OnlineStatusText(app, online));
}

void ClickCloseClient(AppState& app, std::int32_t slot) {
  const std::int64_t now = TickCount64(app);
  // A first click at 10000 ms arms the button; a second at 12999 closes the client, but one at
  // 13000 only arms it again. BuildClientsRail expires the button at the same limit.
  if (slot == app.armedCloseSlot && now - app.armedCloseAt < kCloseConfirmMs) {
    // Disarmed before the close request, so a further click on this slot has to arm it again.
    app.armedCloseSlot = -1;
    if (GameClientsPort* port = GetGameClientsPort()) port->CloseClient(slot);
  } else {
    app.armedCloseSlot = slot;
    app.armedCloseAt = now;
  }
  ClearClientsRailSignature(app);
}

}  // namespace qlm
