#include "state/app_state.h"
#include "rml/dom/element_document.h"
#include "views/clients_rail.h"
#include "views/home_view.h"
#include "views/language_views.h"
#include "views/overlay_views.h"
#include "views/rankings_view.h"
#include "views/view_helpers.h"

namespace qlm {

void RefreshLanguage(AppState& app) {
  if (!app.document) return;
  ApplyTranslations(app, app.document);
  BuildLanguageSelector(app);
  BuildHero(app);
  // The top box's header is translated text too: waiting for the next rankings would leave
  // it in the old language for up to a minute.
  BuildTopPlayers(app);
  RefreshSettingsOverlay(app);
  BuildRankings(app);
  ClearClientsRailSignature(app);
  // The backdrop's label is translated too; showing the same class again only relabels it.
  if (app.carouselIndex >= 0 && static_cast<std::size_t>(app.carouselIndex) < app.carouselCodes.size()) {
    ShowClass(app, std::string(app.carouselCodes[static_cast<std::size_t>(app.carouselIndex)]), true);
  }
  app.playSignature.clear();
}

}  // namespace qlm
