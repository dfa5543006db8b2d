#pragma once
// The note a card write leaves for the next start. The write erases the
// card's plans before it writes the new ones, so a write that ends early
// leaves a card without plans, which the page then tells. A session that ends
// during the write (its end signal ends the page's box before anyone sees
// it), a crash or a kill leaves nobody told; the note, kept in the user's
// data folder ($XDG_DATA_HOME/vorlix/<product>/, where a logout or a restart
// leaves it), lets the next start tell it: the card was left without its
// plans and must be written again (avn::DcpPlansErasedText).

#include "GLO_NonCopyable.h"

namespace vy {

class CardWriteNote_t : public glo::NonCopyable_t {
public:
    // Leaves the note, before the write begins. A note that cannot be
    // written is no reason not to write the card: it is left out.
    CardWriteNote_t();
    // Takes the note away unless it is kept.
    ~CardWriteNote_t();

    // The user was not told how the write ended: the note stays.
    void Keep() { m_kept = true; }

private:
    bool m_kept = false;
};

// Whether a write left its note for this start; the note stays. Throws
// nothing.
bool HasCardWriteNote();
// Takes the note away, once the user has seen its message. Throws nothing.
void RemoveCardWriteNote();

}  // namespace vy
