// The boot screen, the Play button, the bottom bar's progress line, the message, ban, quit
// and settings overlays, and the switch to the narrow game frame. They change classes and
// short texts of elements the document already holds; the style sheet does the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

struct AppState;

// What the Play button may do, first match wins.
enum PlayGateValue : std::int32_t {
  kPlayReady = 0,
  kPlayNotConnected = 1,
  kPlayBlocked = 2,
  kPlayDisabled = 3,
  kPlayUpdating = 4,
  kPlayUpdateFailed = 5,
};
std::int32_t PlayGate(const AppState& app);
// Automatic updates are configured with an address to take them from.
bool UpdateRequired(const AppState& app);
// The update is not needed or has finished.
bool UpdateDone(const AppState& app);

// Per frame, in this order after the home views.
void UpdatePlayButton(AppState& app);
void UpdateBootScreen(AppState& app);
void UpdateKickAndBan(AppState& app);

// Per frame: body "hosting" and the game loader while a hosted client's window comes up.
void UpdateGameFrame(const AppState& app);
// Per frame: the bottom bar's bar, percentage and status line.
void UpdateProgressLine(AppState& app);
// Once the document has loaded: the version on the boot screen.
void ShowBootVersion(const AppState& app);

// The message overlay; kicks, failed starts, verdicts and the file check share it.
void ShowMessage(const AppState& app, const std::string& title, const std::string& body);
// Routes the update module's overlay calls to ShowMessage.
void InstallMessageOverlay(AppState& app);

// Asks before closing while game clients run; false hides the question again.
void ShowQuitConfirmation(const AppState& app, bool show);

// The settings overlay's values from the settings record and the current language.
void RefreshSettingsOverlay(const AppState& app);

// The overlay buttons (settings, message OK, quit cancel); true when id was one of them.
bool HandleOverlayClick(AppState& app, std::string_view id);

}  // namespace qlm
