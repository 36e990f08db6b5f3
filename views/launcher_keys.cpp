#include "views/launcher_keys.h"

#include "platform/launcher_window.h"
#include "rml/api/context.h"
#include "rml/dom/element_document.h"
#include "rml/events/event_dispatch.h"
#include "views/overlay_views.h"
#include "views/view_helpers.h"

namespace qlm {

namespace {

bool IsOn(const rml::Element* element) { return element && element->IsClassSet("on"); }

// The open overlay that is drawn on top (the style sheet stacks them in this order).
rml::Element* TopOverlay(const AppState& app) {
  for (const char* id : {"kick-ov", "ban-ov", "quit-ov", "settings-ov"}) {
    if (rml::Element* overlay = FindElement(app, id); IsOn(overlay)) return overlay;
  }
  return nullptr;
}

bool Inside(const rml::Element* element, const rml::Element* root) {
  for (const rml::Element* e = element; e; e = e->GetParentNode()) {
    if (e == root) return true;
  }
  return false;
}

// What the overlay's own way out does: OK, Cancel, or closing the settings unsaved. A ban
// offers no way back to the launcher, so Esc leaves it open.
bool CloseOverlay(AppState& app, const rml::Element& overlay) {
  const std::string& id = overlay.GetId();
  if (id == "kick-ov") return HandleOverlayClick(app, "btn-kick-ok");
  if (id == "quit-ov") return HandleOverlayClick(app, "btn-quit-cancel");
  if (id == "settings-ov") return HandleOverlayClick(app, "btn-set-close");
  return false;
}

void Click(rml::Element& element) {
  rml::Event click("click", &element);
  rml::DispatchEvent(element, click);
}

}  // namespace

bool HandleLauncherKey(AppState& app, rml::Context& context, int key, int modifiers) {
  if (!Document(app)) return false;
  rml::Element* overlay = TopOverlay(app);
  rml::Element* focus = context.GetFocusElement();
  constexpr int kChordModifiers = key_modifiers::kCtrl | key_modifiers::kAlt | key_modifiers::kMeta;
  if (modifiers & kChordModifiers) return false;
  if (key == keys::kEscape) {
    if (!overlay) return false;
    if (CloseOverlay(app, *overlay) && Inside(focus, overlay)) context.Focus(nullptr);
    return true;
  }
  if (key == keys::kTab) {
    context.MoveFocus((modifiers & key_modifiers::kShift) != 0, overlay);
    return true;
  }
  if (key == keys::kReturn || key == keys::kSpace) {
    // A control behind an open overlay cannot be reached by the pointer either.
    if (overlay && focus && !Inside(focus, overlay)) {
      context.Focus(nullptr);
      return true;
    }
    if (focus || overlay || key != keys::kReturn) return false;
    rml::Element* play = FindElement(app, "btn-play");
    const rml::Element* boot = FindElement(app, "boot");
    if (!IsOn(FindElement(app, "page-home")) || (boot && !boot->IsClassSet("gone")) || !play ||
        play->IsClassSet("off") || !play->GetBox().generated) {
      return false;
    }
    Click(*play);
    return true;
  }
  return false;
}

}  // namespace qlm
