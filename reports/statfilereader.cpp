#include "statfilereader.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryFile>
#include <algorithm>
#include <climits>

namespace {

enum class GroupKey { None, Title, PeriodName, Value };

// "cTitle" / "cPeriodName" / "cValue" followed by a group number without leading zeros.
GroupKey groupKey(const QString &key, int *index)
{
    static const QRegularExpression pattern(QStringLiteral("^c(Title|PeriodName|Value)(0|[1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch m = pattern.match(key);
    if (!m.hasMatch())
        return GroupKey::None;
    *index = m.captured(2).toInt();
    const QString kind = m.captured(1);
    if (kind == QLatin1String("Title"))
        return GroupKey::Title;
    return kind == QLatin1String("Value") ? GroupKey::Value : GroupKey::PeriodName;
}

// A value written by hand without quotes around its commas comes back as a list; it means the
// same as the quoted text the program writes. Values that are not texts read as empty.
QString textOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// Splits at ',' keeping empty parts, but keeps no more than limit parts.
QStringList splitLimited(const QString &s, int limit)
{
    QStringList parts;
    qsizetype from = 0;
    while (parts.size() < limit) {
        const qsizetype comma = s.indexOf(QLatin1Char(','), from);
        if (comma < 0) {
            parts.append(s.mid(from));
            break;
        }
        parts.append(s.mid(from, comma - from));
        from = comma + 1;
    }
    return parts;
}

// "vbox" as a count: not a number reads 0; a run of digits too long for an integer is a huge count.
qint64 groupCountOf(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (ok)
        return v;
    static const QRegularExpression digitsOnly(QStringLiteral("^\\+?[0-9]+$"));
    return digitsOnly.match(t).hasMatch() ? LLONG_MAX : 0;
}

StatFileData readSettings(const QString &path)
{
    const QSettings settings(path, QSettings::IniFormat);
    const qint64 vbox = groupCountOf(textOf(settings.value(QStringLiteral("vbox"))));
    if (vbox <= 0)
        return {};

    QList<int> present;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        int index = 0;
        if (groupKey(key, &index) != GroupKey::None && index < vbox)
            present.append(index);
    }
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    if (present.size() > StatFileReader::maxGroups)
        present.resize(StatFileReader::maxGroups);

    StatFileData data;
    data.titles.reserve(present.size());
    data.periodNameLists.reserve(present.size());
    data.valueLists.reserve(present.size());
    for (int index : std::as_const(present)) {
        const QString n = QString::number(index);
        const QStringList names =
            splitLimited(textOf(settings.value(QLatin1String("cPeriodName") + n)), StatFileReader::maxPeriods);
        data.titles.append(textOf(settings.value(QLatin1String("cTitle") + n)));
        data.periodNameLists.append(names);
        data.valueLists.append(splitLimited(textOf(settings.value(QLatin1String("cValue") + n)), 3 * int(names.size())));
    }
    return data;
}

} // namespace

StatFileData StatFileReader::read(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable() || info.size() > maxFileSize)
        return {};
    return readSettings(info.absoluteFilePath());
}

StatFileData StatFileReader::parse(const QByteArray &contents)
{
    if (contents.size() > maxFileSize)
        return {};
    QTemporaryFile file;
    if (!file.open() || file.write(contents) != contents.size() || !file.flush())
        return {};
    return readSettings(file.fileName());
}
