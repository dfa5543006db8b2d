/*
 * Keeps reversing actions in a list and plays them back from its newest end. Record clones an
 * action into Append, and whatever adds or removes a single action then calls TellObserver.
 * Database_t::Undo wraps Journal_t::Undo so that the journal being undone can be asked for while
 * its actions run. UndoJournal_t swaps itself into the database and puts back the journal it
 * found, so nested ones have to be destroyed in reverse order of their making.
 */
#include "JNL_Journal.h"

#include "GLO_Exception.h"
#include "JNL_Saver.h"

#include <utility>

namespace jrnl {

// Clear still calls the observer from here, so the observer has to outlive the journal.
Journal_t::~Journal_t() {
    try {
        Clear();
    } catch (...) {
    }
}

void Journal_t::Record(const Action_t& action) { Append(action.Clone()); }

void Journal_t::Append(std::unique_ptr<Action_t> action) {
    GLO_ASSERT(action != nullptr);
    m_actions.push_back(std::move(action));
    TellObserver();
}

void Journal_t::TellObserver() {
    if (m_observer != nullptr) {
        m_observer->JournalChanged(*this);
    }
}

void Journal_t::Clear() {
    while (!m_actions.empty()) {
        m_actions.pop_back();
        TellObserver();
    }
}

bool Journal_t::IsTransactionOpen() const {
    return !m_actions.empty() && !m_actions.back()->IsTransactionComplete();
}

void Journal_t::Undo() {
    if (m_actions.empty()) {
        return;
    }
    for (;;) {
        GLO_ASSERT(!m_actions.empty());
        // The action leaves the list before its reversing operation runs, so one that throws is
        // not met again by a later Undo.
        std::unique_ptr<Action_t> newest = m_actions.back()->Clone();
        m_actions.pop_back();
        TellObserver();
        GLO_ASSERT(newest != nullptr);
        // The reversing operation records into whatever journal the database
        // has attached now.
        newest->Undo();
        if (newest->IsStartTransaction()) {
            return;
        }
    }
}

void Database_t::Undo(Journal_t& journal) {
    const utl::Saver_t<const Journal_t*> restore(m_journalBeingUndone);
    m_journalBeingUndone = &journal;
    journal.Undo();
}

UndoJournal_t::UndoJournal_t(Database_t& database, JournalObserver_t* observer)
    : Journal_t(observer), m_database(database), m_previous(database.GetJournal()) {
    m_database.SetJournal(this);
}

UndoJournal_t::~UndoJournal_t() {
    try {
        // Attached again before the hand-over, so that an exception there cannot leave the
        // database pointing at a destroyed journal.
        m_database.SetJournal(m_previous);
        if (m_previous != nullptr && !IsEmpty()) {
            HandOver();
        }
    } catch (...) {
    }
}

void UndoJournal_t::HandOver() {
    Actions_t& actions = GetActionList();
    // One transaction: the first opening marker stays, the later ones go.
    GLO_ASSERT(actions.front()->IsStartTransaction());
    // Start, x, end, start, y becomes start, x, end, y. The marker to keep is known by the
    // action's address, which stays the same while the vector shifts its pointers.
    std::erase_if(actions, [first = actions.front().get()](const std::unique_ptr<Action_t>& action) {
        return action.get() != first && action->IsStartTransaction();
    });
    // Record clones, so the originals stay here until the base destructor clears them.
    for (const std::unique_ptr<Action_t>& action : actions) {
        m_previous->Record(*action);
    }
}

void UndoJournal_t::RollBack() {
    if (IsEmpty() || GetActions().back()->IsTransactionComplete()) {
        return;
    }
    Journal_t* const attached = m_database.GetJournal();
    // Left attached, this journal would receive new actions from the reversing operations while
    // Undo is taking actions off the same list.
    m_database.SetJournal(nullptr);
    try {
        m_database.Undo(*this);
    } catch (...) {
        m_database.SetJournal(attached);
        throw;
    }
    m_database.SetJournal(attached);
}

}  // namespace jrnl
