// The one record of shared application state. Only the update fields exist so far; the rest
// of the record joins as the window, views and game clients arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/lang.h"
#include "net/launcher_config.h"
#include "platform/other_windows.h"
#include "update/orchestration.h"
#include "update/premium_pack.h"
#include "update/update_status.h"
#include "state/launcher_settings.h"

namespace qlm {

class Assets;
class Lang;
namespace rml {
class ElementDocument;
}

// updateRunning, updateState, patchProgress, statusText (under statusLock) and
// restartRequested come from UpdateStatus, which the update worker writes.
struct AppState : UpdateStatus {
  // --- Window, start-up and the frame loop's own state (UI thread unless said) ---
  WindowHandle mainWindow = 0;
  // The registered message a second start sends to restore this launcher's window; 0 where
  // the platform has none (Linux asks through the instance socket instead).
  std::uint32_t showMessage = 0;
  bool quitConfirmed = false;
  bool minimised = false;
  std::int32_t seenConfigVersion = 0;
  std::int32_t seenRanksVersion = 0;
  bool ranksAsked = false;
  bool firstFrameDone = false;
  std::int32_t shownHosting = -1;
  // The premium pack, read once at start-up before any worker runs.
  PremiumInfo premium;
  // Set by the session worker from a client's cheat report; taken by the frame callback.
  std::mutex alertLock;
  std::string cheatAlert;

  // The applied server configuration (UI thread only).
  LauncherConfig config;
  // The localization the status texts are translated through; set at start-up. The views
  // change it on the UI thread (language list, current language, texts from the service).
  Lang* lang = nullptr;
  // The message overlay (title, body), filled in by the views; empty until they exist.
  std::function<void(const std::string&, const std::string&)> messageOverlay;

  // --- Home, rankings and clients rail (UI thread only) ---
  // The loaded launcher document; null until it is loaded, and then every view does nothing.
  rml::ElementDocument* document = nullptr;
  // Set once the first configuration has been applied.
  bool configApplied = false;
  // The server display name the premium pack carries; empty when there is none.
  std::string serverDisplayName;
  // Monotonic milliseconds; empty means the system's tick counter (tests step their own).
  std::function<std::int64_t()> clock;
  // Class keys the home backdrop cycles through, the position shown (-1: none of this list
  // yet), and when the rotation last moved (0: not started).
  std::vector<std::string> carouselCodes = {"dw", "dl", "mg", "elf", "dk"};
  std::int32_t carouselIndex = 0;
  std::int64_t carouselSwitchedAt = 0;
  // The backdrop layer that takes the next class: char-b first, as char-a shows at start.
  bool carouselNextIsB = true;
  // The latency last written into the bottom bar; -2 before the first write.
  std::int32_t shownPing = -2;
  // The client whose close button waits for its confirming click, and since when.
  std::int32_t armedCloseSlot = -1;
  std::int64_t armedCloseAt = 0;
  // Rankings class filter: 0 all classes, else a class index.
  std::int32_t rankClassFilter = 0;
  // Last RML the per-frame views built; they rebuild only when it differs.
  std::string homeCardsSignature = "-";
  std::string railSignature;

  // --- Boot screen, play button, overlays, languages, settings, Discord card ---
  // The settings record (UI thread only).
  LauncherSettings settings;
  // The shipped languages as loaded at start; the player is held to them while the service
  // offers none.
  Lang::State shippedLanguages;
  // The asset store the flag pictures are looked up in; null means the process-wide one.
  const Assets* assets = nullptr;
  // Per language code, the last text version asked of the service (each asked once a run).
  std::map<std::string, std::string> requestedLanguageRevs;
  // The play button's last label key and class; cleared to rebuild it.
  std::string playSignature;
  // Boot screen: 0 showing, 1 fading out, 2 gone; times in monotonic ms, 0 meaning unset.
  std::int32_t bootPhase = 0;
  std::int64_t bootStartedAt = 0;
  std::int64_t bootFinishedAt = 0;
  std::int64_t disconnectedSince = 0;
  // The ban state the ban overlay last showed.
  bool shownBan = false;
  // The Discord record: the guild the card asks for and what the worker fetched for it.
  struct DiscordMember {
    std::string userName;
    std::string status;
  };
  struct DiscordData {
    std::string requestedGuildId;
    std::string guildName;
    std::string inviteLink;
    std::int32_t presenceCount = -1;
    std::vector<DiscordMember> members;  // at most six
  };
  std::mutex discordLock;
  DiscordData discord;
  // The Discord card's last RML; "-" so that the first frame builds.
  std::string discordSignature = "-";

  // The update runs' worker, which writes the UpdateStatus above. Last, so that it is
  // destroyed first and a run still going ends before the record it writes.
  UpdateRunner updateRunner;
};

// Monotonic milliseconds through app.clock when set.
std::int64_t TickCount64(const AppState& app);

}  // namespace qlm
