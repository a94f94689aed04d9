// Which awaited frame takes an answer: by its kind and the order frames went out, never by the
// answer's place in a read.

#include "conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stripmixer {
namespace {

TEST(AnswersTo, EachFrameAwaitsTheKindsTheSketchSends)
{
    const AnswerKinds ok = AnswerKind::Done | AnswerKind::Refused;
    const AnswerKinds re = AnswerKind::EffectDone | AnswerKind::Refused;
    const AnswerKinds np = AnswerKind::NumPixels | AnswerKind::Refused;
    const struct {
        const char *frame;
        AnswerKinds kinds;
        bool optional;
    } cases[] = {
        {"90/", static_cast<AnswerKinds>(AnswerKind::Signature), false},
        {"91/", np, false},
        {"92/12.5/", np, false},
        {"20/255/", ok, false},
        {"21/0/", ok, false},
        {"22/7/", ok, false},
        {"10/", ok, false},
        {"11/15/", ok, false},
        {"80/450/", ok, false},
        {"82/150/", static_cast<AnswerKinds>(AnswerKind::Done), true},
        {"50/", re, false},
        {"0/", re, false},
        {"8/", re, false},
        {"12/", re, false},
        {"13/", re, false},
    };
    for (const auto &c : cases) {
        const FrameAnswers answers = answersTo(c.frame);
        EXPECT_EQ(answers.kinds, c.kinds) << c.frame;
        EXPECT_EQ(answers.optional, c.optional) << c.frame;
    }
    EXPECT_EQ(answerKind("AC"), AnswerKind::Signature);
    EXPECT_EQ(answerKind("TM"), AnswerKind::Signature);
    EXPECT_EQ(answerKind("OJ"), AnswerKind::Other);
    EXPECT_EQ(answerKind("NK"), AnswerKind::Other);
    EXPECT_EQ(answerKind("EQ"), AnswerKind::Other);
    EXPECT_EQ(answerKind("ok"), AnswerKind::Other);
}

// Frames sent in order, then one read's answers in order: which frame took each ("-": none).
struct TakeCase {
    const char *name;
    std::vector<std::string> frames;
    std::vector<std::string> answers;
    std::vector<std::string> takenBy;
};

class Takes : public ::testing::TestWithParam<TakeCase> {};

TEST_P(Takes, TheOldestFrameThatCanHaveTheAnswer)
{
    const TakeCase &c = GetParam();
    Conversation conversation;
    std::vector<Conversation::Id> ids;
    for (const std::string &f : c.frames)
        ids.push_back(conversation.expect(f, true));
    std::vector<std::string> takenBy;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        const std::string &a = c.answers[i];
        const Conversation::Id id =
            conversation.take(answerKind(std::string_view(a).substr(0, 2)), a, c.answers.size() - 1 - i);
        takenBy.push_back(id ? conversation.frame(id) : "-");
    }
    EXPECT_EQ(takenBy, c.takenBy);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Takes,
    ::testing::Values(
        TakeCase{"OwnAnswer", {"91/"}, {"NP16"}, {"91/"}},
        // The brightness's "OK" left for this read comes first; the pixel's "ER" is the pixel's.
        TakeCase{"BrightnessAnsweredThenARefusedPixel", {"82/100/", "11/9/"}, {"OK", "ER"}, {"82/100/", "11/9/"}},
        TakeCase{"BrightnessAnsweredThenNumPixels", {"82/100/", "91/"}, {"OK", "NP16"}, {"82/100/", "91/"}},
        // A board that does not answer "82/": the one "OK" is the colour's.
        TakeCase{"BrightnessUnansweredThenAColour", {"82/100/", "20/5/"}, {"OK"}, {"20/5/"}},
        // Left from "82/" in the queue while an effect plays: the effect cannot have it.
        TakeCase{"BrightnessAnsweredBeforeAnEffect", {"82/100/", "0/"}, {"OK"}, {"82/100/"}},
        // A run's "RE" is the run's, not a nested exchange's or nested run's.
        TakeCase{"RunThenNestedQuestion", {"6/", "91/"}, {"RE", "NP16"}, {"6/", "91/"}},
        TakeCase{"RunThenNestedEffect", {"6/", "0/"}, {"RE"}, {"6/"}},
        // Garbled or out of turn: nobody's.
        TakeCase{"Garbled", {"20/255/"}, {"OJ"}, {"-"}},
        TakeCase{"GarbledThenTheRealOne", {"50/"}, {"NK", "RE"}, {"-", "50/"}},
        TakeCase{"AnswerToNothing", {}, {"RE"}, {"-"}},
        TakeCase{"SignatureOnlyForIdentify", {"91/", "90/"}, {"AC"}, {"90/"}},
        // Once a later frame is answered, an earlier one will not be: its kind goes to nobody.
        TakeCase{"EarlierOnesHaveHadTheirTurn", {"91/", "20/1/"}, {"OK", "NP16"}, {"20/1/", "-"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Conversation, AFrameForgottenWhileAwaitedStillTakesItsLateAnswer)
{
    Conversation conversation;
    const Conversation::Id late = conversation.expect("91/", true);
    conversation.forget(late);
    EXPECT_EQ(conversation.awaitingCount(), 1u);
    const Conversation::Id next = conversation.expect("20/1/", true);
    EXPECT_EQ(conversation.take(AnswerKind::NumPixels, "NP16", 1), late);
    EXPECT_EQ(conversation.take(AnswerKind::Done, "OK", 0), next);
    EXPECT_TRUE(conversation.taken(next));
    EXPECT_EQ(conversation.answer(next), "OK");
    conversation.forget(next);
    EXPECT_EQ(conversation.awaitingCount(), 0u);
}

TEST(Conversation, FramesNobodyReadsForDoNotPileUp)
{
    Conversation conversation;
    for (int i = 0; i < 1000; ++i)
        conversation.expect("82/" + std::to_string(i % 255) + "/", false);
    EXPECT_LE(conversation.awaitingCount(), 64u);
}

}  // namespace
}  // namespace stripmixer
