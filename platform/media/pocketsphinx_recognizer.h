#pragma once
// The offline decoder behind the system speech service, for English (United States).
#include "platform/media/speech_recognition.h"

#include <memory>
#include <string>

namespace talvo::platform {

// The folder of the installed English model (acoustic model "en-us", language model
// "en-us.lm.bin", dictionary "cmudict-en-us.dict"), as found when the project was built.
std::string pocketSphinxEnglishModelFolder();
// Whether the model's files are all there.
bool pocketSphinxModelInstalled(const std::string& folder);

// A speech service for American English over the model in folder, as the system one is: it
// loads one decoder when the first recognition starts (most of a second, on the recognition
// worker) and keeps it, with what it has learnt of the microphone, for every recognition after.
std::unique_ptr<SpeechRecognitionService> makePocketSphinxSpeechService(const std::string& folder);

} // namespace talvo::platform
