#include "TalvoChat/foundation/markdown_inline.h"

#include <array>
#include <cstdint>

#include "TalvoChat/foundation/markdown_text.h"

// Follows the usual inline rules of markdown: code spans bind tighter than anything,
// then links, then emphasis by the delimiter-run algorithm (flanking runs, the rule of
// three, "_" not inside words). Everything is one left-to-right pass over the text
// building a flat list of text nodes; emphasis and links are recorded as ranges over
// that list and resolved into run attributes at the end.

namespace talvo {

using namespace markdown_text;

namespace {

bool isAsciiPunctuation(char32_t c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool isInlineWhitespace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
           (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR);
}

bool isInlinePunctuation(char32_t c) {
    return isAsciiPunctuation(c) || (c >= 0x80 && u_ispunct(static_cast<UChar32>(c)));
}

void appendUtf8(std::string& to, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        to.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        to.push_back(static_cast<char>(0xC0 | (c >> 6)));
        to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        to.push_back(static_cast<char>(0xE0 | (c >> 12)));
        to.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        to.push_back(static_cast<char>(0xF0 | (c >> 18)));
        to.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        to.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "&name;", "&#123;" or "&#x1F;" at `pos`; on success appends the character and
// returns the end of the reference. Only the few named references replies use.
std::size_t decodeEntity(std::string_view s, std::size_t pos, std::string& out) {
    std::size_t p = pos + 1;
    if (p < s.size() && s[p] == '#') {
        ++p;
        const bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
        if (hex) ++p;
        const std::size_t start = p;
        char32_t value = 0;
        while (p < s.size() && (hex ? isHexDigit(s[p]) : isAsciiDigit(s[p])) && p - start < (hex ? 6u : 7u)) {
            const char c = s[p];
            const int digit = isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            ++p;
        }
        if (p == start || p >= s.size() || s[p] != ';') return 0;
        appendUtf8(out, value);
        return p + 1;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed{{
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00A0"},
    }};
    const std::size_t semicolon = s.find(';', p);
    if (semicolon == std::string_view::npos || semicolon - p > 8) return 0;
    const std::string_view name = s.substr(p, semicolon - p);
    for (const auto& [key, value] : kNamed) {
        if (name == key) {
            out.append(value);
            return semicolon + 1;
        }
    }
    return 0;
}

// Backslash escapes and character references of a link target.
std::string unescapeTarget(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '\\' && i + 1 < s.size() && isAsciiPunctuation(static_cast<unsigned char>(s[i + 1]))) {
            out.push_back(s[i + 1]);
            i += 2;
        } else if (s[i] == '&') {
            if (const std::size_t end = decodeEntity(s, i, out)) {
                i = end;
            } else {
                out.push_back('&');
                ++i;
            }
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

enum Style { emphasisStyle, strongStyle, strikeStyle };

struct Node {
    std::string text;
    bool code = false;
};

struct Delimiter {
    std::size_t node;
    char ch;
    int originalLength;
    int length;
    bool canOpen;
    bool canClose;
    int prev;
    int next;
};

struct Bracket {
    std::size_t node;
    int delimiterBottom;  // first delimiter pushed after the bracket
    bool image;
    bool active;
};

struct StyleRange {
    std::size_t from, to;  // nodes [from, to)
    Style style;
};

struct LinkRange {
    std::size_t from, to;
    std::optional<std::string> target;  // absent: plain text (an image, or a refused target)
};

class InlineParser {
public:
    explicit InlineParser(std::string_view s) : s_(s), lastClose_(s.rfind(']')) {}

    std::vector<InlineRun> run() {
        scan();
        flush();
        processEmphasis(0);
        return runs();
    }

private:
    static bool isSpecial(char c) {
        switch (c) {
        case '\\': case '`': case '*': case '_': case '~': case '[': case '!': case ']': case '<': case '&':
            return true;
        default:
            return false;
        }
    }

    void scan() {
        std::size_t i = 0;
        const std::size_t n = s_.size();
        while (i < n) {
            const char c = s_[i];
            switch (c) {
            case '\\':
                if (i + 1 < n && isAsciiPunctuation(static_cast<unsigned char>(s_[i + 1]))) {
                    pending_.push_back(s_[i + 1]);
                    i += 2;
                } else if (i + 1 < n && s_[i + 1] == '\n') {
                    pending_.push_back('\n');
                    i += 2;
                } else {
                    pending_.push_back('\\');
                    ++i;
                }
                break;
            case '`':
                i = codeSpan(i);
                break;
            case '*':
            case '_':
            case '~':
                i = delimiterRun(i);
                break;
            case '[':
                // A bracket with no "]" after it can never open a link: plain text, no node.
                if (lastClose_ == std::string_view::npos || i > lastClose_) pending_.push_back('[');
                else openBracket(i, false);
                ++i;
                break;
            case '!':
                if (i + 1 < n && s_[i + 1] == '[' && lastClose_ != std::string_view::npos && i + 1 < lastClose_) {
                    openBracket(i, true);
                    i += 2;
                } else {
                    pending_.push_back('!');
                    ++i;
                }
                break;
            case ']':
                i = closeBracket(i);
                break;
            case '<':
                i = autolink(i);
                break;
            case '&':
                if (const std::size_t end = decodeEntity(s_, i, pending_)) {
                    i = end;
                } else {
                    pending_.push_back('&');
                    ++i;
                }
                break;
            default: {
                std::size_t j = i + 1;
                while (j < n && !isSpecial(s_[j])) ++j;
                pending_.append(s_.substr(i, j - i));
                i = j;
            }
            }
        }
    }

    void flush() {
        if (pending_.empty()) return;
        nodes_.push_back(Node{std::move(pending_), false});
        pending_.clear();
    }

    std::size_t runLength(std::size_t i, char c) const {
        std::size_t j = i;
        while (j < s_.size() && s_[j] == c) ++j;
        return j - i;
    }

    // A code span closes at the next run of exactly as many backticks; without one the
    // backticks are literal. A length that found no closer will never find one later.
    std::size_t codeSpan(std::size_t i) {
        const std::size_t length = runLength(i, '`');
        const std::size_t contentStart = i + length;
        if (!(length < noCloser_.size() && noCloser_[length])) {
            std::size_t p = contentStart;
            while ((p = s_.find('`', p)) != std::string_view::npos) {
                const std::size_t r = runLength(p, '`');
                if (r == length) {
                    std::string_view content = s_.substr(contentStart, p - contentStart);
                    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
                        content.find_first_not_of(' ') != std::string_view::npos) {
                        content = content.substr(1, content.size() - 2);
                    }
                    flush();
                    nodes_.push_back(Node{std::string(content), true});
                    return p + r;
                }
                p += r;
            }
            if (length >= noCloser_.size()) noCloser_.resize(length + 1, false);
            noCloser_[length] = true;
        }
        pending_.append(length, '`');
        return contentStart;
    }

    std::size_t delimiterRun(std::size_t i) {
        const char c = s_[i];
        const std::size_t length = runLength(i, c);
        const std::size_t end = i + length;
        // Only "~~" strikes through; other tilde runs are ordinary text.
        if (c == '~' && length != 2) {
            pending_.append(length, c);
            return end;
        }
        char32_t before = '\n';
        char32_t after = '\n';
        if (i > 0) {
            std::size_t start = 0;
            before = decodeBefore(s_, i, start);
        }
        if (end < s_.size()) {
            std::size_t next = end;
            after = decodeAt(s_, next);
        }
        const bool afterSpace = isInlineWhitespace(after), beforeSpace = isInlineWhitespace(before);
        const bool afterPunct = isInlinePunctuation(after), beforePunct = isInlinePunctuation(before);
        const bool leftFlanking = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
        const bool rightFlanking = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
        bool canOpen = leftFlanking, canClose = rightFlanking;
        if (c == '_') {
            canOpen = leftFlanking && (!rightFlanking || beforePunct);
            canClose = rightFlanking && (!leftFlanking || afterPunct);
        }
        flush();
        nodes_.push_back(Node{std::string(length, c), false});
        if (canOpen || canClose) {
            const int index = static_cast<int>(delimiters_.size());
            delimiters_.push_back(Delimiter{nodes_.size() - 1, c, static_cast<int>(length), static_cast<int>(length),
                                            canOpen, canClose, lastDelimiter_, -1});
            if (lastDelimiter_ >= 0) delimiters_[lastDelimiter_].next = index;
            lastDelimiter_ = index;
        }
        return end;
    }

    void removeDelimiter(int index) {
        Delimiter& d = delimiters_[index];
        if (d.prev >= 0) delimiters_[d.prev].next = d.next;
        if (d.next >= 0) {
            delimiters_[d.next].prev = d.prev;
        } else {
            lastDelimiter_ = d.prev;
        }
    }

    // Pairs the delimiter runs pushed at or after `bottom` (the whole text, or a link's text).
    void processEmphasis(int bottom) {
        int current = lastDelimiter_;
        if (current < bottom) return;
        while (delimiters_[current].prev >= bottom) current = delimiters_[current].prev;

        // Per closer kind, the delimiter below which no opener was found.
        std::array<int, 18> openersBottom;
        openersBottom.fill(bottom - 1);

        while (current >= 0) {
            Delimiter& closer = delimiters_[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            const int kindIndex = (closer.ch == '*' ? 0 : closer.ch == '_' ? 1 : 2) * 6 + (closer.canOpen ? 3 : 0) +
                                  closer.originalLength % 3;
            int opener = closer.prev;
            bool found = false;
            while (opener >= 0 && opener > openersBottom[kindIndex]) {
                const Delimiter& o = delimiters_[opener];
                if (o.ch == closer.ch && o.canOpen) {
                    const bool ruleOfThree = closer.ch != '~' && (o.canClose || closer.canOpen) &&
                                             (o.originalLength + closer.originalLength) % 3 == 0 &&
                                             !(o.originalLength % 3 == 0 && closer.originalLength % 3 == 0);
                    if (!ruleOfThree) {
                        found = true;
                        break;
                    }
                }
                opener = o.prev;
            }
            if (!found) {
                openersBottom[kindIndex] = closer.prev;
                const int next = closer.next;
                if (!closer.canOpen) removeDelimiter(current);
                current = next;
                continue;
            }
            Delimiter& o = delimiters_[opener];
            const int use = closer.ch == '~' ? 2 : (closer.length >= 2 && o.length >= 2 ? 2 : 1);
            const Style style = closer.ch == '~' ? strikeStyle : use == 2 ? strongStyle : emphasisStyle;
            styles_.push_back(StyleRange{o.node + 1, closer.node, style});
            o.length -= use;
            closer.length -= use;
            nodes_[o.node].text.resize(static_cast<std::size_t>(o.length));
            nodes_[closer.node].text.resize(static_cast<std::size_t>(closer.length));
            for (int between = o.next; between != current; between = delimiters_[between].next) {
                removeDelimiter(between);
            }
            if (o.length == 0) removeDelimiter(opener);
            if (closer.length == 0) {
                const int next = closer.next;
                removeDelimiter(current);
                current = next;
            }
        }
        while (lastDelimiter_ >= bottom) removeDelimiter(lastDelimiter_);
    }

    void openBracket(std::size_t i, bool image) {
        flush();
        nodes_.push_back(Node{std::string(s_.substr(i, image ? 2 : 1)), false});
        brackets_.push_back(Bracket{nodes_.size() - 1, static_cast<int>(delimiters_.size()), image, true});
    }

    void skipSpaces(std::size_t& p, bool& sawSpace) const {
        bool newline = false;
        while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || (s_[p] == '\n' && !newline))) {
            if (s_[p] == '\n') newline = true;
            sawSpace = true;
            ++p;
        }
    }

    // "(target)" or "(target "title")" right after "]"; returns the end, or 0.
    std::size_t inlineLinkTail(std::size_t p, std::string& target) const {
        const std::size_t n = s_.size();
        if (p >= n || s_[p] != '(') return 0;
        ++p;
        bool space = false;
        skipSpaces(p, space);
        std::size_t targetStart = p, targetEnd = p;
        if (p < n && s_[p] == '<') {
            ++p;
            targetStart = p;
            while (p < n && s_[p] != '>' && s_[p] != '\n' && s_[p] != '<') p += (s_[p] == '\\' && p + 1 < n) ? 2 : 1;
            if (p >= n || s_[p] != '>') return 0;
            targetEnd = p++;
        } else {
            int depth = 0;
            while (p < n) {
                const auto c = static_cast<unsigned char>(s_[p]);
                if (c <= 0x20 || c == 0x7F) break;
                if (c == '\\' && p + 1 < n && isAsciiPunctuation(static_cast<unsigned char>(s_[p + 1]))) {
                    p += 2;
                    continue;
                }
                if (c == '(') {
                    if (++depth > 32) return 0;
                } else if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                }
                ++p;
            }
            if (depth != 0) return 0;
            targetEnd = p;
        }
        space = false;
        skipSpaces(p, space);
        if (space && p < n && (s_[p] == '"' || s_[p] == '\'' || s_[p] == '(')) {
            const char close = s_[p] == '(' ? ')' : s_[p];
            ++p;
            while (p < n && s_[p] != close) {
                if (close == ')' && s_[p] == '(') return 0;
                p += (s_[p] == '\\' && p + 1 < n) ? 2 : 1;
            }
            if (p >= n) return 0;
            ++p;
            skipSpaces(p, space);
        }
        if (p >= n || s_[p] != ')') return 0;
        target = unescapeTarget(s_.substr(targetStart, targetEnd - targetStart));
        return p + 1;
    }

    std::size_t closeBracket(std::size_t i) {
        if (brackets_.empty()) {
            pending_.push_back(']');
            return i + 1;
        }
        const Bracket bracket = brackets_.back();
        brackets_.pop_back();
        std::string target;
        const std::size_t end = bracket.active ? inlineLinkTail(i + 1, target) : 0;
        if (end == 0) {
            pending_.push_back(']');
            return i + 1;
        }
        flush();
        processEmphasis(bracket.delimiterBottom);
        nodes_[bracket.node].text.clear();
        std::optional<std::string> allowed;
        if (!bracket.image && isAllowedLinkTarget(target)) allowed = std::move(target);
        links_.push_back(LinkRange{bracket.node + 1, nodes_.size(), std::move(allowed)});
        // No links inside links.
        if (!bracket.image) {
            for (Bracket& earlier : brackets_) {
                if (!earlier.image) earlier.active = false;
            }
        }
        return end;
    }

    // "<scheme:...>" or "<name@host>"; otherwise the "<" is literal.
    std::size_t autolink(std::size_t i) {
        const std::size_t n = s_.size();
        std::size_t p = i + 1;
        // URI form.
        if (p < n && isAsciiAlpha(s_[p])) {
            std::size_t q = p + 1;
            while (q < n && q - p < 32 && (isAsciiAlnum(s_[q]) || s_[q] == '+' || s_[q] == '.' || s_[q] == '-')) ++q;
            if (q < n && s_[q] == ':' && q - p >= 2) {
                std::size_t r = q + 1;
                while (r < n) {
                    const auto c = static_cast<unsigned char>(s_[r]);
                    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') break;
                    ++r;
                }
                if (r < n && s_[r] == '>') {
                    const std::string_view uri = s_.substr(p, r - p);
                    addAutolink(std::string(uri), std::string(uri));
                    return r + 1;
                }
            }
        }
        // E-mail form.
        auto isLocal = [](char c) {
            return isAsciiAlnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
        };
        std::size_t q = p;
        while (q < n && isLocal(s_[q])) ++q;
        if (q > p && q < n && s_[q] == '@') {
            std::size_t r = q + 1;
            bool valid = true;
            while (valid) {
                const std::size_t label = r;
                while (r < n && (isAsciiAlnum(s_[r]) || s_[r] == '-') && r - label < 63) ++r;
                valid = r > label && s_[label] != '-' && s_[r - 1] != '-';
                if (!valid || r >= n || s_[r] != '.') break;
                ++r;
            }
            if (valid && r < n && s_[r] == '>') {
                const std::string_view address = s_.substr(p, r - p);
                addAutolink(std::string(address), "mailto:" + std::string(address));
                return r + 1;
            }
        }
        pending_.push_back('<');
        return i + 1;
    }

    void addAutolink(std::string text, std::string target) {
        flush();
        nodes_.push_back(Node{std::move(text), false});
        std::optional<std::string> allowed;
        if (isAllowedLinkTarget(target)) allowed = std::move(target);
        links_.push_back(LinkRange{nodes_.size() - 1, nodes_.size(), std::move(allowed)});
    }

    std::vector<InlineRun> runs() const {
        const std::size_t n = nodes_.size();
        std::vector<std::array<int, 3>> depth(n + 1, {0, 0, 0});
        for (const StyleRange& r : styles_) {
            if (r.from >= r.to) continue;
            ++depth[r.from][r.style];
            --depth[r.to][r.style];
        }
        std::vector<int> linkOf(n, -1);
        for (std::size_t l = 0; l < links_.size(); ++l) {
            if (!links_[l].target) continue;
            for (std::size_t k = links_[l].from; k < links_[l].to; ++k) linkOf[k] = static_cast<int>(l);
        }
        std::vector<InlineRun> out;
        std::array<int, 3> open{0, 0, 0};
        for (std::size_t k = 0; k < n; ++k) {
            for (int st = 0; st < 3; ++st) open[st] += depth[k][st];
            const Node& node = nodes_[k];
            if (node.text.empty()) continue;
            InlineRun run;
            run.code = node.code;
            run.emphasis = open[emphasisStyle] > 0;
            run.strong = open[strongStyle] > 0;
            run.strikethrough = open[strikeStyle] > 0;
            if (linkOf[k] >= 0) run.link = links_[linkOf[k]].target;
            if (!out.empty()) {
                InlineRun& last = out.back();
                if (last.code == run.code && last.emphasis == run.emphasis && last.strong == run.strong &&
                    last.strikethrough == run.strikethrough && last.link == run.link) {
                    last.text += node.text;
                    continue;
                }
            }
            run.text = node.text;
            out.push_back(std::move(run));
        }
        return out;
    }

    std::string_view s_;
    std::size_t lastClose_;  // the last "]", npos when there is none
    std::string pending_;
    std::vector<Node> nodes_;
    std::vector<Delimiter> delimiters_;
    int lastDelimiter_ = -1;
    std::vector<Bracket> brackets_;
    std::vector<StyleRange> styles_;
    std::vector<LinkRange> links_;
    std::vector<bool> noCloser_;
};

}  // namespace

std::vector<InlineRun> parseInlineMarkdown(std::string_view text) { return InlineParser(text).run(); }

InlineFace inlineFace(const InlineRun& run) {
    if (run.code) return InlineFace::code;
    if (run.strong) return InlineFace::strong;
    if (run.emphasis) return InlineFace::italic;
    return InlineFace::body;
}

bool isAllowedLinkTarget(std::string_view url) {
    for (const char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    for (const char c : url.substr(0, colon)) scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace talvo
