#include "changereason.h"

#include "access.h"

#include <QAtomicInteger>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

namespace ChangeReason {

namespace {
QAtomicInteger<int> bySetting = 0;
QMutex askerLock;
Asker theAsker;
// The questions are the window's thread's; a synchronisation writing on another thread at the
// same time must not carry the reason given here.
thread_local QString currentReason;
thread_local Batch *currentBatch = nullptr;
thread_local bool asking = false;
// A view submits one change more than once for one key or click (the editor closing, the current
// row moving); after a Cancel the rest of that turn of the event loop is not asked again.
thread_local bool declinedThisTurn = false;
}

void setRequiredBySetting(bool on)
{
    bySetting.storeRelaxed(on ? 1 : 0);
}

bool required()
{
    return Access::personal() || bySetting.loadRelaxed() != 0;
}

void setAsker(Asker asker)
{
    QMutexLocker locked(&askerLock);
    theAsker = std::move(asker);
    // Whoever asks now has not been declined yet.
    declinedThisTurn = false;
}

std::optional<QString> obtain(Kind kind)
{
    if (!required())
        return QString();
    if (!currentReason.isNull())
        return currentReason;
    if (currentBatch && currentBatch->asked)
        return currentBatch->answer;
    // An account disabled or demoted elsewhere writes nothing more; the window ends the session.
    if (Access::personal() && !Access::sessionValid()) {
        if (currentBatch) {
            currentBatch->asked = true;
            currentBatch->answer.reset();
        }
        return std::nullopt;
    }
    Asker asker;
    {
        QMutexLocker locked(&askerLock);
        asker = theAsker;
    }
    // A change that comes up while the question runs (a page read again by a timer) waits: it is
    // not written, and stays on screen until it is asked for on its own.
    if (asking || declinedThisTurn)
        return std::nullopt;
    std::optional<QString> answer;
    if (asker) {
        asking = true;
        answer = asker(kind);
        asking = false;
    }
    if (answer && answer->trimmed().isEmpty())
        answer.reset();
    if (answer) {
        answer = answer->trimmed();
    } else if (asker) {
        declinedThisTurn = true;
        QTimer::singleShot(0, [] { declinedThisTurn = false; });
    }
    if (currentBatch) {
        currentBatch->asked = true;
        currentBatch->answer = answer;
    }
    return answer;
}

Scope::Scope(const QString &reason)
    : previous(currentReason)
{
    if (!reason.isNull())
        currentReason = reason;
}

Scope::~Scope()
{
    currentReason = previous;
}

QString current()
{
    return currentReason;
}

Batch::Batch()
    : outer(currentBatch)
{
    // An inner batch shares the outer one's answer.
    if (!outer)
        currentBatch = this;
}

Batch::~Batch()
{
    if (currentBatch == this)
        currentBatch = nullptr;
}

bool Batch::cancelled() const
{
    return outer ? outer->cancelled() : asked && !answer;
}

}
