/*
 * Checks the readers that turn the text of decorator, transform, transition and animation values
 * into structs. The tests pass literal strings to the Parse functions, assert that the returned
 * optional holds something before they dereference it, and then compare its fields. Malformed
 * strings must give an empty optional rather than a partly filled result. The last test also goes
 * through ParseDeclaration, where a rejected value makes the whole declaration fail.
 */
#include <gtest/gtest.h>

#include "rml/style/complex_values.h"
#include "rml/style/declaration.h"

namespace qlm::rml {
namespace {

// Alignment is stored as a fraction: left and top are 0, center is 0.5, right and bottom are 1.
// Words left out keep their defaults, Fill and 0.5, so "fill left" changes only x and y stays 0.5.
TEST(RmlDecorator, ReadsImagesWithFitAndAlignment) {
  const struct {
    const char* text;
    Decorator::Fit fit;
    float x, y;
  } cases[] = {
      {"image(../assets/classes/dk.png contain right bottom)", Decorator::Fit::Contain, 1, 1},
      {"image( ../assets/classes/dk.png cover center top )", Decorator::Fit::Cover, 0.5f, 0},
      {"image(\"../assets/brand/logo.png\")", Decorator::Fit::Fill, 0.5f, 0.5f},
      {"image(a.png fill left)", Decorator::Fit::Fill, 0, 0.5f},
  };
  for (const auto& c : cases) {
    const std::optional<Decorator> d = ParseDecorator(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->kind, Decorator::Kind::Image);
    EXPECT_EQ(d->fit, c.fit) << c.text;
    EXPECT_FLOAT_EQ(d->alignX, c.x) << c.text;
    EXPECT_FLOAT_EQ(d->alignY, c.y) << c.text;
  }
  // The quotes belong to the syntax and must not end up in the stored path.
  EXPECT_EQ(ParseDecorator("image(\"../assets/brand/logo.png\")")->image, "../assets/brand/logo.png");
}

TEST(RmlDecorator, ReadsHorizontalAndVerticalGradients) {
  const std::optional<Decorator> h = ParseDecorator("horizontal-gradient(#09090b #09090b00)");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, Decorator::Kind::HorizontalGradient);
  EXPECT_EQ(h->from, (Colour{9, 9, 11, 255}));
  EXPECT_EQ(h->to, (Colour{9, 9, 11, 0}));
  // Here commas separate the arguments, while the form above uses blanks. The commas inside rgba()
  // must not split the first colour.
  const std::optional<Decorator> v = ParseDecorator("linear-gradient(to top, rgba(0,0,0,0.5), #fff)");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, Decorator::Kind::VerticalGradient);
  EXPECT_EQ(v->from, (Colour{255, 255, 255, 255}));  // "to top" runs from the bottom colour
  for (const char* bad : {"image()", "image(a.png sideways)", "radial-gradient(#000 #fff)", "vertical-gradient(#000)",
                          "linear-gradient(45deg, #000, #fff)", "horizontal-gradient(#000 nope)", "nonsense",
                          "image(a.png left right top)"}) {
    EXPECT_FALSE(ParseDecorator(bad)) << bad;
  }
}

TEST(RmlTransform, ReadsTranslateRotateAndScale) {
  // A half turn is 0.5 * 360 = 180 degrees. A single scale argument fills both x and y, and
  // translateY fills y.
  const std::optional<std::vector<TransformOp>> ops = ParseTransform("translate(10px, -50%) rotate(0.5turn) scale(1.2) translateY(3dp)");
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 4u);
  EXPECT_EQ((*ops)[0].x, (Length{10, Unit::Px}));
  EXPECT_EQ((*ops)[0].y, (Length{-50, Unit::Percent}));
  EXPECT_FLOAT_EQ((*ops)[1].degrees, 180);
  EXPECT_EQ((*ops)[2].kind, TransformOp::Kind::Scale);
  EXPECT_FLOAT_EQ((*ops)[2].y.value, 1.2f);
  EXPECT_EQ((*ops)[3].y, (Length{3, Unit::Dp}));
  // An angle needs a unit, a scale factor must not have one, and translate takes at most two
  // lengths.
  for (const char* bad : {"", "translate()", "rotate(10)", "scale(2px)", "skew(10deg)", "translate(1px, 2px, 3px)"}) {
    EXPECT_FALSE(ParseTransform(bad)) << bad;
  }
}

TEST(RmlTransitions, ReadTransitionsAndAnimations) {
  // The first time in an item is the duration and the second the delay, wherever the tween stands:
  // "350ms linear 0.1s" gives 0.35 and 0.1 seconds.
  const std::optional<std::vector<Transition>> t = ParseTransitions("opacity 1.2s cubic-in-out, width 350ms linear 0.1s");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[0].property, "opacity");
  EXPECT_FLOAT_EQ((*t)[0].duration, 1.2f);
  EXPECT_EQ((*t)[0].tween, "cubic-in-out");
  EXPECT_FLOAT_EQ((*t)[1].duration, 0.35f);
  EXPECT_FLOAT_EQ((*t)[1].delay, 0.1f);

  const std::optional<std::vector<Animation>> a = ParseAnimations("pulse 4s sine-in-out infinite alternate");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0].name, "pulse");
  EXPECT_FLOAT_EQ((*a)[0].duration, 4);
  // "infinite" is stored as a negative count, so code that counts iterations down must test the
  // sign first.
  EXPECT_LT((*a)[0].iterations, 0);
  EXPECT_TRUE((*a)[0].alternate);
  // The words may come in another order: the bare 3 is the iteration count, and the name may
  // follow it.
  const std::optional<std::vector<Animation>> b = ParseAnimations("2.6s linear 3 glow, spin 0.9s");
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[0].name, "glow");
  EXPECT_FLOAT_EQ((*b)[0].iterations, 3);
  EXPECT_EQ((*b)[1].name, "spin");
  for (const char* bad : {"opacity", "1s", "opacity 1s 2s 3s"}) EXPECT_FALSE(ParseTransitions(bad)) << bad;
  for (const char* bad : {"4s", "pulse", "a b 1s"}) EXPECT_FALSE(ParseAnimations(bad)) << bad;

  // The cascade drops a value these readers reject.
  std::vector<Declaration> out;
  std::string error;
  EXPECT_FALSE(ParseDeclaration("transform", "skew(3deg)", out, error));
  EXPECT_TRUE(ParseDeclaration("transform", "none", out, error));
  EXPECT_TRUE(ParseDeclaration("animation", "pulse 4s infinite", out, error));
}

}  // namespace
}  // namespace qlm::rml
