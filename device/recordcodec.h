#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The 18-byte test record of the meter's upload and the row it becomes in table value. Kept
// apart from the protocol I/O so that every byte rule can be checked without a meter.
namespace RecordCodec {

inline constexpr int recordSize = 18;
// Program numbers from here on are the meter's built-in test points (template rows).
inline constexpr int firstTemplateProgram = 5001;

// The record's fields exactly as the meter sent them, big-endian numbers already joined.
struct Record
{
    quint8 user = 0;
    quint32 rlu = 0;
    quint8 result = 0;
    quint8 year = 0;     // year - 2000
    quint8 month = 0;
    quint8 day = 0;
    quint8 hour = 0;
    quint8 minute = 0;
    quint8 plan = 0;
    quint16 program = 0;
    quint16 upper = 0;   // bytes 13-14: the upper limit comes first
    quint16 lower = 0;   // bytes 15-16
    quint8 second = 0;   // the last byte

    // "yyyy-MM-dd" and "hh:mm:ss" built from the raw numbers, zero-padded to two digits (four for
    // the year). A meter with a wrong clock can send month 13 or hour 24; such a record keeps its
    // own numbers, so it is stored, listed and recognised as a duplicate like any other.
    QString dateText() const;
    QString timeText() const;
};

// Number of whole records in data; a shorter remainder is not a record.
int wholeRecords(const QByteArray &data);
// Decodes the record that starts at offset; the caller guarantees 18 bytes there.
Record decode(const QByteArray &data, int offset = 0);

// The texts a record needs from the meter's lists and the template test points.
struct Lookup
{
    const QStringList *users = nullptr;       // meter's user texts, user number u is entry u - 1
    const QStringList *programs = nullptr;    // meter's program texts: 2k location, 2k + 1 surface
    const QStringList *templateLocations = nullptr;
    const QStringList *templateSurfaces = nullptr;
};

// One row of table value, in the order of its columns 0 to 11.
struct Row
{
    quint32 vindex = 0;
    QString user;
    int plan = 0;
    int program = 0;
    QString location;
    QString surface;
    int result = 0;
    quint32 rlu = 0;
    int lower = 0;
    int upper = 0;
    QString time;
    QString date;
};

Row toRow(const Record &record, quint32 deviceIndex, const Lookup &lookup);

// The text of a meter upload reply: the bytes up to the first zero byte (all of them when there
// is none), decoded from GBK.
QString uploadText(const QByteArray &data);

}
