/*
 * Checks sentence templates in two places: the build itself stops when holes_of miscounts or
 * accepts a malformed text, and the running tests fill and list three constexpr sentences. The
 * number in Sentence<N> is how many values a call takes, one for each distinct hole name.
 */
#include "dv/core/sentence.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

using sentence_detail::holes_of;

// Texts the build refuses, and the holes of those it takes.
static_assert(holes_of("{test} is in both {first} and {second}").count == 3);
// Three holes but two names: a repeated name counts once, which is why kIncluded below is a
// Sentence<2>.
static_assert(holes_of("{test} is already included in {line} — remove the separate {test} test").count == 2);
static_assert(holes_of("Add at least one test").count == 0);
static_assert(holes_of("{a}{b}{c}{d}{e}{f}{g}{h}").well_formed);
static_assert(!holes_of("{a}{b}{c}{d}{e}{f}{g}{h}{i}").well_formed);  // more than the list holds
static_assert(!holes_of("an {open hole").well_formed);
static_assert(!holes_of("a stray } brace").well_formed);
static_assert(!holes_of("an empty {} hole").well_formed);
static_assert(!holes_of("a {Capital} hole").well_formed);
static_assert(!holes_of("a {spaced name} hole").well_formed);

constexpr Sentence<2> kIncluded{"already_included",
                                "{test} is already included in {line} — remove the separate {test} test"};
constexpr Sentence<0> kPlain{"add_a_test", "Add at least one test"};
constexpr Sentence<2> kFramed{"framed", "{a}{b}"};

TEST(Sentence, FillsEachHoleWithItsValueWhereverItAppears) {
  EXPECT_EQ(kIncluded("Cholesterol", "Lipid profile"),
            "Cholesterol is already included in Lipid profile — remove the separate Cholesterol test");
  EXPECT_EQ(kPlain(), "Add at least one test");
  EXPECT_EQ(kFramed("", ""), "");
  // A value is never read as a hole.
  EXPECT_EQ(kFramed("{b}", "x"), "{b}x");
  // Values may come as a temporary string or a named one, not just as literals.
  const std::string held = "Lipid profile";
  EXPECT_EQ(kIncluded(std::string("HDL"), held),
            "HDL is already included in Lipid profile — remove the separate HDL test");
}

TEST(Sentence, ListsAsItsNameAndText) {
  // The listed form keeps the text with its holes unfilled, so no values are needed here.
  const SentenceText listed = kIncluded;
  EXPECT_EQ(listed.name, "already_included");
  EXPECT_EQ(listed.text, "{test} is already included in {line} — remove the separate {test} test");
}

}  // namespace
}  // namespace dv
