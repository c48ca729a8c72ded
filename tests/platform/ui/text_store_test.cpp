// The text store of fields and editors against a QTextDocument with one QTextCursor, the
// behaviour it keeps: random edits, moves, selections, edit blocks, undo and redo leave both
// with the same text and the same cursor; and what a large text costs to open and to edit.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/detail/text_store.h"

using talvo::ui::detail::TextStore;

namespace {

QString documentText(const QTextDocument& d) {
    QString s = d.toRawText();
    for (QChar& c : s)
        if (c == QChar::ParagraphSeparator) c = QChar('\n');
    return s;
}

// One random step on both; a description of it for the failure message.
std::string step(std::mt19937& rng, QTextDocument& doc, QTextCursor& cursor, TextStore& store) {
    static const std::vector<QString> pieces = {
        "a", "b", "word", " ", ", ", "é", "e\u0301", "😀", "ب", "سطر", "\t", "\n", "\r\n", "\r", "x\ny",
        "\u2029", "one two.three", "👍🏽", "\u200d",
    };
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const int end = store.size();
    const bool keep = pick(3) == 0;
    const auto mode = keep ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    switch (pick(12)) {
    case 0: {
        // Never between the halves of a surrogate pair, where no layout puts a cursor.
        int pos = pick(end + 1);
        if (doc.characterAt(pos).isLowSurrogate()) --pos;
        cursor.setPosition(pos, mode);
        store.setPosition(pos, keep);
        return "set " + std::to_string(pos) + (keep ? " keep" : "");
    }
    case 1: {
        static const std::pair<QTextCursor::MoveOperation, TextStore::Move> moves[] = {
            {QTextCursor::Start, TextStore::Move::start},
            {QTextCursor::End, TextStore::Move::end},
            {QTextCursor::NextCharacter, TextStore::Move::nextCharacter},
            {QTextCursor::PreviousCharacter, TextStore::Move::previousCharacter},
            {QTextCursor::NextWord, TextStore::Move::nextWord},
            {QTextCursor::PreviousWord, TextStore::Move::previousWord},
        };
        const auto& m = moves[pick(6)];
        cursor.movePosition(m.first, mode);
        store.move(m.second, keep);
        return "move " + std::to_string(int(m.second)) + (keep ? " keep" : "");
    }
    case 2:
        cursor.select(QTextCursor::Document);
        store.selectAll();
        return "select all";
    case 3:
    case 4:
    case 5:
    case 6: {
        // As a field inserts: typed text on its own, a paste in an edit block, or typing
        // joined to the block before it.
        QString s = pieces[std::size_t(pick(int(pieces.size())))];
        if (pick(4) == 0) s += pieces[std::size_t(pick(int(pieces.size())))];
        const int how = pick(4);
        if (how == 1) cursor.beginEditBlock(), store.beginEditBlock();
        if (how == 2) cursor.joinPreviousEditBlock(), store.joinPreviousEditBlock();
        cursor.insertText(s);
        store.insertText(s);
        if (how == 1 || how == 2) cursor.endEditBlock(), store.endEditBlock();
        return "insert '" + s.toStdString() + "' " + std::to_string(how);
    }
    case 7:
    case 8:
        cursor.removeSelectedText();
        store.removeSelectedText();
        return "remove selection";
    case 9: {
        // Backspace or Delete: a selection of one character, removed.
        const bool back = pick(2) == 0;
        cursor.movePosition(back ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        store.move(back ? TextStore::Move::previousCharacter : TextStore::Move::nextCharacter, true);
        store.removeSelectedText();
        return back ? "backspace" : "delete";
    }
    case 10:
        doc.undo(&cursor);
        store.undo();
        return "undo";
    default:
        doc.redo(&cursor);
        store.redo();
        return "redo";
    }
}

}  // namespace

TEST(TextStore, EditsMovesAndUndoAreThoseOfADocument) {
    const std::vector<QString> starts = {
        "",
        "first line\nsecond, with words.\n\nسطر عربي 😀 and more\r\nend",
        // One line long enough to be read around the cursor for moves.
        QString("alpha beta,gamma ").repeated(700) + QString("مرحبا بالعالم ").repeated(400) + "e\u0301 😀👍🏽",
    };
    for (std::size_t start = 0; start < starts.size(); ++start) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            QTextDocument doc;
            doc.setPlainText(starts[start]);
            QTextCursor cursor(&doc);
            cursor.movePosition(QTextCursor::End);
            TextStore store;
            store.setText(starts[start].toStdString());
            std::mt19937 rng(seed);
            std::vector<std::string> done;
            for (int i = 0; i < 1500; ++i) {
                done.push_back(step(rng, doc, cursor, store));
                const QString expected = documentText(doc);
                ASSERT_EQ(QString::fromStdString(store.utf8()).toStdString(), expected.toStdString())
                    << "start " << start << " seed " << seed << " after " << done.back() << " (step " << i << ")";
                ASSERT_EQ(store.size(), doc.characterCount() - 1);
                ASSERT_EQ(store.position(), cursor.position()) << "start " << start << " seed " << seed << " after "
                                                               << done.back() << " (step " << i << ")";
                ASSERT_EQ(store.anchor(), cursor.anchor()) << "after " << done.back() << " (step " << i << ")";
                ASSERT_EQ(store.selectedText().toStdString(),
                          cursor.selectedText().replace(QChar::ParagraphSeparator, QChar('\n')).toStdString());
                ASSERT_EQ(store.lineCount(), doc.blockCount());
                const int line = store.cursorLine();
                ASSERT_EQ(line, cursor.blockNumber());
                ASSERT_EQ(store.lineText(line).toStdString(), cursor.block().text().toStdString());
                if (doc.characterCount() > starts[start].size() + 3000) {
                    cursor.select(QTextCursor::Document);
                    cursor.removeSelectedText();
                    store.selectAll();
                    store.removeSelectedText();
                }
            }
        }
    }
}

