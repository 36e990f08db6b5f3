// Every translation of every shipped language fits its element at 1300 x 800 (and at 150 %),
// and the home page's blocks keep apart with their lists full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "rml/font/font_provider.h"
#include "rml/markup/entities.h"
#include "unit/ui/launcher_document_support.h"
#include "unit/ui/launcher_samples.h"

namespace qlm::ui::test {
namespace {

// Slack in pixels for rounding in layout and text measurement. It isn't scaled, so it stays half a
// pixel at 150 % too.
constexpr float kTolerance = 0.5f;

// Builds a selector-like name for failure messages, such as div#news.on.feed.
std::string Describe(rml::Element* e) {
  std::string out = e->GetTagName();
  if (!e->GetId().empty()) out += "#" + e->GetId();
  for (const std::string& c : e->GetClasses()) out += "." + c;
  return out;
}

// Absolute and fixed boxes are placed on purpose and may lie outside their parent, so FindOverflow
// excuses them from the width check.
bool Positioned(rml::Element* e) {
  const rml::Keyword p = e->GetComputedStyle().Get(rml::PropertyId::Position).keyword;
  return p == rml::Keyword::Absolute || p == rml::Keyword::Fixed;
}

// Text pieces that run out of their element and in-flow boxes wider than their parent's content.
void FindOverflow(rml::Element* parent, std::vector<std::string>& out) {
  // The content box excludes padding, so text that runs into the padding already counts as
  // overflow.
  const rml::Rect inner = parent->GetBox().Content();
  for (int i = 0; i < parent->GetNumChildren(); ++i) {
    rml::Element* child = parent->GetChild(i);
    if (child->IsText()) {
      for (const rml::TextFragment& f : child->GetTextFragments()) {
        // Only the horizontal extent is checked. Wrapping makes text taller and not wider, so
        // height needs its own checks, as the card test below makes.
        if (f.x < inner.x - kTolerance || f.x + f.width > inner.x + inner.width + kTolerance) {
          out.push_back(Describe(parent) + " \"" + f.text + "\" spans " + std::to_string(f.x) + "+" +
                        std::to_string(f.width) + " in " + std::to_string(inner.x) + "+" + std::to_string(inner.width));
        }
      }
      continue;
    }
    // An element without a box is skipped with all its descendants, so only the parts visible in
    // the current state are measured.
    if (!child->GetBox().generated) continue;
    // Layers that ignore the mouse are treated as decoration and may exceed their parent. Their
    // whole subtree is skipped, including any text in it.
    if (child->GetComputedStyle().Get(rml::PropertyId::PointerEvents).keyword == rml::Keyword::None) continue;
    const rml::Rect box = child->GetBox().border;
    if (!Positioned(child) && (box.x < inner.x - kTolerance || box.x + box.width > inner.x + inner.width + kTolerance)) {
      out.push_back(Describe(child) + " is " + std::to_string(box.width) + " wide at " + std::to_string(box.x) +
                    " in " + Describe(parent) + " " + std::to_string(inner.x) + "+" + std::to_string(inner.width));
    }
    // Runs for positioned children too: their place in the parent is excused, but their own
    // contents still have to fit.
    FindOverflow(child, out);
  }
}

// A missing key yields the key itself, so the test goes on and measures that text instead of
// stopping.
std::string Translated(const Texts& texts, const std::string& key) {
  const auto found = texts.find(key);
  return found == texts.end() ? key : found->second;
}

// Puts the home page in its fullest state, with every list holding sample content. It doesn't call
// Update, so the caller can make more changes and lay out once before measuring.
void Home(LauncherDocument& d) {
  d.SetClass("boot", "gone");
  d.Fill("news", kSampleNews);
  d.SetClass("news", "on");
  d.SetClass("news", "feed");
  d.document->SetClass("newsfeed", true);
  d.Fill("discord", kSampleDiscord);
  d.SetClass("discord", "on");
  d.Fill("home-top", kSampleTop);
  d.SetClass("home-top", "on");
  d.Fill("party", kSampleParty);
  d.Fill("langsel", kSampleFlags);
}

void Rankings(LauncherDocument& d) {
  d.SetClass("boot", "gone");
  // "on" has to leave the home page as it enters the rankings, or both pages would be marked as
  // current.
  d.SetClass("page-home", "on", false);
  d.SetClass("page-rankings", "on");
  d.document->SetClass("subpage", true);
  d.Fill("rank-filter", kSampleChips);
  d.Fill("rank-podium", kSamplePodium);
  d.Fill("rank-rows", kSampleRows);
}

struct State {
  const char* name;
  // Receives the language's texts as well, for states such as ban and quit whose content is put
  // together from a translation.
  std::function<void(LauncherDocument&, const Texts&)> apply;
};

// The list is built on the first call and shared afterwards. The functions capture nothing, so
// they can be applied to any number of documents.
const std::vector<State>& States() {
  static const std::vector<State> states = {
      {"home", [](LauncherDocument& d, const Texts&) { Home(d); }},
      {"rankings", [](LauncherDocument& d, const Texts&) { Rankings(d); }},
      {"boot offline", [](LauncherDocument& d, const Texts&) { d.SetClass("boot", "offline"); }},
      {"kick", [](LauncherDocument& d, const Texts&) {
         d.SetClass("boot", "gone");
         d.SetClass("kick-ov", "on");
       }},
      {"ban", [](LauncherDocument& d, const Texts& t) {
         d.SetClass("boot", "gone");
         d.SetClass("ban-ov", "on");
         d.Fill("ban-reason", "Use of a forbidden program");
         // Fill takes markup, so translated text is escaped first; the fixed samples go in as
         // written.
         d.Fill("ban-until", Escape(Translated(t, "ban.permanent")));
         d.Fill("ban-hwid", "4F2A9C17-0B3D5E88-A1C2D3E4-55AA66BB");
       }},
      {"quit", [](LauncherDocument& d, const Texts& t) {
         d.SetClass("boot", "gone");
         d.SetClass("quit-ov", "on");
         std::string body = Translated(t, "quit.body");
         // Replaces the three characters of the first "{n}" with a sample count. A translation
         // without the placeholder is left as it is.
         if (const std::size_t at = body.find("{n}"); at != std::string::npos) body.replace(at, 3, "3");
         d.Fill("quit-body", Escape(body));
       }},
      {"settings", [](LauncherDocument& d, const Texts&) {
         d.SetClass("boot", "gone");
         d.SetClass("settings-ov", "on");
         d.Fill("set-lang", "Português");
       }},
      {"hosting", [](LauncherDocument& d, const Texts&) {
         d.SetClass("boot", "gone");
         d.document->SetClass("hosting", true);
         d.SetClass("game-loader", "on");
         d.Fill("rail-clients", kSampleRail);
       }},
  };
  return states;
}

// Texts the views put into elements, each shown in the state where the player meets it.
struct Variable {
  // Must equal a name in States(), since rows are matched by that text; a row with any other name
  // is never tried.
  const char* state;
  const char* id;
  const char* key;
  // Set only while this text is in place, because a class such as "retry" can change the room the
  // element offers.
  const char* cls = "";
};
// An element may appear in several rows. Each text is tried alone in an otherwise unchanged state,
// so the texts are never measured together.
const Variable kVariables[] = {
    {"home", "btn-play", "play.resume", "resume"},     {"home", "btn-play", "play.connecting", "off"},
    {"home", "btn-play", "play.updating", "off"},      {"home", "btn-play", "play.retry", "retry"},
    {"home", "btn-play", "play.disabled", "off"},      {"home", "btn-play", "play.banned", "off"},
    {"home", "patch-label", "patch.updating"},         {"home", "patch-label", "patch.verifying"},
    {"home", "patch-label", "patch.installing"},       {"home", "patch-label", "guard.repairing"},
    {"home", "patch-label", "boot.update_failed"},     {"home", "srv-online", "server.offline"},
    {"home", "srv-online", "play.connecting"},         {"home", "class-label", "class.mg"},
    {"home", "class-label", "class.rf"},               {"home", "class-label", "class.sum"},
    {"home", "eyebrow", "hero.eyebrow"},               {"boot offline", "boot-status", "boot.retrying"},
    {"boot offline", "boot-status", "boot.update_failed"}, {"boot offline", "boot-status", "boot.checking"},
    {"kick", "kick-title", "cheat.title"},             {"kick", "kick-body", "cheat.body"},
    {"kick", "kick-title", "guard.title"},             {"kick", "kick-body", "guard.modified"},
    {"kick", "kick-body", "kick.body"},                {"hosting", "rail-srv", "play.connecting"},
};

// The parameter is the density ratio that each test passes to LauncherDocument.
class LauncherFit : public ::testing::TestWithParam<float> {};

TEST_P(LauncherFit, EveryLanguageFitsEveryState) {
  const float dp = GetParam();
  std::vector<std::string> codes;
  {
    // Used only to read the list of languages; the scope ends its life before the loop creates
    // other documents.
    LauncherDocument probe;
    codes = ShippedLanguageCodes(probe.Store());
  }
  // Keeps a failed or partial listing from letting the loops pass with little or nothing checked.
  ASSERT_GE(codes.size(), 6u);
  for (const std::string& code : codes) {
    for (const State& state : States()) {
      // One document for each pair of language and state, so neither texts nor classes carry over.
      LauncherDocument doc(dp);
      ASSERT_NE(doc.document, nullptr);
      const Texts texts = ReadLanguage(doc.Store(), code);
      ASSERT_FALSE(texts.empty()) << code;
      doc.Translate(texts);
      state.apply(doc, texts);
      // FindOverflow reads finished boxes, so the texts and the state must both be in before this
      // pass.
      doc.Update();
      std::vector<std::string> problems;
      FindOverflow(doc.document, problems);
      for (const std::string& p : problems) ADD_FAILURE() << code << " " << state.name << " @" << dp << ": " << p;
      for (const Variable& v : kVariables) {
        if (std::string(v.state) != state.name) continue;
        rml::Element* element = doc.Get(v.id);
        ASSERT_NE(element, nullptr) << v.id;
        // Keeps the markup so that line by line the rows start from the state's own content; the
        // restore after the check is laid out by the next row's Update.
        const std::string before = element->GetInnerRML();
        if (*v.cls) element->SetClass(v.cls, true);
        element->SetInnerRML(Escape(Translated(texts, v.key)));
        doc.Update();
        problems.clear();
        // Scans the whole document and not just the element, since a longer text can push its
        // neighbours out of place. An overflow already in the base state is therefore reported
        // again for each row.
        FindOverflow(doc.document, problems);
        for (const std::string& p : problems) {
          ADD_FAILURE() << code << " " << state.name << " " << v.key << " @" << dp << ": " << p;
        }
        if (*v.cls) element->SetClass(v.cls, false);
        element->SetInnerRML(before);
      }
    }
  }
}

// Every text fragment of the element's text runs on one line.
bool OneLine(rml::Element* e) {
  std::vector<float> tops;
  ForEachElement(e, [&](rml::Element* x) {
    for (const rml::TextFragment& f : x->GetTextFragments()) tops.push_back(f.y);
  });
  // An element without text fragments returns false, so a label that came out empty fails instead
  // of passing as one line. Each top is compared with the first, within half a pixel.
  return !tops.empty() && std::all_of(tops.begin(), tops.end(), [&](float y) { return std::abs(y - tops.front()) < kTolerance; });
}

std::u32string ToUtf32(std::string_view text) {
  std::u32string out;
  // NextCodePoint moves pos past the character it reads, which is why the loop has no increment of
  // its own.
  for (std::size_t pos = 0; pos < text.size();) out += static_cast<char32_t>(rml::NextCodePoint(text, pos));
  return out;
}

std::string FromUtf32(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) rml::AppendUtf8(out, c);
  return out;
}

// A reason of exactly 300 characters from the language's own words, with or without spaces.
std::string Reason(const Texts& texts, bool spaces) {
  std::u32string words, out;
  // Works on code points and not bytes, so an accented letter counts as one character and can't be
  // cut in half. Without spaces the words join into one unbreakable run, the hardest case for
  // wrapping.
  for (char32_t c : ToUtf32(Translated(texts, "cheat.body"))) {
    if (spaces || c != U' ') words += c;
  }
  while (out.size() < 300) out += words + (spaces ? U" " : U"");
  // Cuts the surplus of the last repetition. A text of 80 characters with spaces grows by 81 a
  // pass, through 81, 162 and 243 to 324, and is cut to 300.
  out.resize(300);
  return FromUtf32(out);
}

// Texts from the service (kick and ban reasons, messages) of any length, and the top box's
// header: reasons wrap inside their cards, the card stays on the window, labels keep their own
// line, and the two header texts each keep to one line with room between them.
TEST_P(LauncherFit, ServiceTextsAndTheTopBoxHeaderFit) {
  const float dp = GetParam();
  std::vector<std::string> codes;
  {
    LauncherDocument probe;
    codes = ShippedLanguageCodes(probe.Store());
  }
  for (const std::string& code : codes) {
    {
      LauncherDocument doc(dp);
      const Texts texts = ReadLanguage(doc.Store(), code);
      doc.Translate(texts);
      Home(doc);
      // Replaces the sample that Home put in with the header alone, using the real translated
      // texts. No whitespace stands between the two spans, so they are children 0 and 1 below.
      doc.Fill("home-top", "<div class=\"ht-head\"><span>" + Escape(Translated(texts, "home.top")) +
                               "</span><span class=\"ht-more\" page=\"rankings\">" + Escape(Translated(texts, "home.all")) +
                               "</span></div>");
      doc.Update();
      rml::Element* head = doc.document->QuerySelector("#home-top .ht-head");
      ASSERT_NE(head, nullptr);
      rml::Element* title = head->GetChild(0);
      rml::Element* more = head->GetChild(1);
      EXPECT_TRUE(OneLine(title)) << code << " @" << dp << ": the top box title wraps";
      EXPECT_TRUE(OneLine(more)) << code << " @" << dp << ": the rankings link wraps";
      // From the right edge of the title to the left edge of the link: a title at 1000 with width
      // 60 and a link at 1075 leave 15. Overlapping texts give a negative gap.
      const float gap = more->GetBox().border.x - (title->GetBox().border.x + title->GetBox().border.width);
      // The minimum scales with the density: 8 pixels at 1.0 and 12 at 1.5.
      EXPECT_GE(gap, 8 * dp) << code << " @" << dp << ": the header texts nearly touch";
      std::vector<std::string> problems;
      FindOverflow(doc.document, problems);
      for (const std::string& p : problems) ADD_FAILURE() << code << " top box @" << dp << ": " << p;
    }
    for (const bool spaces : {true, false}) {
      // "kick" and "message" share the kick overlay and differ only in the title; "ban" has its
      // own card with labelled rows.
      for (const char* overlay : {"kick", "message", "ban"}) {
        LauncherDocument doc(dp);
        const Texts texts = ReadLanguage(doc.Store(), code);
        doc.Translate(texts);
        doc.SetClass("boot", "gone");
        // Escaped after the cut to 300 characters, so the cut can't fall inside an entity.
        const std::string reason = Escape(Reason(texts, spaces));
        const std::string which = std::string(overlay) + (spaces ? " with spaces" : " without spaces");
        if (std::string(overlay) == "ban") {
          doc.SetClass("ban-ov", "on");
          doc.Fill("ban-reason", reason);
          doc.Fill("ban-until", Escape(Translated(texts, "ban.permanent")));
          doc.Fill("ban-hwid", "4F2A9C17-0B3D5E88-A1C2D3E4-55AA66BB");
        } else {
          doc.SetClass("kick-ov", "on");
          doc.Fill("kick-title", Escape(Translated(texts, overlay == std::string("kick") ? "kick.title" : "cheat.title")));
          doc.Fill("kick-body", reason);
        }
        doc.Update();
        std::vector<std::string> problems;
        FindOverflow(doc.document, problems);
        for (const std::string& p : problems) ADD_FAILURE() << code << " " << which << " @" << dp << ": " << p;
        rml::Element* card = doc.document->QuerySelector(overlay == std::string("ban") ? "#ban-ov .msg-card" : "#kick-ov .msg-card");
        ASSERT_NE(card, nullptr);
        const rml::Rect c = card->GetBox().border;
        // FindOverflow looks only sideways, so the height a long reason adds is checked here
        // against the window: 800 pixels at 1.0 and 1200 at 1.5.
        EXPECT_TRUE(c.y >= 0 && c.y + c.height <= 800 * dp) << code << " " << which << " @" << dp << ": the card leaves the window";
        std::vector<rml::Element*> rows;
        doc.document->QuerySelectorAll(rows, "#ban-ov .ban-row");
        // The ban rows are in the document for every overlay but are laid out only when ban-ov is
        // on, so the other two stop here.
        if (std::string(overlay) != "ban") continue;
        for (rml::Element* row : rows) {
          rml::Element* label = row->GetChild(0);
          rml::Element* value = row->GetChild(1);
          EXPECT_TRUE(OneLine(label)) << code << " " << which << " @" << dp << ": a ban label wraps";
          // The label's right edge may pass the value's left edge by no more than the tolerance.
          EXPECT_LE(label->GetBox().border.x + label->GetBox().border.width, value->GetBox().border.x + kTolerance)
              << code << " " << which << " @" << dp << ": the value runs into its label";
        }
      }
    }
  }
}

// Runs each LauncherFit test twice, at 100 % and at 150 %.
INSTANTIATE_TEST_SUITE_P(Dpi, LauncherFit, ::testing::Values(1.0f, 1.5f));

// Boxes that only touch, or share no more than half a pixel, count as apart. With a ending at 100,
// a b starting at 99.6 is clear of it, while one starting at 99 overlaps if they also meet
// vertically.
bool Overlap(const rml::Rect& a, const rml::Rect& b) {
  return a.x < b.x + b.width - kTolerance && b.x < a.x + a.width - kTolerance && a.y < b.y + b.height - kTolerance &&
         b.y < a.y + a.height - kTolerance;
}

// A selector without a match gives an empty rectangle instead of failing, so callers check the
// size before they trust the position.
rml::Rect BoxOf(LauncherDocument& doc, const std::string& selector) {
  rml::Element* e = doc.document->QuerySelector(selector);
  return e ? e->GetBox().border : rml::Rect{};
}

TEST(LauncherLayout, HomeBlocksKeepApartWithEveryListFull) {
  // Each pair names two blocks whose border boxes must not overlap once Home has filled the lists.
  const std::vector<std::pair<std::string, std::string>> apart = {
      {"#title", "#home-side"}, {"#title", "#classname"},  {"#home-side", "#classname"}, {"#page-home", "#hud"},
      {".nav", "#langsel"},     {"#langsel", "#wbtns"},    {".playcl", ".center"},      {".center", "#party"},
      {"#title", "#ribbon"},    {"#home-side", "#ribbon"}, {"#classname", "#hud"}};
  for (const float dp : {1.0f, 1.5f}) {
    for (const char* code : {"en", "de", "pt"}) {
      LauncherDocument doc(dp);
      ASSERT_NE(doc.document, nullptr);
      doc.Translate(ReadLanguage(doc.Store(), code));
      Home(doc);
      doc.Update();
      for (const auto& [a, b] : apart) {
        const rml::Rect ra = BoxOf(doc, a), rb = BoxOf(doc, b);
        // An empty box could pass the overlap check without proving anything, so a missing or
        // zero-width block on either side stops the test first.
        ASSERT_GT(ra.width * rb.width, 0.0f) << a << " " << b;
        EXPECT_FALSE(Overlap(ra, rb)) << code << " @" << dp << ": " << a << " meets " << b;
      }
      // The hero's content stays on its page, above the bottom bar.
      const rml::Rect title = BoxOf(doc, "#title"), page = BoxOf(doc, "#page-home");
      EXPECT_LE(title.y + title.height, page.y + page.height) << code << " @" << dp;
    }
  }
}

TEST(LauncherLayout, CharacterRenderIsLargeAndBehindTheHero) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  const rml::Rect render = BoxOf(doc, "#char-a");
  // Also catches a missing render, because BoxOf would then report a height of 0.
  EXPECT_GE(render.height, 600.0f);
  // Drawn before the page, so the hero and the cards lie over it.
  rml::Element* body = doc.document;
  // Both start at -1, so a missing page-home fails the comparison below; a missing char-a has
  // already failed the height check.
  int renderIndex = -1, pageIndex = -1;
  for (int i = 0; i < body->GetNumChildren(); ++i) {
    if (body->GetChild(i)->GetId() == "char-a") renderIndex = i;
    if (body->GetChild(i)->GetId() == "page-home") pageIndex = i;
  }
  EXPECT_LT(renderIndex, pageIndex);
  // The Play button is the largest control of the bottom bar.
  const rml::Rect play = BoxOf(doc, "#btn-play"), settings = BoxOf(doc, "#btn-settings");
  // Compares areas: if the settings button were 60 by 60, or 3600, Play would have to cover more
  // than 10800.
  EXPECT_GT(play.width * play.height, 3 * settings.width * settings.height);
}

}  // namespace
}  // namespace qlm::ui::test
