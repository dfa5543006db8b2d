#pragma once
// The undo journal of a database. Each change the database makes while a
// journal is attached is recorded as an action that knows how to reverse it;
// markers bracket each batch (transaction). Undo replays the reversing
// operations of the newest transaction, newest action first.
//
// An undo journal attaches itself to a database for the length of a read:
// RollBack reverses a read that failed, and on destruction the journal that
// was attached before gets the whole read as one transaction.

#include "GLO_NonCopyable.h"

#include <cstddef>
#include <memory>
#include <vector>

// The module's namespace is "jrnl": "jnl" is taken in the global namespace
// by the C library's Bessel function jnl (math.h), which every C++ program
// here sees.
namespace jrnl {

class Action_t {
public:
    virtual ~Action_t() = default;
    // Performs the reversing operation on the action's database.
    virtual void Undo() = 0;
    virtual bool IsTransactionComplete() const { return false; }
    virtual bool IsStartTransaction() const { return false; }
    virtual std::unique_ptr<Action_t> Clone() const = 0;

protected:
    Action_t() = default;
    Action_t(const Action_t&) = default;
    Action_t& operator=(const Action_t&) = default;
};

class Journal_t;

class JournalObserver_t {
public:
    virtual ~JournalObserver_t() = default;
    // After every change of the journal's action list.
    virtual void JournalChanged(Journal_t& journal) = 0;
};

class Journal_t : public glo::NonCopyable_t {
public:
    using Actions_t = std::vector<std::unique_ptr<Action_t>>;

    explicit Journal_t(JournalObserver_t* observer = nullptr) : m_observer(observer) {}
    // Deletes the actions (errors swallowed).
    virtual ~Journal_t();

    // Appends a copy of the action and tells the observer.
    void Record(const Action_t& action);
    // Deletes the actions, newest first, telling the observer after each.
    void Clear();
    // Undoes the newest transaction: takes the actions off newest first and
    // runs their reversing operations, down to and including the opening
    // marker. An empty journal does nothing.
    void Undo();

    bool IsEmpty() const { return m_actions.empty(); }
    std::size_t GetSize() const { return m_actions.size(); }
    const Actions_t& GetActions() const { return m_actions; }
    // The journal holds actions and the newest is no closing marker.
    bool IsTransactionOpen() const;
    JournalObserver_t* GetObserver() const { return m_observer; }

protected:
    // Appends an action the journal already owns.
    void Append(std::unique_ptr<Action_t> action);
    Actions_t& GetActionList() { return m_actions; }
    void TellObserver();

private:
    Actions_t m_actions;
    JournalObserver_t* m_observer;
};

// The journal side of a database: the journal it records into and the one
// whose newest transaction is being undone. Neither is owned.
class Database_t {
public:
    virtual ~Database_t() = default;

    void SetJournal(Journal_t* journal) { m_journal = journal; }
    Journal_t* GetJournal() const { return m_journal; }
    const Journal_t* GetJournalBeingUndone() const { return m_journalBeingUndone; }
    // Undoes the journal's newest transaction with the journal marked as the
    // one being undone; the mark is restored on every way out.
    void Undo(Journal_t& journal);

protected:
    Database_t() = default;
    Database_t(const Database_t&) : m_journal(nullptr), m_journalBeingUndone(nullptr) {}
    Database_t& operator=(const Database_t&) = delete;

private:
    Journal_t* m_journal = nullptr;
    const Journal_t* m_journalBeingUndone = nullptr;
};

class UndoJournal_t : public Journal_t {
public:
    // Remembers the database's journal and attaches itself in its place.
    UndoJournal_t(Database_t& database, JournalObserver_t* observer);
    // Attaches the remembered journal again and hands it the recorded actions
    // as one transaction (nothing when there was none); never throws.
    ~UndoJournal_t() override;

    // Reverses an open transaction with nothing recorded while it runs; a
    // journal that is empty or ends with a closing marker is left alone.
    void RollBack();

    Database_t& GetDatabase() const { return m_database; }
    Journal_t* GetPreviousJournal() const { return m_previous; }

private:
    void HandOver();

    Database_t& m_database;
    Journal_t* m_previous;
};

}  // namespace jrnl