// Text is read eight ASCII bytes at a time: a bad byte or a character of several bytes is read
// as a QString reads it wherever it falls, at any place in or after a run of ASCII.
TEST(TextStore, ReadsTextAsAQStringDoesWhereverACharacterFalls) {
    const std::vector<std::string> odd = {"\xFF", "\xE2\x80", "\xC0\x80", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
                                          "\xC3\xA9", "\xD8\xB3", "\xF4\x90\x80\x80", "\x80", "\n"};
    for (std::size_t before = 0; before < 20; ++before)
        for (const std::string& o : odd)
            for (std::size_t after = 0; after < 10; ++after) {
                const std::string text = std::string(before, 'a') + o + std::string(after, 'b') + "\n" + std::string(after, 'c');
                const QString q = QString::fromStdString(text);
                TextStore store;
                store.setText(text);
                const std::string trace = std::to_string(before) + " " + std::to_string(after) + " " + o;
                EXPECT_EQ(store.utf8(), q.toStdString()) << trace;
                EXPECT_EQ(TextStore::isStoredForm(text), q.toStdString() == text) << trace;
                EXPECT_EQ(store.size(), int(q.size())) << trace;
                const QStringList lines = q.split(QChar('\n'));
                ASSERT_EQ(store.lineCount(), int(lines.size())) << trace;
                for (int i = 0; i < store.lineCount(); ++i) EXPECT_EQ(store.lineLength(i), int(lines[i].size())) << trace;
            }
}

TEST(TextStore, KeepsLinesAndBreaksAsADocumentReadsThem) {
    struct Case {
        std::string text;
        std::string stored;
        int lines;
    };
    const Case cases[] = {
        {"a\r\nb\rc\nd", "a\nb\nc\nd", 4},
        {"x\xE2\x80\xA9y", "x\ny", 2},                // U+2029
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte", 1},  // made U+FFFD, as a QString makes it
        {"trailing\n", "trailing\n", 2},
        {"", "", 1},
    };
    for (const Case& c : cases) {
        TextStore store;
        store.setText(c.text);
        EXPECT_EQ(store.utf8(), c.stored) << c.text;
        EXPECT_EQ(store.lineCount(), c.lines) << c.text;
        EXPECT_EQ(TextStore::isStoredForm(c.text), c.text == c.stored) << c.text;
        QTextDocument doc;
        doc.setPlainText(QString::fromStdString(c.text));
        EXPECT_EQ(store.lineCount(), doc.blockCount()) << c.text;
        EXPECT_EQ(store.size(), doc.characterCount() - 1) << c.text;
    }
}
