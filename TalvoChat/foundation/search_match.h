#pragma once
// The search rule of every list with a search field (conversations, studio threads, project
// files, workspaces): the typed query, trimmed, is found in a text with case folded and both
// composed, so "É" and "e\u0301" meet; marks count, so "e" never meets "é" and a match that
// ends before a combining mark (an Arabic vowel sign, an accent) is part of another letter.
#include <string>
#include <string_view>

namespace talvo {

// The text in the form a query is looked for in: case-folded and composed (NFC), in UTF-8.
std::string searchForm(std::string_view text);
// The same, appended to out: a long list keeps the forms of its texts one after another.
void appendSearchForm(std::string& out, std::string_view text);

class SearchQuery {
public:
    // The query as typed; white space around it does not count.
    explicit SearchQuery(std::string_view typed);

    // An empty query keeps every text.
    bool isEmpty() const { return form_.empty(); }
    bool matches(std::string_view text) const;
    // For a text already in searchForm.
    bool matchesForm(std::string_view form) const;

private:
    std::string form_;
};

}  // namespace talvo
