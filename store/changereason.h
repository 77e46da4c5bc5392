#pragma once
#include <QString>
#include <functional>
#include <optional>

// Why a change is made. In personal mode, and in shared mode with setting requireReason=true, a
// correction, a deletion, a change of a user, program or plan and applied limits are written only
// with a reason, which goes into their audit entries (field "reason" of Details, so the entry's
// hash covers it on either backend). The question itself is the window's: the storage asks
// through the asker it was given, and without one a required reason counts as refused.
namespace ChangeReason {

enum class Kind { Correction, Deletion, Edit, Limits };

// From setting requireReason; personal mode requires a reason whatever it says.
void setRequiredBySetting(bool required);
bool required();

// Answers with the reason, or nothing when the person cancelled.
using Asker = std::function<std::optional<QString>(Kind)>;
void setAsker(Asker asker);

// The reason for the change about to be written: a null text when none is required, nothing when
// it is required and was not given (the change must then stay unwritten). Inside a Batch the
// first answer serves every change until the batch ends; inside a Scope its reason is taken.
std::optional<QString> obtain(Kind kind);

// Entries written on this thread while it lives carry the reason.
class Scope
{
public:
    explicit Scope(const QString &reason);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    QString previous;
};
// The reason of the innermost Scope on this thread; null outside one.
QString current();

// One question for a change written row by row (several rows removed, two limits of one program).
class Batch
{
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
    // Whether the person cancelled the question of this batch.
    bool cancelled() const;

private:
    friend std::optional<QString> obtain(Kind);
    Batch *outer = nullptr;
    bool asked = false;
    std::optional<QString> answer;
};

}
