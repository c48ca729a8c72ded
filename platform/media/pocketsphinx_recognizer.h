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

// A decoder over the model in folder; throws MediaException (recognizerFailed) when it does
// not load. Loading takes a moment: do it off the main thread.
std::unique_ptr<StreamingRecognizer> makePocketSphinxRecognizer(const std::string& folder);

} // namespace talvo::platform
