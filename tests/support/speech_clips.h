#pragma once
// Recorded speech for the recogniser's tests and benchmark: WAV files read into the speech
// format, the read-speech clips of the decoder's Debian test data with what they say, and
// the word errors of a transcription.
#include "platform/media/audio_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace talvo::test {

// The samples of a PCM WAV file, brought to the speech format; nullopt when it is no such file.
inline std::optional<std::vector<std::int16_t>> readSpeechWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    std::optional<platform::AudioFormat> format;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt " && size >= 16 && at + 24 <= bytes.size()) {
            if (u16(at + 8) != 1 || u16(at + 22) != 16) return std::nullopt; // 16-bit PCM only
            format = platform::AudioFormat{int(u32(at + 12)), int(u16(at + 10)), platform::SampleFormat::int16};
        } else if (id == "data" && format) {
            std::vector<std::int16_t> samples;
            platform::SpeechFormatConverter converter(*format);
            converter.convert(bytes.data() + at + 8, std::min<std::size_t>(size, bytes.size() - at - 8), samples);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Lower-case words without punctuation, so that a formatted transcription compares with a
// reference as the words it holds.
inline std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        std::string kept;
        for (char c : w)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') kept += char(std::tolower(static_cast<unsigned char>(c)));
        if (!kept.empty()) words.push_back(kept);
    }
    return words;
}

// Words substituted, left out and put in (the edit distance over words).
inline int wordErrors(const std::string& reference, const std::string& heard) {
    const auto a = wordsOf(reference), b = wordsOf(heard);
    std::vector<int> d(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) d[j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = d[0];
        d[0] = int(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int above = d[j];
            d[j] = std::min({d[j] + 1, d[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return d[b.size()];
}

struct SpeechClip {
    std::filesystem::path file;
    std::string words; // what it says
};

// The read-speech clips of the pocketsphinx-testdata package (a book read aloud), in their
// order; empty when the package is not installed.
inline std::vector<SpeechClip> debianReadSpeechClips() {
    const std::filesystem::path folder = "/usr/share/pocketsphinx/test/data/librivox";
    std::ifstream in(folder / "transcription");
    std::vector<SpeechClip> clips;
    // Lines read "<s> words </s> (file id)".
    for (std::string line; std::getline(in, line);) {
        const auto open = line.rfind('('), close = line.rfind(')');
        if (open == std::string::npos || close < open) continue;
        std::string words;
        std::istringstream text(line.substr(0, open));
        for (std::string w; text >> w;)
            if (w != "<s>" && w != "</s>") words += (words.empty() ? "" : " ") + w;
        clips.push_back({folder / (line.substr(open + 1, close - open - 1) + ".wav"), words});
    }
    for (const auto& clip : clips)
        if (!std::filesystem::is_regular_file(clip.file)) return {};
    return clips;
}

} // namespace talvo::test
