#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class QIODevice;

// Electronic signatures of the program's PDFs. A signature is an entry of the audit trail whose
// subject carries the SHA-256 of the signed file, so that whoever holds the file and the site's
// database can find who signed it, when and with what meaning: a file changed in any byte has
// another hash and finds nothing.
namespace Signatures {

// The meanings a signer chooses from, stored by these names.
enum class Meaning { Reviewed, Approved };
QString meaningName(Meaning meaning);
std::optional<Meaning> meaningFromName(const QString &name);
// The meaning in the current language; a name the program does not know stays as stored.
QString meaningText(const QString &name);

// What was signed, stored by these names: a trend report, the record list, the History.
inline constexpr char reportPaper[] = "report";
inline constexpr char recordsPaper[] = "records";
inline constexpr char historyPaper[] = "history";

// The SHA-256 of everything the device yields, as lower-case hex; empty when it cannot be read.
QString sha256Of(QIODevice *device);
QString sha256OfFile(const QString &path);

// The subject of a signature's entry: "document <hex>".
QString subjectOf(const QString &sha256);

struct Signature
{
    QString sha256;
    QString paper;     // reportPaper, recordsPaper, historyPaper
    QString file;      // where it was written, as the signer saw it
    QString meaning;   // meaningName()
    QString range;     // the paper's date range, as printed
    QDateTime signedAt;  // as printed in the signature block
    // Filled when read back from the trail.
    QString person;
    QString role;      // as stored ("supervisor")
    qint64 entry = 0;  // the entry's number
};

// Appends the signature's entry for the person logged in, in a transaction of its own.
bool record(QSqlDatabase db, const Signature &signature);

// Every signature of the file whose hash is sha256, oldest first; nothing when the trail cannot be
// read.
std::optional<QList<Signature>> find(QSqlDatabase db, const QString &sha256);

}
