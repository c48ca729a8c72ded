#pragma once
// What every route file of the stand-in uses: answers in the service's forms, path
// splitting, text helpers and lookups in the demo data.
#include "tools/service-standin/routes.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace talvo::standin {

Reply jsonReply(const nlohmann::json& value, int status = 200);
// {"error": code, "message": text}: the form the service's sign-in answers take, which
// its REST clients read as well.
Reply error(int status, const std::string& code, const std::string& message = {});
Reply notFound();
// {"ok": true} with the extra keys.
Reply ok(nlohmann::json extra = nlohmann::json::object());

std::vector<std::string> splitPath(const std::string& path);
// "2026-12-01T10:00:00Z".
std::string isoDate(std::chrono::system_clock::time_point at);
std::string lowered(std::string s);
std::string trimmed(const std::string& s);
// Cuts that never split a UTF-8 character (a JSON answer with half a character fails):
// the first count characters, and the text in pieces of at most perPiece characters.
std::string leadingCharacters(const std::string& text, std::size_t count);
std::vector<std::string> characterPieces(const std::string& text, std::size_t perPiece);

nlohmann::json* findById(nlohmann::json& list, const std::string& id, const char* key = "id");
bool eraseById(nlohmann::json& list, const std::string& id, const char* key = "id");

// A 1x1 transparent PNG.
extern const std::string demoPNG;
// A small gradient PNG for a gallery picture, its colours chosen by the name.
std::string coverPNG(const std::string& name);

nlohmann::json loginResult(const std::string& email, const std::string& token);

}  // namespace talvo::standin
