// The journal's own mechanics with actions that only write down their undo:
// the observer hears every change of the list, undo stops at the opening
// marker, a journal without one is a broken precondition, and the saver puts
// a variable back.
#include "GLO_Exception.h"
#include "JNL_Journal.h"
#include "JNL_Saver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the tests of this program, so a test clears it just before the undo it wants to look
// at.
std::vector<std::string> g_undone;

// An action that needs no database: its undo appends its text to g_undone, which makes the order
// of undoing visible. The two flags turn it into an opening or a closing marker.
class Note_t : public jrnl::Action_t {
public:
    explicit Note_t(std::string text, bool start = false, bool complete = false)
        : m_text(std::move(text)), m_start(start), m_complete(complete) {}
    void Undo() override { g_undone.push_back(m_text); }
    bool IsStartTransaction() const override { return m_start; }
    bool IsTransactionComplete() const override { return m_complete; }
    std::unique_ptr<jrnl::Action_t> Clone() const override { return std::make_unique<Note_t>(*this); }

private:
    std::string m_text;
    bool m_start;
    bool m_complete;
};

// Stores the journal's size at each call, so the sequence shows both how often the observer was
// told and that the list had already changed by then.
class Counter_t : public jrnl::JournalObserver_t {
public:
    void JournalChanged(jrnl::Journal_t& journal) override { sizes.push_back(journal.GetSize()); }
    std::vector<std::size_t> sizes;
};

// The base class has protected constructors, so a derived class is needed to make an object.
class Database_t : public jrnl::Database_t {};

}  // namespace

TEST(Journal, TheObserverHearsEveryChange) {
    Counter_t counter;
    jrnl::Journal_t journal(&counter);
    journal.Record(Note_t("start", true));
    journal.Record(Note_t("a"));
    journal.Record(Note_t("end", false, true));
    EXPECT_FALSE(journal.IsTransactionOpen());
    journal.Record(Note_t("start", true));
    journal.Record(Note_t("b"));
    EXPECT_TRUE(journal.IsTransactionOpen());
    g_undone.clear();
    journal.Undo();  // an open transaction undoes the same way as a closed one
    EXPECT_EQ((std::vector<std::string>{"b", "start"}), g_undone);
    journal.Clear();
    // Five records give 1 to 5, the undo of "b" and "start" gives 4 and 3, and Clear takes off the
    // closed transaction's three actions one at a time.
    EXPECT_EQ((std::vector<std::size_t>{1, 2, 3, 4, 5, 4, 3, 2, 1, 0}), counter.sizes);
}

TEST(Journal, UndoNeedsAnOpeningMarker) {
    jrnl::Journal_t journal;
    journal.Record(Note_t("a"));
    g_undone.clear();
    // The assertion fails only on the second round of the loop, when the list has run empty. By
    // then "a" has been taken off and undone, as the next two checks show.
    EXPECT_THROW(journal.Undo(), glo::Assert_t);
    EXPECT_EQ(std::vector<std::string>{"a"}, g_undone);
    EXPECT_TRUE(journal.IsEmpty());
}

TEST(Journal, UndoMarksTheJournalBeingUndoneForItsLength) {
    Database_t database;
    jrnl::Journal_t journal;
    const jrnl::Journal_t* seen = nullptr;
    // Looks at the database's mark from inside its own undo. It holds pointers, so the clones made
    // by Record and by Undo still write to the test's variable, and it is its own opening marker,
    // so the undo ends after it.
    class Look_t : public jrnl::Action_t {
    public:
        Look_t(Database_t& database, const jrnl::Journal_t*& seen) : m_database(&database), m_seen(&seen) {}
        void Undo() override { *m_seen = m_database->GetJournalBeingUndone(); }
        bool IsStartTransaction() const override { return true; }
        std::unique_ptr<jrnl::Action_t> Clone() const override { return std::make_unique<Look_t>(*this); }

    private:
        Database_t* m_database;
        const jrnl::Journal_t** m_seen;
    };
    journal.Record(Look_t(database, seen));
    database.Undo(journal);
    EXPECT_EQ(&journal, seen);
    EXPECT_EQ(nullptr, database.GetJournalBeingUndone());
}

TEST(Journal, AnUndoJournalAttachesAndRestores) {
    Database_t database;
    jrnl::Journal_t previous;
    database.SetJournal(&previous);
    {
        jrnl::UndoJournal_t undo(database, nullptr);
        EXPECT_EQ(&undo, database.GetJournal());
        undo.Record(Note_t("start", true));
        undo.Record(Note_t("x"));
        undo.Record(Note_t("end", false, true));
        // A second transaction, left open on purpose: the hand-over has to merge it with the
        // closed one before it.
        undo.Record(Note_t("start", true));
        undo.Record(Note_t("y"));
    }
    EXPECT_EQ(&previous, database.GetJournal());
    // One opening marker; the later one is gone, the closing marker stays.
    ASSERT_EQ(4u, previous.GetSize());
    g_undone.clear();
    previous.Undo();
    // The closing marker now sits in the middle and does not stop the undo, which runs on to the
    // one opening marker left.
    EXPECT_EQ((std::vector<std::string>{"y", "end", "x", "start"}), g_undone);
}

TEST(Saver, PutsTheValueBackOnEveryWayOut) {
    int value = 1;
    try {
        const utl::Saver_t<int> saved(value);
        value = 2;
        // Unwinding destroys the saver before the handler runs, so the value is back by the time
        // of the check.
        throw 0;
    } catch (int) {
    }
    EXPECT_EQ(1, value);
}
