#include "platform/media/transcription.h"

#include <gtest/gtest.h>

namespace talvo::platform {
namespace {

TEST(FormatTranscription, RawDecoderWordsBecomeATranscription) {
    struct Case {
        const char* raw;
        const char* shown;
    };
    const Case cases[] = {
        {"", ""},
        {"hello world", "Hello world"},
        // "I" and its contractions, wherever they stand.
        {"i think i'm late and i'll call if i've time or i'd", "I think I'm late and I'll call if I've time or I'd"},
        {"i", "I"},
        // Titles with their stop and the name after them, days and months with their capital;
        // "may" and "march" are words too.
        {"and mr john dashwood met mrs jennings", "And Mr. John dashwood met Mrs. Jennings"},
        {"see ms. smith on monday the fifth of august", "See Ms. Smith on Monday the fifth of August"},
        {"we may march in may", "We may march in may"},
        {"the u.s. at ten a.m.", "The U.S. at ten a.m."},
        // Fillers, noise marks and the utterance's bounds never show; nor does a pronunciation's number.
        {"<s> <sil> [NOISE] hello [SPEECH] ++BREATH++ world(2) </s>", "Hello world"},
        {"<sil> [NOISE]", ""},
        {"  read(2)   this  ", "Read this"},
        // Brackets inside a word are the word's own.
        {"word(x) (2)", "Word(x) (2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatTranscription(c.raw), c.shown) << '"' << c.raw << '"';
}

} // namespace
} // namespace talvo::platform
