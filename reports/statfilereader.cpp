#include "statfilereader.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>
#include <algorithm>
#include <climits>
#include <functional>

namespace {

// One value of the INI file after unescaping: a single string, or a list when the value held
// commas outside quotes.
struct IniValue
{
    bool isList = false;
    QString text;
    QStringList list;
};

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Finds the next logical line from pos: leading blanks and ';' comment lines are skipped, a
// newline inside quotes or after a backslash does not end the line, and a ';' outside quotes
// ends it. Returns false at the end of the data.
bool nextLine(QByteArrayView data, qsizetype &pos, qsizetype &lineStart, qsizetype &lineLen,
              qsizetype &equalsPos)
{
    const qsizetype n = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < n && isLineSpace(data[lineStart]))
        ++lineStart;
    qsizetype i = lineStart;
    while (i < n) {
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char next = data[i++];
                if (i < n) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == lineStart + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < n && isLineSpace(data[i]))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

QString unescapeKey(QByteArrayView key)
{
    QString result;
    qsizetype i = 0;
    const qsizetype n = key.size();
    while (i < n) {
        const char ch = key[i];
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == n - 1) {
            qsizetype j = i + 1;
            while (j < n && key[j] != '%' && key[j] != '\\')
                ++j;
            result += QString::fromUtf8(key.sliced(i, j - i));
            i = j;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (key[first] == 'U') {
            ++first;
            digits = 4;
        }
        if (first + digits > n) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        int code = 0;
        bool ok = true;
        for (qsizetype k = first; k < first + digits; ++k) {
            const int d = hexValue(key[k]);
            if (d < 0) {
                ok = false;
                break;
            }
            code = code * 16 + d;
        }
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(char16_t(code));
        i = first + digits;
    }
    return result;
}

void chopTrailingBlanks(QString &s, qsizetype limit)
{
    qsizetype k = s.size();
    while (k > limit && (s.at(k - 1) == QLatin1Char(' ') || s.at(k - 1) == QLatin1Char('\t')))
        --k;
    s.truncate(k);
}

// Quotes, escapes (\n, \t, \\, \", \xhhhh, octal, line continuation), and commas outside quotes
// that turn the value into a list.
IniValue unescapeValue(QByteArrayView s)
{
    IniValue r;
    QString cur;
    bool inQuoted = false;
    bool curQuoted = false;
    bool chopAtEnd = true;
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto skipBlanks = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    skipBlanks();
    qsizetype chopLimit = 0;
    while (i < n) {
        char ch = s[i];
        if (ch == '\\') {
            ++i;
            if (i >= n) {
                chopAtEnd = false;
                break;
            }
            ch = s[i++];
            static const char simple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                             {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                             {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto &e : simple) {
                if (ch == e[0]) {
                    cur += QLatin1Char(e[1]);
                    done = true;
                    break;
                }
            }
            if (!done) {
                if (ch == 'x') {
                    if (i >= n) {
                        chopAtEnd = false;
                        break;
                    }
                    if (hexValue(s[i]) >= 0) {
                        char16_t v = 0;
                        while (i < n && hexValue(s[i]) >= 0)
                            v = char16_t((v << 4) + hexValue(s[i++]));
                        cur += QChar(v);
                        if (i >= n) {
                            chopAtEnd = false;
                            break;
                        }
                    }
                } else if (ch >= '0' && ch <= '7') {
                    char16_t v = char16_t(ch - '0');
                    while (i < n && s[i] >= '0' && s[i] <= '7')
                        v = char16_t(v * 8 + (s[i++] - '0'));
                    cur += QChar(v);
                    if (i >= n) {
                        chopAtEnd = false;
                        break;
                    }
                } else if (ch == '\n' || ch == '\r') {
                    if (i < n && (s[i] == '\n' || s[i] == '\r') && s[i] != ch)
                        ++i;
                }
                // any other escaped character is dropped
            }
            chopLimit = cur.size();
        } else if (ch == '"') {
            ++i;
            curQuoted = true;
            inQuoted = !inQuoted;
            if (!inQuoted) {
                skipBlanks();
                chopLimit = cur.size();
            }
        } else if (ch == ',' && !inQuoted) {
            if (!curQuoted)
                chopTrailingBlanks(cur, chopLimit);
            r.isList = true;
            r.list.append(cur);
            cur.clear();
            curQuoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            qsizetype j = i + 1;
            while (j < n && s[j] != '\\' && s[j] != '"' && s[j] != ',')
                ++j;
            cur += QString::fromUtf8(s.sliced(i, j - i));
            i = j;
        }
    }
    if (chopAtEnd && !curQuoted)
        chopTrailingBlanks(cur, chopLimit);
    if (r.isList)
        r.list.append(cur);
    else
        r.text = cur;
    return r;
}

// A settings string as text. "@@" escapes a leading "@" and "@ByteArray(...)" holds bytes; the
// other "@Type(...)" forms are serialised objects, which are not texts and read as empty.
QString settingsText(const QString &s)
{
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    if (s.startsWith(QLatin1String("@ByteArray(")) && s.endsWith(QLatin1Char(')')))
        return QString::fromUtf8(QStringView(s).sliced(11).chopped(1).toLatin1());
    static const char *const objectPrefixes[] = {"@Variant(", "@String(", "@Rect(", "@Size(",
                                                 "@Point(",   "@DateTime(", "@Invalid("};
    for (const char *prefix : objectPrefixes) {
        if (s.startsWith(QLatin1String(prefix)))
            return QString();
    }
    return s;
}

// Unquoted comma lists are joined back, so that a hand-written "cValue0=5,1,0" reads like the
// quoted form the program writes.
QString valueText(const IniValue &v)
{
    if (!v.isList)
        return settingsText(v.text);
    QStringList parts;
    parts.reserve(v.list.size());
    for (const QString &p : v.list)
        parts.append(settingsText(p));
    return parts.join(QLatin1Char(','));
}

// Calls visit(key, value) for every key of the general section, in file order; a later line with
// the same key overrides an earlier one, as the caller stores them.
void forEachGeneralKey(QByteArrayView data, const std::function<void(const QString &, QByteArrayView)> &visit)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    bool inGeneral = true;
    qsizetype pos = 0;
    qsizetype lineStart = 0;
    qsizetype lineLen = 0;
    qsizetype equalsPos = -1;
    while (nextLine(data, pos, lineStart, lineLen, equalsPos)) {
        const QByteArrayView line = data.sliced(lineStart, lineLen);
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = line.size();
            const QByteArrayView section = line.sliced(1, close - 1).trimmed();
            inGeneral = section.compare("general", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (equalsPos < 0 || !inGeneral)
            continue;
        const QString key = unescapeKey(line.first(equalsPos - lineStart).trimmed());
        visit(key, line.sliced(equalsPos - lineStart + 1));
    }
}

enum class GroupKey { None, Title, PeriodName, Value };

// "cTitle" / "cPeriodName" / "cValue" followed by a group number without leading zeros.
GroupKey groupKey(const QString &key, int *index)
{
    static const struct
    {
        const char *prefix;
        GroupKey kind;
    } prefixes[] = {{"cTitle", GroupKey::Title},
                    {"cPeriodName", GroupKey::PeriodName},
                    {"cValue", GroupKey::Value}};
    for (const auto &p : prefixes) {
        const QLatin1String prefix(p.prefix);
        if (!key.startsWith(prefix))
            continue;
        const QStringView digits = QStringView(key).sliced(prefix.size());
        if (digits.isEmpty() || digits.size() > 9)
            return GroupKey::None;
        if (digits.size() > 1 && digits.front() == QLatin1Char('0'))
            return GroupKey::None;
        int v = 0;
        for (QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return GroupKey::None;
            v = v * 10 + (c.unicode() - '0');
        }
        *index = v;
        return p.kind;
    }
    return GroupKey::None;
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

struct GroupTexts
{
    QString title;
    QString periodNames;
    QString values;
};

} // namespace

StatFileData StatFileReader::read(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Devices and pipes report no size, so the limit is enforced on what is actually read.
    const QByteArray contents = file.read(maxFileSize + 1);
    if (contents.size() > maxFileSize)
        return {};
    return parse(contents);
}

StatFileData StatFileReader::parse(const QByteArray &contents)
{
    QString vboxText;
    QHash<int, GroupTexts> groups;
    forEachGeneralKey(contents, [&](const QString &key, QByteArrayView raw) {
        if (key == QLatin1String("vbox")) {
            vboxText = valueText(unescapeValue(raw));
            return;
        }
        int index = 0;
        const GroupKey kind = groupKey(key, &index);
        if (kind == GroupKey::None)
            return;
        GroupTexts &g = groups[index];
        const QString text = valueText(unescapeValue(raw));
        if (kind == GroupKey::Title)
            g.title = text;
        else if (kind == GroupKey::PeriodName)
            g.periodNames = text;
        else
            g.values = text;
    });

    const qint64 vbox = groupCountOf(vboxText);
    QList<int> present;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it.key() < vbox)
            present.append(it.key());
    }
    std::sort(present.begin(), present.end());

    StatFileData data;
    data.titles.reserve(present.size());
    data.periodNameLists.reserve(present.size());
    data.valueLists.reserve(present.size());
    for (int index : std::as_const(present)) {
        const GroupTexts &g = groups[index];
        const QStringList names = splitLimited(g.periodNames, maxPeriods);
        data.titles.append(g.title);
        data.periodNameLists.append(names);
        data.valueLists.append(splitLimited(g.values, 3 * int(names.size())));
    }
    return data;
}

QString StatFileReader::valueOf(const QByteArray &contents, const QString &key, bool *found)
{
    QString result;
    bool seen = false;
    forEachGeneralKey(contents, [&](const QString &k, QByteArrayView raw) {
        if (k == key) {
            result = valueText(unescapeValue(raw));
            seen = true;
        }
    });
    if (found)
        *found = seen;
    return result;
}
